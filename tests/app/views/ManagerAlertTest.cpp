/*
 * Checks the alert panel: how its message wraps around a path, where title and buttons sit, and
 * which button a key or closing the panel stands for. Most tests build an Alert, which shows a
 * parent window, opens the panel on it and lets events run, so that geometry can be read
 * afterwards. For wrapping, shownLines lays the message out a second time with the label's own
 * font and width, and the tests judge the resulting lines.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <string>
#include <vector>

#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerAlert.h"
#include "app/views/ManagerTheme.h"
#include "support/screens/ScreenTest.h"

namespace {

using test_support::child;

// The message's lines as the label lays them out, with the invisible marks
// taken out and no-break spaces shown as spaces.
std::vector<QString> shownLines(const ManagerAlert& alert) {
    // Font and width are taken from the label, so the alert has to be open and laid out before
    // this is called; otherwise the lines would be broken for another width.
    auto* label = child<QLabel>(alert, "alertMessage");
    QTextLayout layout(alert.shownMessage(), label->font());
    QTextOption option;
    // Wraps at permitted places only and never in the middle of a word, so a break inside a path
    // shows that the message itself allows one there.
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QString> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's start and length are read, since it decides
        // how much text the line takes. Once the text is used up, createLine returns an invalid
        // line and the loop ends.
        line.setLineWidth(label->contentsRect().width());
        QString text = alert.shownMessage().mid(line.textStart(), line.textLength());
        // U+2060 forbids a break, U+200B permits one, and U+00A0 is a space that does not break.
        // They are removed only after the line is cut out, because the layout's positions count
        // them.
        text.remove(QChar(0x2060)).remove(QChar(0x200B)).replace(QChar(0x00A0), u' ');
        lines.push_back(text.trimmed());
    }
    layout.endLayout();
    return lines;
}

struct Alert {
    // Parent of the alert and therefore its owner: the panel is deleted along with the window, and
    // the raw pointers below are not to be deleted.
    QWidget window;
    ManagerAlert* alert = nullptr;
    QPushButton* go = nullptr;
    QPushButton* cancel = nullptr;

    explicit Alert(const QString& message, const QStringList& keepWhole = {}) {
        ManagerTheme::apply(window);
        window.resize(800, 680);
        window.show();
        alert = new ManagerAlert(&window);
        alert->setText(QStringLiteral("Restaurar este backup?"));
        alert->setInformativeText(message, keepWhole);
        go = alert->addButton(QStringLiteral("Restaurar backup"), ManagerAlert::Role::action);
        cancel = alert->addButton(QStringLiteral("Cancelar"), ManagerAlert::Role::cancel);
        alert->setDefaultButton(go);
        alert->setEscapeButton(cancel);
        alert->open();
        // open() returns without waiting for an answer. Running the events here lets the panel be
        // shown and laid out before a test reads positions or sends keys.
        test_support::processEvents();
    }
};

// One place a path is told: kept whole on one line when any line can hold
// it, else broken only after one of its "/", never leaving a "/" alone.
TEST(Alert, APathStaysOnOneLineWhereItFitsAndOtherwiseBreaksAfterASlash) {
    struct Row {
        std::string what;
        QString path;
        bool whole;
    };
    // Its first component alone is most of a line.
    QString deep = QStringLiteral("/Orvanta Plug-ins Archive Disk For Older Sessions And Projects Kept");
    // With the first component, these eight folders and the application name, the path comes to
    // 359 characters, so it has to be spread over several lines.
    for (int i = 0; i < 8; ++i) deep += QStringLiteral("/Orvanta Strenk Delay AU folder %1").arg(i);
    const std::vector<Row> rows = {
        {"short", QStringLiteral("/Applications/Orvanta Strenk Gate AU.app"), true},
        {"usual", QStringLiteral("/Applications/Orvanta/Audio Units/Orvanta Strenk Noise Reduction AU.app"), true},
        {"longer than a line", deep + QStringLiteral("/Orvanta Strenk Delay AU.app"), false},
    };
    for (const Row& row : rows) {
        const QString message = QStringLiteral("O AU será restaurado em ") + row.path +
                                QStringLiteral(". O macOS pedirá autorização de administrador.");
        Alert t(message, {row.path});
        // The caller gets its text back unchanged; the invisible marks belong to the shown message
        // alone.
        EXPECT_EQ(t.alert->informativeText(), message) << row.what;
        const std::vector<QString> lines = shownLines(*t.alert);
        QString joined;
        for (const QString& line : lines) joined += line;
        // Nothing is lost on the way, and every line fits the label.
        QString plain = message;
        // Lines are trimmed, so the spaces where they wrap are gone from the joined text. Dropping
        // all spaces on both sides leaves a comparison of every other character in its order.
        plain.remove(u' ');
        QString shown = joined;
        shown.remove(u' ');
        EXPECT_EQ(shown, plain) << row.what;
        if (row.whole) {
            bool found = false;
            for (const QString& line : lines) found = found || line.contains(row.path);
            EXPECT_TRUE(found) << row.what;
        } else {
            EXPECT_GT(lines.size(), 3u) << row.what;
            // Each line is judged together with the next, so the last one has no turn of its own.
            // A break counts as inside the path when the last eight characters of the line and the
            // first eight of the next both occur in it. A line ending in "restaurado em" gives
            // "urado em", which the path does not contain, so that break is skipped.
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                const QString& line = lines[i];
                // No "/" stands apart from the component it begins.
                EXPECT_FALSE(line.endsWith(QStringLiteral(" /")) || line == QStringLiteral("/"))
                    << row.what << " line " << line.toStdString();
                // A line that ends inside the path ends with a "/" that has
                // its component before it.
                if (!row.path.contains(lines[i + 1].left(8)) || !row.path.contains(line.right(8))) continue;
                EXPECT_TRUE(line.endsWith(u'/')) << row.what << " line " << line.toStdString();
            }
        }
        EXPECT_LE(t.alert->width(), ManagerAlert::widestText + 2 * ManagerAlert::margin) << row.what;
        // The panel also has to stay inside its parent: 800 wide less 24 on either side leaves
        // 752.
        EXPECT_LE(t.alert->width(), 800 - 2 * 24) << row.what;
    }
}

TEST(Alert, BoldTitleNoIconEvenMarginsAndTheActionAtTheTrailingEdge) {
    Alert t(QStringLiteral("Orvanta Bundle\nKestrune, Mordane, Tessmorn"));
    ManagerAlert& alert = *t.alert;
    auto* title = child<QLabel>(alert, "alertTitle");
    EXPECT_EQ(title->text(), "Restaurar este backup?");
    EXPECT_EQ(alert.windowTitle(), "Restaurar este backup?");
    EXPECT_GE(title->font().weight(), QFont::Bold);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QLabel>(alert, "alertMessage")->textFormat(), Qt::PlainText);
    for (QLabel* label : alert.findChildren<QLabel*>()) EXPECT_TRUE(label->pixmap().isNull());
    EXPECT_EQ(alert.windowModality(), Qt::WindowModal);

    // The same margin on every side.
    const int m = ManagerAlert::margin;
    EXPECT_EQ(title->geometry().left(), m);
    EXPECT_EQ(title->geometry().top(), m);
    // QRect::right() is the last column inside the rectangle, left + width - 1, so the free space
    // after it is the panel's width - 1 - right. In a panel 400 wide, a button whose right is 379
    // leaves 20.
    EXPECT_EQ(alert.width() - 1 - t.go->geometry().right(), m);
    EXPECT_EQ(alert.height() - 1 - t.go->geometry().bottom(), m);
    EXPECT_EQ(alert.width() - 1 - title->geometry().right(), m);
    // Cancel before the action, the action prominent and default.
    EXPECT_LT(t.cancel->geometry().right(), t.go->geometry().left());
    EXPECT_EQ(alert.defaultButton(), t.go);
    EXPECT_TRUE(t.go->isDefault());
    EXPECT_TRUE(ManagerActionButtonStyle::isProminent(*t.go));
    EXPECT_FALSE(ManagerActionButtonStyle::isProminent(*t.cancel));
    test_support::saveScreenshot(alert, "alert", "pt-BR");
}

TEST(Alert, EscapePressesCancelReturnPressesTheDefaultAndEitherCloses) {
    struct Row {
        const char* what;
        int key;
        bool cancelled;
    };
    for (const Row& row : {Row{"escape", Qt::Key_Escape, true}, Row{"return", Qt::Key_Return, false}}) {
        Alert t(QStringLiteral("Mensagem"));
        // Both spies have to be connected before the key is sent, or they would miss the signals.
        // A count of exactly one for finished also shows that the panel does not close twice.
        QSignalSpy finished(t.alert, &QDialog::finished);
        QSignalSpy cancelled(t.cancel, &QPushButton::clicked);
        QTest::keyClick(t.alert, static_cast<Qt::Key>(row.key));
        test_support::processEvents();
        EXPECT_EQ(finished.count(), 1) << row.what;
        EXPECT_FALSE(t.alert->isVisible()) << row.what;
        EXPECT_EQ(t.alert->clickedButton(), row.cancelled ? t.cancel : t.go) << row.what;
        // Escape has to go through a real click of the cancel button, so handlers connected to
        // that button run as they do for the mouse.
        EXPECT_EQ(cancelled.count(), row.cancelled ? 1 : 0) << row.what;
    }
    // Closing the panel is cancelling.
    Alert t(QStringLiteral("Mensagem"));
    // No button is pressed here, yet clickedButton() has to name cancel, so a caller needs no
    // separate case for a closed panel.
    t.alert->close();
    test_support::processEvents();
    EXPECT_EQ(t.alert->clickedButton(), t.cancel);
}

// A destructive action keeps its red label and leaves the default to
// whoever the caller names.
TEST(Alert, ADestructiveActionIsRedAndNotProminent) {
    QWidget window;
    ManagerTheme::apply(window);
    window.show();
    auto* alert = new ManagerAlert(&window);
    alert->setText(QStringLiteral("Desinstalar Orvanta KESTRUNE?"));
    QPushButton* go = alert->addButton(QStringLiteral("Desinstalar AU, VST3"), ManagerAlert::Role::destructive);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancelar"), ManagerAlert::Role::cancel);
    // Cancel answers Return here but does not become prominent, unlike the default action in the
    // layout test. The default role and the prominent look are therefore separate things.
    alert->setDefaultButton(cancel);
    EXPECT_TRUE(ManagerActionButtonStyle::isDestructive(*go));
    EXPECT_FALSE(ManagerActionButtonStyle::isProminent(*go));
    EXPECT_FALSE(ManagerActionButtonStyle::isProminent(*cancel));
    EXPECT_TRUE(cancel->isDefault());
    alert->open();
    test_support::processEvents();
    // A width below the size hint would cut off the label, which is longer than the one on the
    // cancel button.
    EXPECT_GE(go->width(), go->sizeHint().width());
    EXPECT_LT(cancel->geometry().right(), go->geometry().left());
}

}  // namespace
