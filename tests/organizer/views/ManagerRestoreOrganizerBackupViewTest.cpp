/*
 * Plays the restore sheet against scripted administrator answers: list the backups, choose one,
 * confirm, restore. Opening the sheet runs nothing; the load button runs the listing, whose JSON
 * fills the list, and a click on a row sets the model's selection, which the details and the
 * restore button follow. Confirming sends the chosen id and token to the runner, and once that run
 * ends the list is dropped, so another restore needs load() and select() again. An answer has to
 * be scripted before the click that uses it. The cases pick rows by index and so rely on the order
 * that listed() returns.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "SheetHarness.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerAlert.h"
#include "app/views/ManagerTheme.h"
#include "organizer/views/ManagerRestoreOrganizerBackupView.h"
#include "support/screens/ButtonLook.h"
#include "support/screens/Colors.h"

namespace {

using namespace organizer_test;
using test_support::brightest;
using test_support::child;
using test_support::distance;
using test_support::over;
using test_support::click;
using test_support::waitUntil;

// Three backups as the organizer mode lists them: one whose destination
// needs review, one over an installed copy with another copy elsewhere, one
// into an empty place.
std::vector<OrganizerBackup> listed() {
    // The second argument marks this backup as blocked; the other two leave it out and can be
    // restored.
    OrganizerBackup blocked = backup("au-kestrune.A1B2C3", true);
    blocked.name = "Orvanta KESTRUNE AU.app";
    blocked.destination = "/Applications/Orvanta KESTRUNE AU.app";
    // Decides the last part of the row's second line: Installer for this one, Organizer for the
    // other two.
    blocked.fromInstaller = true;
    blocked.version = "2.0.0";
    blocked.build = "40";
    blocked.created = 1767625440;  // 2026-01-05 15:04 UTC

    // The local name hides test_support::over inside this function, so the colour helper cannot be
    // called here.
    OrganizerBackup over = backup("Organizer-8F3A2C1E-0B7D-4E59-9C61-2D4F6A8B0C1E/Audio Units");
    // Set for this backup alone. With it the details name the version at the destination and say
    // that the current copy will be kept.
    over.installedVersion = "1.0.0 (12)";
    over.alternateCopyExists = true;
    // One day, 86400 seconds, before the blocked backup: 2026-01-04 15:04 UTC.
    over.created = 1767539040;

    // The first folder is the same as in the id above and just the last part differs, so the two
    // are told apart only when ids are compared whole.
    OrganizerBackup empty = backup("Organizer-8F3A2C1E-0B7D-4E59-9C61-2D4F6A8B0C1E/Applications");
    empty.name = "StrenkGateAU.app";
    empty.destination = "/Applications/StrenkGateAU.app";
    empty.created = 1767539040;
    // The order is part of the contract with the tests: row 0 is blocked, row 1 replaces an
    // installed copy, row 2 goes into an empty place.
    return {blocked, over, empty};
}

class RestoreSheet : public SheetTest {
protected:
    // The pointer clears itself when the sheet is destroyed, so a test does not keep a dangling
    // one.
    QPointer<ManagerRestoreOrganizerBackupView> present() {
        return ManagerRestoreOrganizerBackupView::present(*harness.model, *language, window.get());
    }
    // Waits until the model has finished and then runs the event loop, so that the widgets show
    // the final state when the test reads them.
    bool settled() {
        bool idle = harness.restoreIdle();
        test_support::processEvents();
        return idle;
    }
    // Serves for a first listing and for a refresh alike, since both go through the same button. A
    // failed ASSERT here leaves this helper and not the test that called it, so the test's later
    // checks still run and may fail as a consequence.
    void load(ManagerRestoreOrganizerBackupView& sheet, const std::vector<OrganizerBackup>& backups) {
        harness.runner->script({ScriptedAdministratorRunner::output(OrganizerBackup::json(backups))});
        ASSERT_TRUE(click(sheet, "restoreLoadButton"));
        ASSERT_TRUE(settled());
    }
    QListWidget& list(ManagerRestoreOrganizerBackupView& sheet) { return *child<QListWidget>(sheet, "restoreList"); }
    void select(ManagerRestoreOrganizerBackupView& sheet, int row) {
        QListWidget& l = list(sheet);
        // An item view takes mouse events on its viewport, and visualItemRect() gives viewport
        // coordinates, so the click is sent there and not to the list itself.
        QTest::mouseClick(l.viewport(), Qt::LeftButton, Qt::NoModifier, l.visualItemRect(l.item(row)).center());
        test_support::processEvents();
    }
    // Gathers the text of the labels that share one object name, one from each row, in the order
    // the rows were added.
    std::vector<std::string> texts(ManagerRestoreOrganizerBackupView& sheet, const char* objectName) {
        std::vector<std::string> out;
        for (QLabel* label : sheet.findChildren<QLabel*>(QString::fromLatin1(objectName)))
            out.push_back(label->text().toStdString());
        return out;
    }
};

// Follows one sheet through the states of the list: not asked for, listing, listed, blocked row,
// free row, refreshed, empty and unreadable. A later step depends on the selection that an earlier
// one made.
TEST_F(RestoreSheet, OpensWithNothingListedAndListsOnRequest) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        const bool en = lang == "en";
        // Taken before the sheet opens. The second language's pass starts with the first one's
        // commands already recorded, so a plain test for zero would fail there.
        const auto runsBefore = harness.runner->commands().size();
        auto sheet = present();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->width(), 655);
        // Gives a listing started by the opening the chance to show itself. Listing asks for
        // administrator authorization, so it must wait for the user's click.
        test_support::processEvents();
        EXPECT_EQ(harness.runner->commands().size(), runsBefore);
        EXPECT_FALSE(visible(*sheet, "restoreList"));
        EXPECT_EQ(shown(*sheet, "restoreNotListed"),
                  en ? "Authorize in macOS to look up the protected backup folder."
                     : "Autorize no macOS para consultar a pasta de backups protegida.");
        auto* loadButton = child<QPushButton>(*sheet, "restoreLoadButton");
        EXPECT_EQ(loadButton->text().toStdString(), en ? "Look up backups…" : "Consultar backups…");
        EXPECT_TRUE(loadButton->isEnabled());
        auto* restore = child<QPushButton>(*sheet, "restoreButton");
        EXPECT_TRUE(ManagerActionButtonStyle::isProminent(*restore));
        // Nothing is chosen yet, so there is nothing to restore.
        EXPECT_FALSE(restore->isEnabled());
        EXPECT_TRUE(test_support::looksDisabled(*restore));
        saveSheet(*sheet, "restore-not-listed", lang);

        // Listing: busy until the administrator answers.
        harness.runner->script({ScriptedAdministratorRunner::output(OrganizerBackup::json(listed()))});
        // Keeps the listing unanswered, so that the busy state lasts until release().
        harness.runner->hold();
        ASSERT_TRUE(click(*sheet, "restoreLoadButton"));
        ASSERT_TRUE(waitUntil([&] { return harness.runner->waiting() == 1; }));
        EXPECT_TRUE(visible(*sheet, "restoreProgress"));
        for (const char* name : {"restoreLoadButton", "restoreCloseButton", "restoreButton"})
            EXPECT_FALSE(enabled(*sheet, name)) << name;
        QTest::keyClick(sheet.data(), Qt::Key_Escape);
        EXPECT_TRUE(sheet->isVisible());
        PaintCounter counter(*sheet);
        EXPECT_TRUE(repaints(*sheet, counter));
        saveSheet(*sheet, "restore-listing", lang);
        harness.runner->release();
        ASSERT_TRUE(settled());

        EXPECT_TRUE(visible(*sheet, "restoreList"));
        EXPECT_EQ(list(*sheet).height(), 205);
        EXPECT_EQ(list(*sheet).count(), 3);
        // The same button now offers a refresh, because a list has been loaded; its text goes back
        // when the list is dropped.
        EXPECT_EQ(loadButton->text().toStdString(), en ? "Refresh list…" : "Atualizar lista…");
        auto names = texts(*sheet, "restoreRowName");
        // Names are shown without the .app ending of the bundle.
        EXPECT_EQ(names, (std::vector<std::string>{"Orvanta KESTRUNE AU", "Orvanta Strenk Delay AU", "StrenkGateAU"}));
        auto lines = texts(*sheet, "restoreRowLine");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].rfind("2.0.0 (40) · ", 0), 0u) << lines[0];
        // Just the month is compared. The day and the hour depend on the time zone of the machine,
        // while 5 January is in January everywhere.
        EXPECT_NE(lines[0].find(en ? "Jan" : "jan."), std::string::npos) << lines[0];
        EXPECT_TRUE(endsWith(lines[0], en ? " · Installer" : " · Instalador")) << lines[0];
        EXPECT_TRUE(endsWith(lines[1], en ? " · Organizer" : " · Organizador")) << lines[1];
        EXPECT_FALSE(visible(*sheet, "restoreDetails"));
        saveSheet(*sheet, "restore-listed", lang);

        // A blocked backup can be looked at, not restored.
        select(*sheet, 0);
        // The selection is the backup's id and not a row number, which is what lets it survive a
        // reload.
        EXPECT_EQ(harness.model->restoreState().selection, "au-kestrune.A1B2C3");
        EXPECT_TRUE(visible(*sheet, "restoreDetails"));
        EXPECT_EQ(shown(*sheet, "restoreDestination"), "/Applications/Orvanta KESTRUNE AU.app");
        EXPECT_TRUE(visible(*sheet, "restoreBlocked"));
        // This backup has no installed version recorded, so the line about the copy at the
        // destination stays away.
        EXPECT_FALSE(visible(*sheet, "restoreInstalledVersion"));
        EXPECT_FALSE(enabled(*sheet, "restoreButton"));
        saveSheet(*sheet, "restore-blocked", lang);

        // Moves straight from the blocked row to a free one: the warning has to go and the lines
        // for the installed and the alternate copy have to appear.
        select(*sheet, 1);
        EXPECT_FALSE(visible(*sheet, "restoreBlocked"));
        EXPECT_EQ(shown(*sheet, "restoreInstalledVersion"),
                  en ? "Version at the destination: 1.0.0 (12). If the files differ, the current copy will be kept "
                       "in another backup."
                     : "Versão no destino: 1.0.0 (12). Se os arquivos diferirem, a cópia atual será guardada em "
                       "outro backup.");
        EXPECT_TRUE(visible(*sheet, "restoreAlternateCopy"));
        EXPECT_TRUE(enabled(*sheet, "restoreButton"));
        saveSheet(*sheet, "restore-selected", lang);

        // Refreshing keeps the selection while its id is listed.
        load(*sheet, listed());
        EXPECT_EQ(harness.model->restoreState().selection, listed()[1].id);
        // Besides the model's id, the row itself must be marked again after the list has been
        // filled anew, or the details would describe a row that does not look chosen.
        EXPECT_TRUE(list(*sheet).item(1)->isSelected());
        // The new list holds just the blocked backup. The chosen id is missing from it, so the
        // selection is cleared and does not slide to the row that is left.
        load(*sheet, {listed()[0]});
        EXPECT_FALSE(harness.model->restoreState().selection);
        EXPECT_FALSE(visible(*sheet, "restoreDetails"));

        // An empty answer is still an answer: the sheet says that no backup was found, which is
        // another line than the one shown before a lookup.
        load(*sheet, {});
        EXPECT_FALSE(visible(*sheet, "restoreList"));
        EXPECT_EQ(shown(*sheet, "restoreEmpty"),
                  en ? "No compatible AU backup was found on this Mac."
                     : "Nenhum backup de AU compatível foi encontrado neste Mac.");
        saveSheet(*sheet, "restore-empty", lang);

        // The command succeeds but its output cannot be parsed. The sheet then counts as not
        // listed, so a broken answer is not mistaken for an empty folder.
        harness.runner->script({ScriptedAdministratorRunner::output("not json")});
        ASSERT_TRUE(click(*sheet, "restoreLoadButton"));
        ASSERT_TRUE(settled());
        EXPECT_TRUE(visible(*sheet, "restoreNotListed"));
        EXPECT_EQ(shown(*sheet, "restoreMessage"),
                  en ? "Could not read the backup list." : "Não foi possível ler a lista de backups.");
        saveSheet(*sheet, "restore-unreadable", lang);
        sheet->reject();
    }
}

// Each row: the name in semibold, under it a caption line in the secondary
// colour, drawn so on the list and brighter on the chosen row's tint, where
// the plain secondary colour would be too faint to read.
TEST_F(RestoreSheet, EachRowsSecondLineIsASecondaryCaptionReadableWhenChosen) {
    auto sheet = present();
    load(*sheet, listed());
    // One chosen row between two plain ones puts both looks into a single picture.
    select(*sheet, 1);
    QListWidget& rows = list(*sheet);
    const QImage picture = test_support::render(*sheet);
    const QColor onList = ManagerTheme::raised();
    // The tint is laid over the list's background to get the colour that is really behind the
    // chosen row's text.
    const QColor onChosen = over(ManagerTheme::listHighlight(), onList);
    // The colour expected for a row's second line, and the background it is blended with before
    // the comparison.
    struct Row {
        int row;
        QColor colour;
        QColor below;
    };
    for (const Row& row : {Row{0, ManagerTheme::secondaryText(), onList},
                           Row{1, ManagerTheme::listHighlightSecondaryText(), onChosen},
                           Row{2, ManagerTheme::secondaryText(), onList}}) {
        QWidget* widget = rows.itemWidget(rows.item(row.row));
        auto* name = child<QLabel>(*widget, "restoreRowName");
        auto* line = child<QLabel>(*widget, "restoreRowLine");
        ASSERT_NE(name, nullptr);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(name->font().weight(), QFont::DemiBold) << row.row;
        EXPECT_EQ(line->font().pixelSize(), ManagerTheme::font(ManagerTheme::TextStyle::caption).pixelSize());
        // The second line starts less than 8 pixels below the bottom of the name, and the next
        // check puts it below the name's top, so the two read as one entry.
        EXPECT_LT(line->y(), name->y() + name->height() + 8) << row.row;
        EXPECT_GT(line->y(), name->y()) << row.row;
        // The edges of letters are blended with the background. On this dark list the brightest
        // pixel is the one nearest to the full text colour, so it stands for the colour of the
        // line. The label's rectangle is mapped to the sheet because the picture shows the whole
        // sheet.
        const QColor drawn = brightest(picture, QRect(line->mapTo(sheet.data(), QPoint(0, 0)), line->size()));
        // Thin strokes may not reach the full colour even at their brightest, so a distance of up
        // to 24 is accepted.
        EXPECT_LE(distance(drawn, over(row.colour, row.below)), 24)
            << row.row << ": " << drawn.name().toStdString() << " for "
            << over(row.colour, row.below).name().toStdString();
    }
    sheet->reject();
}

// Takes the restore through cancelling, a running audio host, success, a refusal and a disk error.
// Once the run has been started its end clears the list, whatever the outcome; a cancelled or
// host-blocked attempt leaves it alone.
TEST_F(RestoreSheet, ConfirmsThenRestoresAndAlwaysClearsTheList) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        const bool en = lang == "en";
        auto sheet = present();
        load(*sheet, listed());
        select(*sheet, 1);
        // listed() builds equal values at each call, so this copy has the same id and token as the
        // backup that the sheet got through JSON.
        const OrganizerBackup chosen = listed()[1];

        ASSERT_TRUE(click(*sheet, "restoreButton"));
        ASSERT_TRUE(sheet->confirmation());
        // The sheet keeps the backup in question besides the box that asks about it, so the test
        // can check that the question concerns the chosen row.
        EXPECT_EQ(sheet->confirmation()->id, chosen.id);
        ManagerAlert* box = sheet->confirmationBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), en ? "Restore this backup?" : "Restaurar este backup?");
        EXPECT_EQ(box->informativeText().toStdString(),
                  en ? "The AU will be restored to " + chosen.destination +
                           ". macOS will ask for administrator authorization."
                     : "O AU será restaurado em " + chosen.destination +
                           ". O macOS pedirá autorização de administrador.");
        saveSheet(*box, "restore-confirmation", lang);
        // Cancelling keeps the list and the selection.
        const auto runsBefore = harness.runner->commands().size();
        ASSERT_TRUE(click(*box, "restoreCancelButton"));
        // Cancelling drops the pending backup along with the box, so a later confirmation starts
        // from the selection again.
        EXPECT_FALSE(sheet->confirmation());
        EXPECT_EQ(harness.runner->commands().size(), runsBefore);
        EXPECT_EQ(list(*sheet).count(), 3);
        EXPECT_EQ(harness.model->restoreState().selection, chosen.id);

        // An audio host running: named, nothing runs, the list stays.
        harness.setHosts({{"com.apple.logic10", "Logic Pro"}});
        ASSERT_TRUE(click(*sheet, "restoreButton"));
        // Hosts are looked for at this click; the box had opened without complaint.
        ASSERT_TRUE(click(*sheet->confirmationBox(), "restoreConfirmButton"));
        EXPECT_EQ(shown(*sheet, "restoreMessage"),
                  en ? "Quit the audio applications: Logic Pro." : "Feche os aplicativos de áudio: Logic Pro.");
        EXPECT_EQ(list(*sheet).count(), 3);
        // Still the count from before the cancelled attempt, so neither that one nor this has
        // reached the runner.
        EXPECT_EQ(harness.runner->commands().size(), runsBefore);
        harness.setHosts({});

        harness.runner->script({ScriptedAdministratorRunner::output(
            "AU restaurado. A cópia anterior do destino também foi guardada em backup.")});
        // Held so that the waiting message can be read before the outcome takes its place.
        harness.runner->hold();
        ASSERT_TRUE(click(*sheet, "restoreButton"));
        ASSERT_TRUE(click(*sheet->confirmationBox(), "restoreConfirmButton"));
        ASSERT_TRUE(waitUntil([&] { return harness.runner->waiting() == 1; }));
        EXPECT_EQ(shown(*sheet, "restoreMessage"),
                  en ? "Waiting for macOS authorization…" : "Aguardando autorização do macOS…");
        saveSheet(*sheet, "restore-restoring", lang);
        harness.runner->release();
        ASSERT_TRUE(settled());
        // The id says which backup to restore, and the token is the one that came with it in the
        // list. Both are quoted as separate arguments.
        EXPECT_TRUE(endsWith(harness.runner->commands().back().shellLine,
                             "'restore' '" + chosen.id + "' '" + chosen.token + "'"));
        EXPECT_EQ(shown(*sheet, "restoreMessage"),
                  en ? "AU restored. The previous copy at the destination was also backed up."
                     : "AU restaurado. A cópia anterior do destino também foi guardada em backup.");
        // What was listed no longer describes the disk after a restore, so the sheet returns to
        // its first state and the user has to look the backups up again.
        EXPECT_FALSE(visible(*sheet, "restoreList"));
        EXPECT_TRUE(visible(*sheet, "restoreNotListed"));
        EXPECT_EQ(child<QPushButton>(*sheet, "restoreLoadButton")->text().toStdString(),
                  en ? "Look up backups…" : "Consultar backups…");
        saveSheet(*sheet, "restore-done", lang);

        // A refused restore clears the list as well.
        load(*sheet, listed());
        select(*sheet, 2);
        harness.runner->script({ScriptedAdministratorRunner::failure(
            1, "O destino ou backup mudou. Confira a lista novamente.")});
        ASSERT_TRUE(click(*sheet, "restoreButton"));
        ASSERT_TRUE(click(*sheet->confirmationBox(), "restoreConfirmButton"));
        ASSERT_TRUE(settled());
        // The model holds no list at all, which is different from holding an empty one: the sheet
        // falls back to the line for a missing lookup.
        EXPECT_FALSE(harness.model->restoreState().backups);
        EXPECT_EQ(shown(*sheet, "restoreMessage"),
                  en ? "The destination or backup changed. Check the list again."
                     : "O destino ou backup mudou. Confira a lista novamente.");

        // A restore stopped by the disk, named with the system's detail: the
        // longest outcome the sheet shows wraps inside it.
        load(*sheet, listed());
        // The list was loaded again just above because the refused restore had cleared it; without
        // that there would be no row to click.
        select(*sheet, 2);
        harness.runner->script({ScriptedAdministratorRunner::failure(
            1, "Não foi possível restaurar Orvanta Strenk Volmira AU.app. /Library/Audio/Plug-Ins/Components/"
               ".ov-restore-2E972183-7810-4B85-988B-AA4FF3975C76: Input/output error.")});
        ASSERT_TRUE(click(*sheet, "restoreButton"));
        ASSERT_TRUE(click(*sheet->confirmationBox(), "restoreConfirmButton"));
        ASSERT_TRUE(settled());
        // Only the opening words are translated. The bundle name, the path and the system's error
        // are the same in both languages.
        EXPECT_EQ(shown(*sheet, "restoreMessage"),
                  std::string(en ? "Could not restore" : "Não foi possível restaurar") +
                      " Orvanta Strenk Volmira AU.app. /Library/Audio/Plug-Ins/Components/"
                      ".ov-restore-2E972183-7810-4B85-988B-AA4FF3975C76: Input/output error.");
        saveSheet(*sheet, "restore-failed", lang);
        sheet->reject();
    }
}

// A missing signature is enough to turn the listing off, so not even the authorization for the
// lookup is asked for.
TEST_F(RestoreSheet, NotReadyCannotList) {
    harness.facts.signature = false;
    auto sheet = present();
    test_support::processEvents();
    EXPECT_FALSE(enabled(*sheet, "restoreLoadButton"));
    // The helper succeeds on a disabled button too, since it reports that the click was sent; what
    // counts is that no command follows.
    ASSERT_TRUE(click(*sheet, "restoreLoadButton"));
    // The fixture is new for this test and nothing has run in it, so the record can be compared
    // with empty.
    EXPECT_TRUE(harness.runner->commands().empty());
    sheet->reject();
}

}  // namespace
