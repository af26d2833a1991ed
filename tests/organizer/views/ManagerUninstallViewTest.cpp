/*
 * Follows the uninstall sheet from the control that opens it to the command it runs and the
 * outcome it shows. The control builds a sheet for each opening, while the product and format
 * choices live in the model, which the harness keeps across sheets. A click on the action tests
 * readiness and opens a confirmation; confirming tests readiness again and hands the product and
 * the formats to the scripted runner. Passes that need a new control set controls_ to null after
 * choosing the language or the facts they share, and the next controls() call builds it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <vector>

#include "SheetHarness.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerAlert.h"
#include "organizer/views/ManagerInstallationControls.h"
#include "organizer/views/ManagerUninstallView.h"
#include "window/views/ManagerToolsPopover.h"

namespace {

using namespace organizer_test;
using test_support::child;
using test_support::click;
using test_support::waitUntil;

class UninstallSheet : public SheetTest {
protected:
    // The tools popover's control inside the window, and its sheet once
    // opened.
    ManagerInstallationControls& controls() {
        // Built on first use, so a test can choose the language before the control exists. The
        // window is its parent and deletes it; setting the pointer to null just makes the next
        // call build another one and leaves the old one to the window.
        if (controls_ == nullptr) {
            controls_ = new ManagerInstallationControls(*harness.model, *language, window.get());
            controls_->move(20, 20);
            controls_->show();
        }
        return *controls_;
    }
    // Uses EXPECT because ASSERT can stand only in functions that return void. The reference is
    // good until that sheet is closed, so a test that reopens has to take the new one.
    ManagerUninstallView& open() {
        EXPECT_TRUE(click(controls(), "uninstallPluginsButton"));
        EXPECT_TRUE(controls().presented());
        return *controls().sheet();
    }
    QCheckBox& format(ManagerUninstallView& sheet, const char* name) {
        // The check boxes are named by their format, so "AU" finds formatAU.
        return *child<QCheckBox>(sheet, QStringLiteral("format") + QString::fromLatin1(name));
    }

    // Not owned: the window deletes the control as its child.
    ManagerInstallationControls* controls_ = nullptr;
};

TEST_F(UninstallSheet, OpensFreshFromTheControlAndEnablesTheActionOnlyWithAFormat) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        // Drops the control of the previous language, so that the button's text is made for the
        // current one.
        controls_ = nullptr;
        const bool en = lang == "en";
        EXPECT_EQ(child<QPushButton>(controls(), "uninstallPluginsButton")->text().toStdString(),
                  en ? "Uninstall plug-ins…" : "Desinstalar plugins…");
        ManagerUninstallView& sheet = open();
        EXPECT_EQ(sheet.width(), 600);
        EXPECT_TRUE(sheet.isModal());
        // The parent is the window and not the control, so the sheet covers the whole window and
        // does not depend on where the control sits.
        EXPECT_EQ(sheet.parentWidget(), window.get());
        EXPECT_EQ(shown(sheet, "uninstallTitle"), en ? "Uninstall plug-ins" : "Desinstalar plugins");
        auto* picker = child<QComboBox>(sheet, "productPicker");
        // Thirteen entries have the indexes 0 to 12: the entry for everything comes chosen, and
        // Orvanta KESTRUNE is the last.
        ASSERT_EQ(picker->count(), 13);
        EXPECT_EQ(picker->currentText().toStdString(), en ? "All plug-ins" : "Todos os plugins");
        EXPECT_EQ(picker->itemText(12).toStdString(), "Orvanta KESTRUNE");
        for (const char* name : {"AU", "VST3", "AAX"}) EXPECT_TRUE(format(sheet, name).isChecked()) << name;
        EXPECT_EQ(shown(sheet, "uninstallStatus"),
                  en ? "Quit Pro Tools, Logic, Cubase and other audio applications before continuing."
                     : "Feche Pro Tools, Logic, Cubase e outros aplicativos de áudio antes de continuar.");
        EXPECT_FALSE(visible(sheet, "uninstallNotReady"));
        auto* uninstall = child<QPushButton>(sheet, "uninstallButton");
        EXPECT_TRUE(ManagerActionButtonStyle::isDestructive(*uninstall));
        EXPECT_TRUE(uninstall->isEnabled());
        saveSheet(sheet, "uninstall-idle", lang);

        // Every switch off: nothing to remove.
        for (const char* name : {"AU", "VST3", "AAX"}) QTest::mouseClick(&format(sheet, name), Qt::LeftButton);
        EXPECT_FALSE(uninstall->isEnabled());
        // A single format is enough to bring the action back.
        QTest::mouseClick(&format(sheet, "VST3"), Qt::LeftButton);
        EXPECT_TRUE(uninstall->isEnabled());
        // The model follows the check boxes: after three clicks off and one on, just VST3 is left.
        EXPECT_EQ(harness.model->uninstallState().formats, (std::set<std::string>{"VST3"}));

        // Closing and opening again starts afresh.
        ASSERT_TRUE(click(sheet, "uninstallCloseButton"));
        EXPECT_TRUE(waitUntil([&] { return !controls().presented(); }));
        ManagerUninstallView& again = open();
        // The model had kept VST3 alone from the last sheet, so opening has to reset the choice in
        // the model and not merely draw new boxes.
        for (const char* name : {"AU", "VST3", "AAX"}) EXPECT_TRUE(format(again, name).isChecked()) << name;
        again.reject();
    }
}

// Builds the popover as the application nests it, to show that a sheet opened from inside it is
// not tied to it. This case makes its own control and leaves controls_ unused.
TEST_F(UninstallSheet, TheControlSitsUnderTheAdvancedOptionsOfTheToolsPopover) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        // The popover opens below a button of the window, as the tools
        // button opens it, within the screen.
        auto* anchor = new QPushButton(QStringLiteral("Ferramentas…"), window.get());
        anchor->move(20, 20);
        anchor->show();
        test_support::processEvents();
        // A local object that is also the window's child. It is destroyed at the end of the pass,
        // before the window, and takes itself off the window's list of children, so it is not
        // deleted twice.
        ManagerToolsPopover popover(*language, true, window.get());
        ASSERT_NE(popover.advancedOptions(), nullptr);
        // Made without a parent; adding it to the layout hands it to the popover's widgets, which
        // delete it.
        auto* controls = new ManagerInstallationControls(*harness.model, *language);
        popover.advancedOptions()->layout()->addWidget(controls);
        popover.popUp(*anchor);
        // Laid out: the button has its size.
        ASSERT_TRUE(waitUntil([&] { return child(*controls, "uninstallPluginsButton")->height() > 0; }));
        ASSERT_TRUE(click(*controls, "uninstallPluginsButton"));
        ASSERT_TRUE(controls->presented());
        // The sheet belongs to the window behind the popover, which closes.
        EXPECT_EQ(controls->sheet()->parentWidget(), window.get());
        EXPECT_FALSE(popover.isVisible());
        // Closed before the pass ends, because the popover then goes and takes the control that
        // opened the sheet with it.
        controls->sheet()->reject();
    }
}

TEST_F(UninstallSheet, NotReadyShowsTheOrangeLineAndNothingRuns) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        controls_ = nullptr;
        // Set before the sheet opens, so the not-ready state is there from the start. The next
        // test takes it away from a sheet that is already open.
        harness.facts.helperPresent = false;
        ManagerUninstallView& sheet = open();
        EXPECT_TRUE(visible(sheet, "uninstallNotReady"));
        EXPECT_EQ(shown(sheet, "uninstallNotReady"),
                  lang == "en" ? "Available in the commercial version installed in Applications."
                               : "Disponível na versão comercial instalada em Aplicativos.");
        EXPECT_FALSE(enabled(sheet, "uninstallButton"));
        saveSheet(sheet, "uninstall-not-ready", lang);
        // The click is delivered to a disabled button and must have no effect: no confirmation box
        // and no command.
        ASSERT_TRUE(click(sheet, "uninstallButton"));
        EXPECT_EQ(sheet.confirmation(), nullptr);
        EXPECT_TRUE(harness.runner->commands().empty());
        sheet.reject();
    }
}

// Readiness is tested again when the user comes back to the window and at
// each click: a script that went away while the sheet was open turns the
// action off and shows the not-ready line, never a click that does nothing.
TEST_F(UninstallSheet, ReadinessIsCurrentWhenTheUserActs) {
    // One way in which the user acts after the script has gone; what names it in a failure
    // message.
    struct Row {
        const char* what;
        // What the user does once the script has gone.
        std::function<void(ManagerUninstallView&)> act;
    };
    const std::vector<Row> rows = {
        {"comes back to the sheet",
         [](ManagerUninstallView& sheet) {
             // Sent by hand, because a test cannot count on the window system to move the focus.
             // sendEvent() delivers at once, so the event can live on the stack.
             QEvent activate(QEvent::WindowActivate);
             QCoreApplication::sendEvent(&sheet, &activate);
         }},
        {"comes back to the window behind it",
         [this](ManagerUninstallView&) {
             // Goes to the window behind, so the sheet has to notice activation of its parent as
             // well as its own.
             QEvent activate(QEvent::WindowActivate);
             QCoreApplication::sendEvent(window.get(), &activate);
         }},
        {"clicks Desinstalar…",
         [](ManagerUninstallView& sheet) {
             // The button still looks live here, since nothing has tested readiness after the
             // change; the click itself has to do it. A failed ASSERT ends only this lambda.
             ASSERT_TRUE(click(sheet, "uninstallButton"));
             EXPECT_EQ(sheet.confirmation(), nullptr);
         }},
    };
    for (const Row& row : rows) {
        controls_ = nullptr;
        // Ready again before the sheet opens, so each row starts from a live action and shows the
        // change to not ready.
        harness.facts.helperPresent = true;
        ManagerUninstallView& sheet = open();
        ASSERT_TRUE(enabled(sheet, "uninstallButton")) << row.what;
        ASSERT_FALSE(visible(sheet, "uninstallNotReady")) << row.what;

        // Taken away while the sheet is open. The sheet is expected to find out through what the
        // user does next.
        harness.facts.helperPresent = false;
        row.act(sheet);
        test_support::processEvents();
        EXPECT_TRUE(visible(sheet, "uninstallNotReady")) << row.what;
        EXPECT_FALSE(enabled(sheet, "uninstallButton")) << row.what;
        EXPECT_TRUE(harness.runner->commands().empty()) << row.what;

        // The script is back: the next time the user comes back, so is the
        // action.
        harness.facts.helperPresent = true;
        QEvent activate(QEvent::WindowActivate);
        // Activation works both ways: it turns the action off when the script is missing and on
        // again when it has returned, without reopening the sheet.
        QCoreApplication::sendEvent(&sheet, &activate);
        test_support::processEvents();
        EXPECT_FALSE(visible(sheet, "uninstallNotReady")) << row.what;
        EXPECT_TRUE(enabled(sheet, "uninstallButton")) << row.what;
        sheet.reject();
        // Lets the closing finish before the next row builds its own control and sheet.
        test_support::processEvents();
    }

    // Gone while the confirmation was open: confirming runs nothing and
    // shows the line.
    controls_ = nullptr;
    // The loop left helperPresent true, so this sheet opens ready and the confirmation can be
    // reached.
    ManagerUninstallView& sheet = open();
    ASSERT_TRUE(click(sheet, "uninstallButton"));
    ASSERT_NE(sheet.confirmation(), nullptr);
    harness.facts.helperPresent = false;
    // Readiness held when the box opened and fails now, so a test made only at the first click
    // would have let the command run.
    ASSERT_TRUE(click(*sheet.confirmation(), "uninstallConfirmButton"));
    test_support::processEvents();
    EXPECT_TRUE(harness.runner->commands().empty());
    EXPECT_TRUE(visible(sheet, "uninstallNotReady"));
    EXPECT_FALSE(enabled(sheet, "uninstallButton"));
    sheet.reject();
}

// Carries one product and two formats from the choice to the command line, then shows the three
// kinds of ending: success, a failure with text, and a cancelled authorization.
TEST_F(UninstallSheet, ConfirmsThenRunsWhileTheWindowKeepsPainting) {
    for (const std::string& lang : test_support::languages) {
        useLanguage(lang);
        controls_ = nullptr;
        const bool en = lang == "en";
        ManagerUninstallView& sheet = open();
        auto* picker = child<QComboBox>(sheet, "productPicker");
        picker->setCurrentIndex(12);
        // QComboBox emits activated() for a choice made by the user and not for setCurrentIndex(),
        // so the test emits it to stand in for the user's choice.
        emit picker->activated(12);
        // AAX goes off, which leaves AU and VST3 for the button's text and for the command.
        QTest::mouseClick(&format(sheet, "AAX"), Qt::LeftButton);
        ASSERT_TRUE(click(sheet, "uninstallButton"));
        ManagerAlert* box = sheet.confirmation();
        ASSERT_NE(box, nullptr);
        // The question names the chosen product, so the user sees what is about to be removed.
        EXPECT_EQ(box->text().toStdString(), en ? "Uninstall Orvanta KESTRUNE?" : "Desinstalar Orvanta KESTRUNE?");
        EXPECT_EQ(box->informativeText().toStdString(),
                  en ? "macOS will ask for administrator authorization. This removes only the selected formats from "
                       "this Mac."
                     : "O macOS pedirá autorização de administrador. Isso remove somente os formatos selecionados "
                       "deste Mac.");
        auto* go = child<QPushButton>(*box, "uninstallConfirmButton");
        // The confirm button repeats the formats still checked, joined with a comma and a space.
        EXPECT_EQ(go->text().toStdString(), en ? "Uninstall AU, VST3" : "Desinstalar AU, VST3");
        EXPECT_TRUE(ManagerActionButtonStyle::isDestructive(*go));
        saveSheet(*box, "uninstall-confirmation", lang);

        // Cancelling runs nothing.
        const auto runsBefore = harness.runner->commands().size();
        ASSERT_TRUE(click(*box, "uninstallCancelButton"));
        EXPECT_EQ(harness.runner->commands().size(), runsBefore);

        // Three lines of output: two removals and the closing line. The English pass expects each
        // to be translated by itself, with the paths unchanged.
        harness.runner->script({ScriptedAdministratorRunner::output(
            "Removido: /Applications/Orvanta KESTRUNE AU.app\nRemovido: /Library/Audio/Plug-Ins/VST3/Orvanta "
            "KESTRUNE.vst3\nDesinstalação concluída. Reabra sua DAW para atualizar a lista.")});
        // The run waits at the authorization until release(), which gives the test time to look at
        // the busy sheet.
        harness.runner->hold();
        ASSERT_TRUE(click(sheet, "uninstallButton"));
        ASSERT_TRUE(click(*sheet.confirmation(), "uninstallConfirmButton"));
        ASSERT_TRUE(waitUntil([&] { return harness.runner->waiting() == 1; }));

        // Busy: nothing can change, the sheet stays, and it keeps painting.
        EXPECT_EQ(shown(sheet, "uninstallStatus"),
                  en ? "Waiting for macOS authorization…" : "Aguardando autorização do macOS…");
        for (const char* name : {"productPicker", "formatAU", "formatVST3", "formatAAX", "uninstallCloseButton",
                                 "uninstallButton"})
            EXPECT_FALSE(enabled(sheet, name)) << name;
        QTest::keyClick(&sheet, Qt::Key_Escape);
        // Escape and closing the window reach the sheet by different events; either would take it
        // away in the middle of a run if it were not refused.
        sheet.close();
        EXPECT_TRUE(sheet.isVisible());
        PaintCounter counter(sheet);
        EXPECT_TRUE(repaints(sheet, counter));
        saveSheet(sheet, "uninstall-busy", lang);

        harness.runner->release();
        // The run ends after release(), so the model is awaited first and the events are processed
        // next, to bring the status line up to date.
        ASSERT_TRUE(harness.uninstallIdle());
        test_support::processEvents();
        // The command gets the product's lower-case id, not its display name, and the formats in
        // one argument joined by a comma without a space, unlike the button's text.
        EXPECT_TRUE(endsWith(harness.runner->commands().back().shellLine, "'kestrune' 'AU,VST3'"));
        EXPECT_EQ(shown(sheet, "uninstallStatus"),
                  en ? "Removed: /Applications/Orvanta KESTRUNE AU.app\nRemoved: /Library/Audio/Plug-Ins/VST3/"
                       "Orvanta KESTRUNE.vst3\nUninstall complete. Reopen your DAW to refresh its list."
                     : "Removido: /Applications/Orvanta KESTRUNE AU.app\nRemovido: /Library/Audio/Plug-Ins/VST3/"
                       "Orvanta KESTRUNE.vst3\nDesinstalação concluída. Reabra sua DAW para atualizar a lista.");
        EXPECT_TRUE(enabled(sheet, "uninstallButton"));
        saveSheet(sheet, "uninstall-done", lang);

        // A failure, cut and after its opening.
        std::string message;
        while (message.size() < 1300) message += "codesign: falha ";
        // The message repeats 16 characters until it has at least 1300, which takes 82 rounds and
        // gives 1312, so it is longer than the sheet will show.
        harness.runner->script({ScriptedAdministratorRunner::failure(1, message)});
        ASSERT_TRUE(click(sheet, "uninstallButton"));
        ASSERT_TRUE(click(*sheet.confirmation(), "uninstallConfirmButton"));
        ASSERT_TRUE(harness.uninstallIdle());
        test_support::processEvents();
        // The first 1200 characters are kept and 112 are cut. The translated opening is added
        // outside that limit, and the text itself stays as the command gave it.
        EXPECT_EQ(shown(sheet, "uninstallStatus"),
                  (en ? "Could not finish. " : "Não foi possível concluir. ") + message.substr(0, 1200));
        saveSheet(sheet, "uninstall-failed", lang);

        // The code macOS scripting uses when the user cancels. No text comes with it, so the sheet
        // has to choose its line by the code alone and must not show it as a failure.
        harness.runner->script({ScriptedAdministratorRunner::failure(-128, std::nullopt)});
        ASSERT_TRUE(click(sheet, "uninstallButton"));
        ASSERT_TRUE(click(*sheet.confirmation(), "uninstallConfirmButton"));
        ASSERT_TRUE(harness.uninstallIdle());
        test_support::processEvents();
        EXPECT_EQ(shown(sheet, "uninstallStatus"), en ? "Authorization cancelled." : "Autorização cancelada.");
        EXPECT_TRUE(enabled(sheet, "productPicker"));
        // The choice survives the three runs, so the user can try again without picking the
        // product anew.
        EXPECT_EQ(child<QComboBox>(sheet, "productPicker")->currentIndex(), 12);
        // The same key that was refused during the run closes the sheet now that nothing is
        // running.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !controls().presented(); }));
    }
}

}  // namespace
