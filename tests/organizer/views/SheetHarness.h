#pragma once
#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>

#include "../OrganizerModelHarness.h"
#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerTheme.h"
#include "support/TempRoot.h"
#include "support/screens/ScreenTest.h"

namespace organizer_test {

// Counts the paint events a widget receives: a window whose event loop is
// blocked receives none.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints() const { return paints_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints_;
        return false;
    }

private:
    int paints_ = 0;
};

// A window to put sheets over, a scripted organizer model and the language
// model of one interface language.
class SheetTest : public ::testing::Test {
protected:
    void SetUp() override { useLanguage("pt-BR"); }

    void useLanguage(const std::string& language) {
        this->language = test_support::languageModel(root.at("/defaults-" + language + ".ini"), language);
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("window"));
        ManagerTheme::apply(*window);
        window->resize(900, 720);
        window->show();
    }

    // The text a label shows.
    static std::string shown(QWidget& root, const char* objectName) {
        auto* label = test_support::child<QLabel>(root, QString::fromLatin1(objectName));
        EXPECT_NE(label, nullptr) << objectName;
        return label != nullptr ? label->text().toStdString() : std::string();
    }
    static bool visible(QWidget& root, const char* objectName) {
        auto* widget = test_support::child(root, QString::fromLatin1(objectName));
        EXPECT_NE(widget, nullptr) << objectName;
        return widget != nullptr && widget->isVisible();
    }
    static bool enabled(QWidget& root, const char* objectName) {
        auto* widget = test_support::child(root, QString::fromLatin1(objectName));
        EXPECT_NE(widget, nullptr) << objectName;
        return widget != nullptr && widget->isEnabled();
    }

    // Saves the picture of a sheet or of an alert over it, and expects it
    // to show everything and fit inside the window at its smallest size.
    static void saveSheet(QWidget& sheet, const std::string& name, const std::string& language) {
        test_support::saveScreenshot(sheet, name, language);
        test_support::expectFitsTheSmallestWindow(sheet, name + " in " + language);
    }

    // The window keeps painting: a repaint asked for now arrives.
    static bool repaints(QWidget& widget, PaintCounter& counter) {
        const int before = counter.paints();
        widget.update();
        return test_support::waitUntil([&] { return counter.paints() > before; }, std::chrono::seconds(10));
    }

    test_support::TempRoot root;
    Harness harness;
    std::unique_ptr<ManagerLanguageModel> language;
    std::unique_ptr<QWidget> window;
};

}  // namespace organizer_test
