/*
 * Drives the organize sheet with simulated clicks and keys against a harness whose plan, audio
 * hosts, preview gate and administrator answers are scripted, then reads the outcome from child
 * widgets found by object name. The sheet previews as it opens, so a case sets its plan before
 * present() and waits for previewed() before it reads rows or buttons. Applying goes from the
 * sheet's button through the confirmation box to the runner, which is held to look at the busy
 * state and released to let the outcome and a fresh preview arrive. The cases that compare text
 * repeat for each test language, with Portuguese as the text that plans and runs supply and
 * English as its translation.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "SheetHarness.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerAlert.h"
#include "app/views/ManagerTheme.h"
#include "organizer/views/ManagerOrganizeInstalledView.h"
#include "support/screens/ButtonLook.h"

namespace {

using namespace organizer_test;
using test_support::child;
using test_support::click;
using test_support::waitUntil;

// Scripted as the run's output in both languages: the Portuguese pass expects it back unchanged,
// the English pass expects its translation.
const std::string doneLine =
    "Organização concluída. Contêineres processados: 1. Reabra sua DAW para atualizar a lista.";

// Two of the three rows can be acted on, the move and the keepNewerLegacy one, which is where the
// 2 in the confirmation button's text comes from. The content has to stay constant, because a
// later mixedPlan().token() is compared with the token of the plan that the sheet received from an
// earlier call.
OrganizationPlan mixedPlan() {
    return {{row("StrenkGateAU.app", Action::move, "Mover a versão 1.2.0 para Orvanta › Audio Units."),
             row("Orvanta Strenk Delay AU.app", Action::manual,
                 "Não foi possível verificar as cópias. Confira este item manualmente."),
             row("Orvanta KESTRUNE AU.app", Action::keepNewerLegacy, "Organizar a versão 2.0.0 e arquivar a 1.9.0.")}};
}

class OrganizeSheet : public SheetTest {
protected:
    // A QPointer turns null when the sheet is destroyed, so a test can wait for the end of a sheet
    // or check for it without touching freed memory.
    QPointer<ManagerOrganizeInstalledView> present() {
        return ManagerOrganizeInstalledView::present(*harness.model, *language, window.get());
    }
    // Waits for the model first and then runs the event loop once, so that the widgets have caught
    // up with the model before the refresh button is read. It also returns true for a preview that
    // finished earlier, so a test that expects a new plan needs a further condition.
    bool previewed(ManagerOrganizeInstalledView& sheet) {
        bool idle = harness.organizeIdle();
        test_support::processEvents();
        return idle && !child<QPushButton>(sheet, "organizeRefreshButton")->isHidden() &&
               enabled(sheet, "organizeRefreshButton");
    }
    // The labels come in the order in which they were added to the sheet, which lets the tests
    // index them by plan row.
    std::vector<QLabel*> rowMessages(ManagerOrganizeInstalledView& sheet) {
        auto list = sheet.findChildren<QLabel*>(QStringLiteral("organizeRowMessage"));
        return {list.begin(), list.end()};
    }
};

TEST_F(OrganizeSheet, OpensOnThePreviewAndShowsThePlan) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        const bool en = lang == "en";
        harness.setPlan(mixedPlan());
        // Holds the preview open so that the opening state can be examined for as long as the test
        // needs. It must be set before present(), which starts the preview.
        auto gate = std::make_shared<Latch>();
        harness.setPreviewGate(gate);
        auto sheet = present();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->width(), 655);
        // Opening: the preview runs, nothing can be pressed, the sheet stays.
        ASSERT_TRUE(waitUntil([&] { return gate->someoneWaiting(); }));
        EXPECT_TRUE(visible(*sheet, "organizeProgress"));
        for (const char* name : {"organizeRefreshButton", "organizeCloseButton", "organizeApplyButton"})
            EXPECT_FALSE(enabled(*sheet, name)) << name;
        EXPECT_FALSE(visible(*sheet, "organizeRows"));
        // Escape rejects a QDialog by default, so the sheet has to refuse it itself while a
        // preview is running.
        QTest::keyClick(sheet.data(), Qt::Key_Escape);
        EXPECT_TRUE(sheet->isVisible());
        saveSheet(*sheet, "organize-opening", lang);
        // The harness lets go of the gate before it is opened, so a later preview does not get it;
        // the test's own shared pointer keeps it alive for open().
        harness.setPreviewGate(nullptr);
        gate->open();
        ASSERT_TRUE(previewed(*sheet));

        EXPECT_FALSE(visible(*sheet, "organizeProgress"));
        EXPECT_TRUE(visible(*sheet, "organizeRows"));
        auto messages = rowMessages(*sheet);
        ASSERT_EQ(messages.size(), 3u);
        // The plan carries Portuguese text in both passes. The English pass shows that the sheet
        // translates around the version and the folder names, which stay as they are.
        EXPECT_EQ(messages[0]->text().toStdString(),
                  en ? "Move version 1.2.0 to Orvanta › Audio Units." : "Mover a versão 1.2.0 para Orvanta › Audio Units.");
        // The manual row is orange, the others secondary.
        EXPECT_EQ(messages[1]->palette().color(QPalette::WindowText), ManagerTheme::orange());
        EXPECT_EQ(messages[0]->palette().color(QPalette::WindowText), ManagerTheme::secondaryText());
        auto* apply = child<QPushButton>(*sheet, "organizeApplyButton");
        EXPECT_TRUE(ManagerActionButtonStyle::isProminent(*apply));
        // One manual row does not block the rest: two rows remain that can be acted on, so the
        // button is live.
        EXPECT_TRUE(apply->isEnabled());
        EXPECT_EQ(apply->text().toStdString(), en ? "Organize all…" : "Organizar todos…");
        EXPECT_FALSE(visible(*sheet, "organizeNotReady"));
        saveSheet(*sheet, "organize-plan", lang);
        sheet->reject();
        // The sheet is not gone the moment reject() returns. Waiting for the pointer to clear
        // keeps this sheet out of the next language's pass.
        EXPECT_TRUE(waitUntil([&] { return !sheet; }));
    }
}

// Two plans that leave nothing to apply, one with manual rows alone and one with no rows, the
// second reached by refreshing the sheet that is already open.
TEST_F(OrganizeSheet, RowsScrollBeyond300AndAnAllManualOrEmptyPlanCannotBeApplied) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        OrganizationPlan manual;
        // Twelve rows need more than 300 pixels, so the scroll area has to stop at its limit and
        // scroll instead of making the sheet taller.
        for (int i = 0; i < 12; ++i)
            manual.rows.push_back(row("Orvanta AU " + std::to_string(i) + ".app", Action::manual,
                                      "Duas cópias diferentes têm a mesma versão e build. Ambas foram preservadas."));
        harness.setPlan(manual);
        auto sheet = present();
        ASSERT_TRUE(previewed(*sheet));
        EXPECT_EQ(child<QScrollArea>(*sheet, "organizeRows")->height(), 300);
        EXPECT_FALSE(enabled(*sheet, "organizeApplyButton"));
        saveSheet(*sheet, "organize-all-manual", lang);

        // A plan without rows. The refresh must take the twelve old rows away and put the
        // explaining line in their place.
        harness.setPlan({});
        ASSERT_TRUE(click(*sheet, "organizeRefreshButton"));
        ASSERT_TRUE(previewed(*sheet));
        EXPECT_FALSE(visible(*sheet, "organizeRows"));
        EXPECT_TRUE(visible(*sheet, "organizeEmptyPlan"));
        EXPECT_EQ(shown(*sheet, "organizeEmptyPlan"),
                  lang == "en" ? "No Orvanta container found in the main Applications folder."
                               : "Nenhum contêiner da Orvanta encontrado na pasta principal de Aplicativos.");
        EXPECT_FALSE(enabled(*sheet, "organizeApplyButton"));
        saveSheet(*sheet, "organize-empty", lang);
        sheet->reject();
    }
}

TEST_F(OrganizeSheet, NotReadyShowsTheOrangeLine) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        // Changed before the sheet opens, and on its own enough to make it not ready. The plan
        // still holds two rows that can be acted on, so the button can be off for no reason but
        // readiness.
        harness.facts.bundlePath = "/Applications/orvanta manager.app";
        harness.setPlan(mixedPlan());
        auto sheet = present();
        // The preview runs even when organizing is not available, so the user still sees the plan.
        ASSERT_TRUE(previewed(*sheet));
        EXPECT_TRUE(visible(*sheet, "organizeNotReady"));
        EXPECT_EQ(shown(*sheet, "organizeNotReady"),
                  lang == "en" ? "Organizing is available in the commercial Manager installed in Applications."
                               : "A organização está disponível no Manager comercial instalado em Aplicativos.");
        EXPECT_FALSE(enabled(*sheet, "organizeApplyButton"));
        // The drawn look is tested besides the flag, because a button with its own style can be
        // disabled and still look as if it could be pressed.
        EXPECT_TRUE(test_support::looksDisabled(*child(*sheet, "organizeApplyButton")));
        saveSheet(*sheet, "organize-not-ready", lang);
        sheet->reject();
    }
}

// Goes through the apply path in the order a user might meet it: refused because of audio hosts,
// cancelled, run with success, refreshed, then run with a failure. The steps share one sheet, so
// each starts from the state that the one before left.
TEST_F(OrganizeSheet, ConfirmsCountingActionableRowsThenAppliesWhileTheWindowKeepsPainting) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        const bool en = lang == "en";
        harness.setPlan(mixedPlan());
        auto sheet = present();
        ASSERT_TRUE(previewed(*sheet));

        // Audio hosts running: named, and nothing runs.
        harness.setHosts({{"com.apple.logic10", "Logic Pro"}, {"com.ableton.live", "Ableton Live 12"}});
        ASSERT_TRUE(click(*sheet, "organizeApplyButton"));
        // The box opens although hosts are running; they are looked for on confirming, so a host
        // that was started while the box was open is caught too.
        ASSERT_NE(sheet->confirmation(), nullptr);
        ASSERT_TRUE(click(*sheet->confirmation(), "organizeConfirmButton"));
        // The hosts were given with Logic Pro first and are named with Ableton Live 12 first, so
        // the message sorts them by name and does not keep the order of discovery.
        EXPECT_EQ(shown(*sheet, "organizeMessage"),
                  en ? "Quit the audio applications: Ableton Live 12, Logic Pro."
                     : "Feche os aplicativos de áudio: Ableton Live 12, Logic Pro.");
        // The runner is shared by the language passes and may already hold commands from the first
        // one, so cancelling is judged against this count and not against zero.
        const auto runsBefore = harness.runner->commands().size();
        saveSheet(*sheet, "organize-hosts-running", lang);
        harness.setHosts({});

        ASSERT_TRUE(click(*sheet, "organizeApplyButton"));
        ManagerAlert* box = sheet->confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(),
                  en ? "Organize the plug-ins on this Mac?" : "Organizar os plugins deste Mac?");
        // The count leaves out the manual row: 3 rows less 1 manual gives 2.
        EXPECT_EQ(child<QPushButton>(*box, "organizeConfirmButton")->text().toStdString(),
                  en ? "Organize 2 item(s)" : "Organizar 2 item(ns)");
        saveSheet(*box, "organize-confirmation", lang);
        ASSERT_TRUE(click(*box, "organizeCancelButton"));
        EXPECT_EQ(harness.runner->commands().size(), runsBefore);

        // The answer has to be in place before the click that uses it. With the runner on hold as
        // well, the run stops where macOS would be asking for authorization.
        harness.runner->script({ScriptedAdministratorRunner::output(doneLine)});
        harness.runner->hold();
        ASSERT_TRUE(click(*sheet, "organizeApplyButton"));
        ASSERT_TRUE(click(*sheet->confirmation(), "organizeConfirmButton"));
        ASSERT_TRUE(waitUntil([&] { return harness.runner->waiting() == 1; }));
        EXPECT_EQ(shown(*sheet, "organizeMessage"),
                  en ? "Waiting for macOS authorization…" : "Aguardando autorização do macOS…");
        EXPECT_TRUE(visible(*sheet, "organizeProgress"));
        for (const char* name : {"organizeRefreshButton", "organizeCloseButton", "organizeApplyButton"})
            EXPECT_FALSE(enabled(*sheet, name)) << name;
        QTest::keyClick(sheet.data(), Qt::Key_Escape);
        // Closing the window takes another path than Escape, through the close event, so both have
        // to be refused while the command runs.
        sheet->close();
        EXPECT_TRUE(sheet->isVisible());
        // Repaints during the held run show that the wait does not block the interface thread; a
        // blocking call there would leave the window frozen until release().
        PaintCounter counter(*sheet);
        EXPECT_TRUE(repaints(*sheet, counter));
        saveSheet(*sheet, "organize-applying", lang);

        // Set before release(), because the sheet previews again once the run ends. It has one row
        // where the old plan had three, which makes the two easy to tell apart.
        harness.setPlan({{row("Orvanta Strenk Delay AU.app", Action::manual,
                              "Não foi possível verificar as cópias. Confira este item manualmente.")}});
        harness.runner->release();
        // Waits for the new plan itself. previewed() alone could still be answered by the preview
        // from before the run.
        ASSERT_TRUE(waitUntil([&] { return harness.model->organizeState().plan->rows.size() == 1; }));
        ASSERT_TRUE(previewed(*sheet));
        // The command carries the token of the plan the user confirmed, not that of the one-row
        // plan the model holds by now. The start of the line is left open, since just the
        // arguments matter here.
        EXPECT_TRUE(endsWith(harness.runner->commands().back().shellLine,
                             "'apply' '" + mixedPlan().token() + "'"));
        // The refresh after applying keeps the outcome.
        EXPECT_EQ(shown(*sheet, "organizeMessage"),
                  en ? "Organization complete. Containers processed: 1. Reopen your DAW to refresh its list."
                     : doneLine);
        EXPECT_EQ(rowMessages(*sheet).size(), 1u);
        saveSheet(*sheet, "organize-done", lang);

        // "Conferir novamente" clears it.
        ASSERT_TRUE(click(*sheet, "organizeRefreshButton"));
        ASSERT_TRUE(previewed(*sheet));
        EXPECT_FALSE(visible(*sheet, "organizeMessage"));

        // A failed row, named with the system's detail: the longest outcome
        // the sheet shows wraps inside it.
        const std::string failedLine =
            "Itens concluídos: 0. Não foi possível organizar Orvanta Strenk Volmira AU.app. /Library/Application "
            "Support/Orvanta/Installer Backups/Organizer-2CAB0F0B-1CF9-420F-B05B-48C50A13FD1B/Applications/"
            "Verification: Input/output error. Confira a prévia novamente.";
        harness.setPlan(mixedPlan());
        ASSERT_TRUE(click(*sheet, "organizeRefreshButton"));
        // The one-row manual plan had the button disabled, so its being enabled proves that the
        // three-row plan has arrived. Without that condition the click below could land on a dead
        // button.
        ASSERT_TRUE(waitUntil([&] { return previewed(*sheet) && enabled(*sheet, "organizeApplyButton"); }));
        harness.runner->script({ScriptedAdministratorRunner::failure(1, failedLine)});
        ASSERT_TRUE(click(*sheet, "organizeApplyButton"));
        ASSERT_TRUE(click(*sheet->confirmation(), "organizeConfirmButton"));
        // The message label is also visible while authorization is pending, so its visibility
        // counts only together with a finished preview.
        ASSERT_TRUE(waitUntil([&] { return previewed(*sheet) && visible(*sheet, "organizeMessage"); }));
        // The opening count and the closing advice are translated. The part between them, with the
        // bundle name, the path and the system's error, passes through as the run gave it.
        EXPECT_EQ(shown(*sheet, "organizeMessage"),
                  en ? "Items completed: 0. Não foi possível organizar Orvanta Strenk Volmira AU.app. /Library/"
                       "Application Support/Orvanta/Installer Backups/Organizer-2CAB0F0B-1CF9-420F-B05B-"
                       "48C50A13FD1B/Applications/Verification: Input/output error. Check the preview again."
                     : failedLine);
        saveSheet(*sheet, "organize-failed", lang);
        sheet->reject();
    }
}

TEST_F(OrganizeSheet, ClosingDuringTheFirstPreviewLeavesNothingBehind) {
    auto gate = std::make_shared<Latch>();
    harness.setPreviewGate(gate);
    harness.setPlan(mixedPlan());
    auto sheet = present();
    ASSERT_TRUE(waitUntil([&] { return gate->someoneWaiting(); }));
    // The window closing takes its sheet with it.
    window.reset();
    EXPECT_FALSE(sheet);
    // Opened after the sheet has been destroyed, so the preview's result arrives when its receiver
    // is gone.
    gate->open();
    // Shows that the preview did run to its end; without this the checks below could pass simply
    // because it had not finished.
    ASSERT_TRUE(waitUntil([&] { return harness.previewCount() == 1; }));
    // Delivers whatever the finished preview may have queued, so that a late result would show up
    // in the model before it is examined.
    test_support::processEvents();
    // The abandoned result is not stored, and the model is not left busy, which would keep the
    // next sheet from working.
    EXPECT_FALSE(harness.model->organizeState().plan);
    EXPECT_FALSE(harness.model->organizeState().busy);
}

}  // namespace
