/*
 * Drives the organizer model through its uninstall, organize and restore screens against scripted
 * administrator replies, and checks the state it shows and the commands it sends. An action marks
 * its screen busy and finishes later, so the tests wait for the idle condition before they read a
 * result. Replies are queued before the action that uses them, and the runner's command list tells
 * whether anything was really started. Holding the runner or gating the preview freezes the work
 * halfway, which lets a test try actions that must be refused meanwhile.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OrganizerModelHarness.h"

namespace {

using namespace organizer_test;
using test_support::ScriptedAdministratorRunner;
using test_support::waitUntil;
using Action = OrganizationRow::Action;

// ---- Uninstall ----

TEST(ManagerOrganizerModelUninstall, RunsTheScriptWithTheChosenProductAndSortedFormats) {
    // One uninstall followed from the opening to the final status, with the authorization step
    // held open so that the busy state can be examined.
    Harness h;
    h.runner->script({ScriptedAdministratorRunner::output("Removido: /Applications/X.app")});
    auto& model = *h.model;
    model.openUninstall();
    EXPECT_EQ(model.uninstallState().status,
              "Feche Pro Tools, Logic, Cubase e outros aplicativos de áudio antes de continuar.");
    model.setUninstallProduct(ManagerInstalledProduct::kestrune);
    // Opening the screen selects AU, VST3 and AAX. Taking AAX away leaves the two formats that
    // appear, sorted and comma-joined, at the end of the command below.
    model.setUninstallFormat("AAX", false);
    ASSERT_TRUE(model.canUninstall());

    // The hold has to come before uninstall, otherwise the scripted reply could complete the
    // action before the second round of choices is tried.
    h.runner->hold();
    model.uninstall();
    EXPECT_TRUE(model.uninstallState().busy);
    EXPECT_EQ(model.uninstallState().status, "Aguardando autorização do macOS…");
    EXPECT_FALSE(model.canUninstall());
    // While the prompt is up the choices cannot change and nothing else runs.
    ASSERT_TRUE(waitUntil([&] { return h.runner->waiting() == 1; }));
    // Both calls must have no effect while the model is busy: the product is still kestrune at the
    // end and a single command was recorded.
    model.setUninstallProduct(ManagerInstalledProduct::gate);
    model.uninstall();
    h.runner->release();
    ASSERT_TRUE(h.uninstallIdle());

    auto commands = h.runner->commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(endsWith(commands[0].shellLine, "'kestrune' 'AU,VST3'")) << commands[0].shellLine;
    // rfind with start position 0 can match just at the beginning, so this is a prefix test on the
    // script form of the command.
    EXPECT_EQ(commands[0].script.rfind("do shell script \"", 0), 0u);
    EXPECT_EQ(model.uninstallState().status, "Removido: /Applications/X.app");
    EXPECT_EQ(model.uninstallState().product, ManagerInstalledProduct::kestrune);
    EXPECT_EQ(model.uninstallState().formats, (std::set<std::string>{"AU", "VST3"}));
}

TEST(ManagerOrganizerModelUninstall, EveryOutcomeBecomesOneStatusAndTheChoicesStay) {
    // Longer than the 1200 characters the status keeps of a message, so the "failed" case shows
    // 1200 of the 1300 after its prefix.
    const std::string longMessage(1300, 'x');
    struct Case {
        const char* what;
        ScriptedAdministratorRunner::Reply reply;
        std::string status;
    };
    // Number -128 means a dismissed prompt, and its message text is not shown. Other failures get
    // the prefix plus their message, or fixed advice when there is none. Empty output counts as
    // success with a standard closing text, and a null reply means that no command could be
    // prepared.
    const Case cases[] = {
        {"dismissed", ScriptedAdministratorRunner::failure(-128, "User canceled."), "Autorização cancelada."},
        {"failed", ScriptedAdministratorRunner::failure(1, longMessage),
         "Não foi possível concluir. " + std::string(1200, 'x')},
        {"failed without text", ScriptedAdministratorRunner::failure(1, std::nullopt),
         "Não foi possível concluir. Confira os aplicativos abertos e as cópias de segurança."},
        {"no output", ScriptedAdministratorRunner::output(""),
         "Desinstalação concluída. Reabra sua DAW para atualizar a lista."},
        {"not prepared", std::nullopt, "Não foi possível preparar a desinstalação."},
    };
    // A new harness for each case keeps replies and state from leaking into the next one. After
    // any of these outcomes the product stays chosen and the user can try again without reopening
    // the screen.
    for (const auto& c : cases) {
        Harness h;
        h.runner->script({c.reply});
        h.model->openUninstall();
        h.model->setUninstallProduct(ManagerInstalledProduct::volmira);
        h.model->uninstall();
        ASSERT_TRUE(h.uninstallIdle()) << c.what;
        EXPECT_EQ(h.model->uninstallState().status, c.status) << c.what;
        EXPECT_EQ(h.model->uninstallState().product, ManagerInstalledProduct::volmira) << c.what;
        EXPECT_TRUE(h.model->canUninstall()) << c.what;
    }
}

TEST(ManagerOrganizerModelUninstall, NothingRunsWhenNotReadyOrWithoutFormats) {
    Harness h;
    // Set before the opening, because openUninstall is what stores readiness in the state. The
    // refused uninstall then leaves both busy and the opening status untouched.
    h.facts.helperPresent = false;
    h.model->openUninstall();
    EXPECT_FALSE(h.model->uninstallState().ready);
    EXPECT_FALSE(h.model->canUninstall());
    h.model->uninstall();
    EXPECT_FALSE(h.model->uninstallState().busy);
    EXPECT_EQ(h.model->uninstallState().status,
              "Feche Pro Tools, Logic, Cubase e outros aplicativos de áudio antes de continuar.");

    // Readiness is asked again at the action, not only at the opening.
    h.facts.helperPresent = true;
    h.model->openUninstall();
    ASSERT_TRUE(h.model->canUninstall());
    // The screen was ready when it opened, so canUninstall has just been true. The call to
    // uninstall gathers the facts again, stores ready as false and returns without becoming busy.
    h.facts.signature = false;
    h.model->uninstall();
    EXPECT_FALSE(h.model->uninstallState().busy);
    EXPECT_FALSE(h.model->uninstallState().ready);
    h.facts.signature = true;

    // Every switch off: the button is off, and the composer refuses anyway.
    h.model->openUninstall();
    // canUninstall needs at least one format besides readiness, so clearing all three turns it off
    // and restoring VST3 alone turns it back on.
    for (const char* format : {"AU", "VST3", "AAX"}) h.model->setUninstallFormat(format, false);
    EXPECT_FALSE(h.model->canUninstall());
    h.model->setUninstallFormat("VST3", true);
    EXPECT_TRUE(h.model->canUninstall());
    h.model->setUninstallFormat("VST3", false);
    // Called although the button would be disabled. The empty format set ends in the "could not
    // prepare" status instead of a command that names no format.
    h.model->uninstall();
    ASSERT_TRUE(h.uninstallIdle());
    EXPECT_EQ(h.model->uninstallState().status, "Não foi possível preparar a desinstalação.");
    // Covers all three attempts above: no script, a lost signature and no formats. None of them
    // reached the runner.
    EXPECT_TRUE(h.runner->commands().empty());
}

TEST(ManagerOrganizerModelUninstall, ReopeningStartsAfresh) {
    Harness h;
    // The cancelled run leaves a changed product, a changed format set and a status behind, so the
    // second opening has something to reset.
    h.runner->script({ScriptedAdministratorRunner::failure(-128, std::nullopt)});
    h.model->openUninstall();
    h.model->setUninstallProduct(ManagerInstalledProduct::eq);
    h.model->setUninstallFormat("AU", false);
    h.model->uninstall();
    ASSERT_TRUE(h.uninstallIdle());
    h.model->openUninstall();
    const auto& state = h.model->uninstallState();
    EXPECT_EQ(state.product, ManagerInstalledProduct::all);
    EXPECT_EQ(state.formats, (std::set<std::string>{"AU", "VST3", "AAX"}));
    EXPECT_EQ(state.status, "Feche Pro Tools, Logic, Cubase e outros aplicativos de áudio antes de continuar.");
    EXPECT_FALSE(state.busy);
}

// ---- Organize ----

TEST(ManagerOrganizerModelOrganize, OpeningPreviewsAndOnlyActionableRowsEnableApplying) {
    Harness h;
    // Rows marked manual are listed for information but leave nothing to apply, so a plan with two
    // of them still keeps canApply false.
    h.setPlan({{row("A AU.app", Action::manual, "m"), row("B AU.app", Action::manual, "m")}});
    h.model->openOrganize();
    EXPECT_TRUE(h.model->organizeState().busy);
    EXPECT_FALSE(h.model->canApply());
    ASSERT_TRUE(h.organizeIdle());
    ASSERT_TRUE(h.model->organizeState().plan);
    EXPECT_EQ(h.model->organizeState().plan->rows.size(), 2u);
    EXPECT_FALSE(h.model->canApply());

    // An empty plan is a finished preview that found nothing. It is present with zero rows, unlike
    // the absent plan before a first preview.
    h.setPlan({});
    h.model->refresh(false);
    ASSERT_TRUE(h.organizeIdle());
    ASSERT_TRUE(h.model->organizeState().plan);
    EXPECT_TRUE(h.model->organizeState().plan->rows.empty());
    EXPECT_FALSE(h.model->canApply());

    h.setPlan({{row("A AU.app", Action::move, "Mover a versão 1.0 para Orvanta › Audio Units.")}});
    h.model->refresh(false);
    ASSERT_TRUE(h.organizeIdle());
    EXPECT_TRUE(h.model->canApply());

    // Opening again also asks for readiness again. The harness still supplies the movable row, so
    // the failing production fact is what turns applying off, and calling apply directly starts no
    // command either.
    h.facts.production = false;
    h.model->openOrganize();
    ASSERT_TRUE(h.organizeIdle());
    EXPECT_FALSE(h.model->canApply());
    h.model->apply();
    EXPECT_TRUE(h.runner->commands().empty());
}

TEST(ManagerOrganizerModelOrganize, ApplyRunsTheShownPlanAndTheRefreshKeepsTheOutcome) {
    Harness h;
    // The plan mixes a movable and a manual row. Its token is computed here from the same rows the
    // model displays, and the command must carry exactly that token.
    OrganizationPlan plan{{row("A AU.app", Action::move, "m1"), row("B AU.app", Action::manual, "m2")}};
    h.setPlan(plan);
    h.model->openOrganize();
    ASSERT_TRUE(h.organizeIdle());

    const std::string done = "Organização concluída. Contêineres processados: 1. Reabra sua DAW para atualizar a lista.";
    h.runner->script({ScriptedAdministratorRunner::output(done)});
    h.runner->hold();
    h.model->apply();
    EXPECT_TRUE(h.model->organizeState().busy);
    EXPECT_EQ(h.model->organizeState().message, "Aguardando autorização do macOS…");
    ASSERT_TRUE(waitUntil([&] { return h.runner->waiting() == 1; }));
    // Nothing else starts meanwhile.
    h.model->refresh(false);
    h.model->apply();
    // Counted before the release, so a higher number can come only from the preview that follows
    // the command. The plan is swapped at the same point to make that preview recognisable by its
    // single row.
    int previewsBefore = h.previewCount();
    h.setPlan({{row("B AU.app", Action::manual, "m2")}});
    h.runner->release();
    // Both conditions are needed. The count may rise before the model has received the rows, and
    // busy going false does not by itself tell that a new preview has run.
    ASSERT_TRUE(waitUntil([&] { return h.previewCount() > previewsBefore && !h.model->organizeState().busy; }));

    auto commands = h.runner->commands();
    ASSERT_EQ(commands.size(), 1u);
    // The token belongs to the plan that was on screen when apply was called, not to the one-row
    // plan set afterwards.
    EXPECT_TRUE(endsWith(commands[0].shellLine, "'--organize-installed-plugins' 'apply' '" + plan.token() + "'"))
        << commands[0].shellLine;
    // The automatic preview after the command replaces the rows but must leave the outcome
    // message, or the user would lose it before reading it.
    EXPECT_EQ(h.model->organizeState().message, done);
    EXPECT_EQ(h.model->organizeState().plan->rows.size(), 1u);

    // "Conferir novamente" clears the message.
    h.model->refresh(false);
    // Checked before waiting, since a refresh called with false drops the message at once and not
    // when its preview completes.
    EXPECT_TRUE(h.model->organizeState().message.empty());
    ASSERT_TRUE(h.organizeIdle());
}

TEST(ManagerOrganizerModelOrganize, FailureOfTheRootCommandIsShownAsItCame) {
    Harness h;
    h.setPlan({{row("A AU.app", Action::move, "m")}});
    h.model->openOrganize();
    ASSERT_TRUE(h.organizeIdle());
    // The text appears without a prefix, unlike a failed uninstall, where the same kind of message
    // is placed after an introductory sentence.
    h.runner->script({ScriptedAdministratorRunner::failure(1, "A lista mudou. Confira a prévia novamente.")});
    h.model->apply();
    // The opening accounts for the first preview and the failed command for the second. The
    // cancelled attempt below brings the third, so the list is read again even when nothing was
    // changed.
    ASSERT_TRUE(waitUntil([&] { return h.previewCount() >= 2 && !h.model->organizeState().busy; }));
    EXPECT_EQ(h.model->organizeState().message, "A lista mudou. Confira a prévia novamente.");

    h.runner->script({ScriptedAdministratorRunner::failure(-128, "User canceled.")});
    h.model->apply();
    ASSERT_TRUE(waitUntil([&] { return h.previewCount() >= 3 && !h.model->organizeState().busy; }));
    EXPECT_EQ(h.model->organizeState().message, "Autorização cancelada.");
}

TEST(ManagerOrganizerModelOrganize, RunningAudioHostsAreNamedAndNothingRuns) {
    Harness h;
    h.setPlan({{row("A AU.app", Action::move, "m")}});
    // The hosts are given in reverse alphabetical order of their names, while the message must
    // list them in alphabetical order, separated by commas.
    h.setHosts({{"com.apple.logic10", "Logic Pro"}, {"com.ableton.live", "Ableton Live 12"}});
    h.model->openOrganize();
    ASSERT_TRUE(h.organizeIdle());
    // The host check ends the action before apply returns, so the state can be read straight away
    // without waiting for an idle condition.
    h.model->apply();
    EXPECT_FALSE(h.model->organizeState().busy);
    EXPECT_EQ(h.model->organizeState().message, "Feche os aplicativos de áudio: Ableton Live 12, Logic Pro.");
    EXPECT_TRUE(h.runner->commands().empty());
}

TEST(ManagerOrganizerModelOrganize, ClosingDuringTheFirstPreviewLeavesNothing) {
    Harness h;
    // Shared ownership keeps the latch alive for whichever side finishes last, the test or the
    // preview that is blocked on it.
    auto gate = std::make_shared<Latch>();
    h.setPreviewGate(gate);
    h.setPlan({{row("A AU.app", Action::move, "m")}});
    h.model->openOrganize();
    // Makes sure the preview is already stopped at the gate. Closing earlier could cancel it
    // before it began, and no late result would exist to be dropped.
    ASSERT_TRUE(waitUntil([&] { return gate->someoneWaiting(); }));
    h.model->closeOrganize();
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return h.previewCount() == 1; }));
    // The late result has been posted; let it arrive.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The result belongs to a screen that has been closed, so it must not bring back a plan, a
    // message or the busy flag.
    EXPECT_FALSE(h.model->organizeState().plan);
    EXPECT_FALSE(h.model->organizeState().busy);
    EXPECT_TRUE(h.model->organizeState().message.empty());
}

TEST(ManagerOrganizerModelOrganize, AModelGoneDuringAPreviewWaitsForItAndDropsIt) {
    auto h = std::make_unique<Harness>();
    auto gate = std::make_shared<Latch>();
    h->setPreviewGate(gate);
    h->model->openOrganize();
    ASSERT_TRUE(waitUntil([&] { return gate->someoneWaiting(); }));
    // The gate has to be opened from another thread because destroying the model blocks this one
    // until the preview ends. Opening it after reset on the same thread would wait forever.
    std::thread opener([gate] { gate->open(); });
    h->model.reset();
    opener.join();
    // Delivers whatever the finished preview may still have posted for the destroyed model. The
    // test has no expectation here: it passes by neither hanging nor touching the freed object.
    QCoreApplication::processEvents();
}

// ---- Restore ----

std::string listJSON(const std::vector<OrganizerBackup>& backups) { return OrganizerBackup::json(backups); }

TEST(ManagerOrganizerModelRestore, OpeningAsksNothingAndLoadingKeepsAListedSelection) {
    Harness h;
    h.model->openRestore();
    // An absent list means that nothing has been asked yet, which differs from an empty one.
    // Listing backups takes an administrator command, so opening the screen must not trigger a
    // prompt by itself.
    EXPECT_FALSE(h.model->restoreState().backups);
    EXPECT_TRUE(h.runner->commands().empty());
    EXPECT_TRUE(h.model->canLoad());

    // One reply for each of the three loads below, used in this order. The selected backup is in
    // the first two lists and missing from the third.
    h.runner->script({ScriptedAdministratorRunner::output(listJSON({backup("Organizer-1/Applications"),
                                                                    backup("au-x.ABCDEF")})),
                      ScriptedAdministratorRunner::output(listJSON({backup("au-x.ABCDEF")})),
                      ScriptedAdministratorRunner::output(listJSON({backup("au-y.ABCDEF")}))});
    h.model->load();
    EXPECT_TRUE(h.model->restoreState().busy);
    ASSERT_TRUE(h.restoreIdle());
    ASSERT_TRUE(h.model->restoreState().backups);
    EXPECT_EQ(h.model->restoreState().backups->size(), 2u);
    EXPECT_TRUE(endsWith(h.runner->commands()[0].shellLine, "'--organize-installed-plugins' 'backups'"));

    h.model->select("au-x.ABCDEF");
    ASSERT_TRUE(h.model->selected());
    h.model->load();
    ASSERT_TRUE(h.restoreIdle());
    EXPECT_EQ(h.model->restoreState().selection, "au-x.ABCDEF");
    h.model->load();
    ASSERT_TRUE(h.restoreIdle());
    // The selection is kept by identifier across loads. The third list holds only au-y.ABCDEF, so
    // au-x.ABCDEF no longer refers to anything and is cleared.
    EXPECT_FALSE(h.model->restoreState().selection);
    EXPECT_FALSE(h.model->selected());
}

TEST(ManagerOrganizerModelRestore, AFailedOrUnreadableListIsCleared) {
    struct Case {
        const char* what;
        ScriptedAdministratorRunner::Reply reply;
        std::string message;
    };
    // The last two replies are successful commands with valid JSON of the wrong shape: an object
    // instead of an array, and an entry whose id is a number. Both end in the same unreadable-list
    // message.
    const Case cases[] = {
        {"dismissed", ScriptedAdministratorRunner::failure(-128, std::nullopt), "Autorização cancelada."},
        {"refused", ScriptedAdministratorRunner::failure(1, "Instale o Manager pelo instalador oficial."),
         "Instale o Manager pelo instalador oficial."},
        {"not a list", ScriptedAdministratorRunner::output("{\"rows\": []}"), "Não foi possível ler a lista de backups."},
        {"damaged", ScriptedAdministratorRunner::output("[{\"id\": 1}]"), "Não foi possível ler a lista de backups."},
    };
    for (const auto& c : cases) {
        Harness h;
        h.model->openRestore();
        // The first reply fills the list and allows a selection, so that the second, the case
        // itself, has something to clear.
        h.runner->script({ScriptedAdministratorRunner::output(listJSON({backup("au-x.ABCDEF")})), c.reply});
        h.model->load();
        ASSERT_TRUE(h.restoreIdle());
        h.model->select("au-x.ABCDEF");
        h.model->load();
        ASSERT_TRUE(h.restoreIdle());
        EXPECT_FALSE(h.model->restoreState().backups) << c.what;
        EXPECT_FALSE(h.model->restoreState().selection) << c.what;
        EXPECT_EQ(h.model->restoreState().message, c.message) << c.what;
    }
}

TEST(ManagerOrganizerModelRestore, RestoringChecksHostsFirstAndAlwaysClearsTheList) {
    Harness h;
    auto b = backup("Organizer-1/Applications");
    auto blocked = backup("au-x.ABCDEF", true);
    h.model->openRestore();
    h.runner->script({ScriptedAdministratorRunner::output(listJSON({b, blocked}))});
    h.model->load();
    ASSERT_TRUE(h.restoreIdle());

    // A blocked backup can be selected, and its details shown, but it cannot be restored.
    h.model->select(blocked.id);
    EXPECT_TRUE(h.model->selected());
    EXPECT_FALSE(h.model->canRestore());
    h.model->select(b.id);
    EXPECT_TRUE(h.model->canRestore());

    h.setHosts({{"com.apple.logic10", "Logic Pro"}});
    // Running hosts are checked before the list is given up, so the user can close them and retry
    // with the same selection. The command count stays at 1, which is the earlier load.
    h.model->restore(b);
    EXPECT_EQ(h.model->restoreState().message, "Feche os aplicativos de áudio: Logic Pro.");
    EXPECT_TRUE(h.model->restoreState().backups);
    EXPECT_EQ(h.model->restoreState().selection, b.id);
    EXPECT_EQ(h.runner->commands().size(), 1u);
    // Without this the host check would stop all the restores in the loop below.
    h.setHosts({});

    const std::vector<ScriptedAdministratorRunner::Reply> outcomes = {
        ScriptedAdministratorRunner::output("AU restaurado. O backup original foi preservado."),
        ScriptedAdministratorRunner::failure(1, "O destino ou backup mudou. Confira a lista novamente."),
        ScriptedAdministratorRunner::failure(-128, std::nullopt),
    };
    // Matched to outcomes by index, so the two lists must keep the same length and order.
    const std::string messages[] = {"AU restaurado. O backup original foi preservado.",
                                    "O destino ou backup mudou. Confira a lista novamente.", "Autorização cancelada."};
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // A restore clears the list whatever its outcome, so each round loads it again and needs
        // two replies: one for the load and one for the restore.
        h.runner->script({ScriptedAdministratorRunner::output(listJSON({b})), outcomes[i]});
        h.model->load();
        ASSERT_TRUE(h.restoreIdle());
        h.model->select(b.id);
        h.model->restore(b);
        EXPECT_EQ(h.model->restoreState().message, "Aguardando autorização do macOS…");
        ASSERT_TRUE(h.restoreIdle());
        EXPECT_EQ(h.model->restoreState().message, messages[i]);
        EXPECT_FALSE(h.model->restoreState().backups) << messages[i];
        EXPECT_FALSE(h.model->restoreState().selection) << messages[i];
        // Commands accumulate over the whole test: 1 from the first load, then 3, 5 and 7 after
        // the rounds. The restore is therefore looked up at the back, where it must end with the
        // backup's id and token.
        auto commands = h.runner->commands();
        EXPECT_TRUE(endsWith(commands.back().shellLine, "'restore' '" + b.id + "' '" + b.token + "'"))
            << commands.back().shellLine;
    }
}

}  // namespace
