/*
 * Drives widgets as a user would, photographs them and reports layout mistakes as text. Pending
 * events are processed before geometry or pixels are read, because Qt applies layout changes
 * through posted events. layoutFaults() collects its findings without failing the test;
 * saveAtBothSizes() and expectFitsTheSmallestWindow() turn them into test failures. Pictures land
 * in one folder, named after the screen and the language.
 */
#include "support/screens/ScreenTest.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <sstream>
#include <utility>

#include "app/ManagerLanguageModel.h"
#include "platform/Bundle.h"

namespace test_support {

// Searches the descendants of `root` at any depth, but not `root` itself. A missing control is
// recorded as a failure and returns false, so the caller can stop before relying on the click.
bool click(QWidget& root, const QString& objectName) {
    QWidget* target = root.findChild<QWidget*>(objectName);
    if (target == nullptr) {
        ADD_FAILURE() << "no control named " << objectName.toStdString();
        return false;
    }
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    processEvents();
    return true;
}

// Loaded on the first call and kept until the program ends, so the reference stays valid and later
// models skip the loading.
const ManagerLanguage::Translations& bundleTranslations() {
    static const ManagerLanguage::Translations table =
        ManagerLanguage::Translations::load(platform::Bundle(ORVANTA_BUNDLE_DIR));
    return table;
}

// Settings go to the given INI file instead of the user's own preferences. Without `stored`
// nothing is written, so a value already in that file stays in force.
std::unique_ptr<ManagerLanguageModel> languageModel(const std::string& defaultsFile,
                                                    const std::optional<std::string>& stored,
                                                    const std::vector<std::string>& preferred) {
    auto defaults = std::make_unique<QSettings>(QString::fromStdString(defaultsFile), QSettings::IniFormat);
    if (stored) {
        defaults->setValue(QString::fromLatin1(ManagerLanguage::defaultsKey), QString::fromStdString(*stored));
        // Writes the value to the file now instead of leaving it to a later event or the
        // destructor.
        defaults->sync();
    }
    return std::make_unique<ManagerLanguageModel>(std::move(defaults), preferred, bundleTranslations());
}

void clickAt(QWidget& widget, QPoint position) {
    // Through the window, as the platform delivers clicks, so an open popup
    // sees a click outside it.
    QWidget* top = widget.window();
    // A widget has no window handle until its native window is made. Until then the click goes
    // straight to the widget, in the widget's own coordinates.
    if (QWindow* window = top->windowHandle())
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, widget.mapTo(top, position));
    else
        QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, position);
    processEvents();
}

// Delivers what is pending and returns without waiting for later events; results from a worker
// thread need waitUntil().
void processEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QImage render(QWidget& widget) {
    processEvents();
    return widget.grab().toImage();
}

std::string screensFolder() { return ORVANTA_SCREENS_DIR; }

// The name "updates" in "de" gives updates-de.png, and a second call with both the same replaces
// the picture. The path is returned even when saving failed, since the checks only record the
// failure.
std::string saveScreenshot(QWidget& widget, const std::string& name, const std::string& language) {
    QDir().mkpath(QString::fromStdString(screensFolder()));
    const std::string path = screensFolder() + "/" + name + "-" + language + ".png";
    const QImage image = render(widget);
    EXPECT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
    return path;
}

namespace {

// Plain containers and scroll areas are left out, because they are meant to lie under other
// widgets and would be reported as covered.
bool isControl(const QWidget& widget) {
    return qobject_cast<const QAbstractButton*>(&widget) != nullptr ||
           qobject_cast<const QComboBox*>(&widget) != nullptr || qobject_cast<const QLabel*>(&widget) != nullptr ||
           qobject_cast<const QListWidget*>(&widget) != nullptr ||
           qobject_cast<const QProgressBar*>(&widget) != nullptr;
}

// Names a widget for a fault message by class, object name and at most 40 characters of text, as
// in QLabel 'title' "Updates".
std::string describe(const QWidget& widget) {
    std::ostringstream out;
    out << widget.metaObject()->className();
    if (!widget.objectName().isEmpty()) out << " '" << widget.objectName().toStdString() << "'";
    if (auto* label = qobject_cast<const QLabel*>(&widget); label != nullptr && !label->text().isEmpty())
        out << " \"" << label->text().left(40).toStdString() << "\"";
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget); button != nullptr && !button->text().isEmpty())
        out << " \"" << button->text().left(40).toStdString() << "\"";
    return out.str();
}

std::string rectText(const QRect& r) {
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

// The viewport of a scrolling area: it may hide what lies above or below it.
bool scrollsVertically(const QWidget& widget) {
    // A widget without a parent casts to null here and counts as not scrolling.
    auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
    return area != nullptr && area->viewport() == &widget;
}

// A scrolling area that scrolls further than its content reaches, or not as
// far: its range is the content's height (the lowest of the widgets it
// holds, and the margin below them) less the height it shows.
void scrollFaults(QWidget& window, std::vector<std::string>& faults) {
    for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
        QWidget* content = area->widget();
        // Dialogs can be children of the window yet windows of their own; their scroll areas are
        // not this window's concern.
        if (!area->isVisibleTo(&window) || area->window() != &window || content == nullptr) continue;
        int reach = -1;
        // Only direct children, because their geometry is in the content's own coordinates.
        // QRect's bottom() is the last row inside, hence the 1 added.
        for (QWidget* item : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (item->isVisibleTo(content)) reach = std::max(reach, item->geometry().bottom() + 1);
        if (reach < 0) continue;
        if (content->layout() != nullptr) reach += content->layout()->contentsMargins().bottom();
        const int shown = area->viewport()->height();
        // An item ending at 600 with a margin of 20 reaches 620; with 500 shown, the range must be
        // 120. Content that fits must give 0.
        const int expected = std::max(reach - shown, 0);
        const int range = area->verticalScrollBar()->maximum() - area->verticalScrollBar()->minimum();
        if (range != expected)
            faults.push_back(describe(*area) + " scrolls " + std::to_string(range) + " px, its content reaches " +
                             std::to_string(reach) + " and it shows " + std::to_string(shown));
    }
}

}  // namespace

// Checks each visible control three ways: it lies inside its ancestors, it does not overlap
// another, and it is large enough for its content. `window` must be a top-level widget, since
// controls whose window() is another widget are skipped. An empty result means no fault was found.
std::vector<std::string> layoutFaults(QWidget& window) {
    processEvents();
    std::vector<std::string> faults;
    scrollFaults(window, faults);
    // The controls seen so far, with the part of each the window shows.
    std::vector<std::pair<QWidget*, QRect>> shown;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (!isControl(*control) || !control->isVisibleTo(&window) || control->window() != &window) continue;
        // Labels that are part of a drawn control (inside a button) count
        // with their button.
        const QSize size = control->size();
        if (size.isEmpty()) {
            faults.push_back(describe(*control) + " has no room at all");
            continue;
        }
        // Inside every widget it lies in, up to the window.
        QRect area(QPoint(0, 0), size);
        QWidget* at = control;
        bool seen = true;
        while (at != &window) {
            // Moves the area into the parent's coordinates. A control at 10,5 in a panel at 100,50
            // becomes 10,5 and then 110,55, and is in window coordinates when the loop ends.
            area.translate(at->pos());
            QWidget* parent = at->parentWidget();
            const QRect room = parent->rect();
            const bool scrolls = scrollsVertically(*parent);
            const bool fits =
                scrolls ? area.left() >= room.left() && area.right() <= room.right() : room.contains(area);
            if (!fits) {
                faults.push_back(describe(*control) + " at " + rectText(area) + " reaches past " +
                                 describe(*parent) + " " + rectText(room));
                seen = false;
                // One report per control is enough: an area that sticks out here would often stick
                // out of the outer widgets too.
                break;
            }
            if (scrolls) {
                // Above or below the visible part, the user scrolls to it;
                // what is visible must fit what holds the scrolling area.
                const int top = std::max(area.top(), room.top());
                const int bottom = std::min(area.bottom(), room.bottom());
                // In a viewport with rows 0 to 499, a control on rows 520 to 559 gives top 520 and
                // bottom 499, so nothing of it shows. That is no fault, but it takes no part in
                // the overlap check.
                if (top > bottom) {
                    seen = false;
                    break;
                }
                // setTop() and setBottom() move one edge and leave the other, so this cuts the
                // area to the visible part instead of shifting it.
                area.setTop(top);
                area.setBottom(bottom);
            }
            at = parent;
        }
        // No two controls the window shows cover each other, unless one
        // holds the other.
        if (seen) {
            // Comparing with earlier controls only reports a pair once. Both areas are in window
            // coordinates and already cut to what scrolling areas show.
            for (const auto& [other, there] : shown) {
                if (control->isAncestorOf(other) || other->isAncestorOf(control)) continue;
                if (area.intersects(there))
                    faults.push_back(describe(*control) + " at " + rectText(area) + " covers " + describe(*other) +
                                     " at " + rectText(there));
            }
            shown.emplace_back(control, area);
        }
        // Wide enough for what it shows.
        auto* label = qobject_cast<QLabel*>(control);
        // The height of a wrapping label depends on its width, so it is asked for the width it
        // really has. Lists and progress bars are exempt from the size hint check below, as they
        // may rightly be smaller than their hint.
        if (label != nullptr && label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                faults.push_back(describe(*control) + " needs " + std::to_string(needed) + " high, has " +
                                 std::to_string(label->height()));
        } else if (qobject_cast<QListWidget*>(control) == nullptr &&
                   qobject_cast<QProgressBar*>(control) == nullptr) {
            const QSize hint = control->sizeHint();
            if (size.width() < hint.width())
                faults.push_back(describe(*control) + " is " + std::to_string(size.width()) + " wide, needs " +
                                 std::to_string(hint.width()));
            if (size.height() < hint.height())
                faults.push_back(describe(*control) + " is " + std::to_string(size.height()) + " high, needs " +
                                 std::to_string(hint.height()));
        }
    }
    return faults;
}

void saveAtBothSizes(QWidget& window, const std::string& name, const std::string& language) {
    // The usual size comes last, so the window is left at that size.
    for (const QSize& size : {smallestWindowSize, usualWindowSize}) {
        window.resize(size);
        processEvents();
        // The second pass delivers events that handling the first ones posted, such as a layout
        // that changes again after the resize.
        processEvents();
        const bool smallest = size == smallestWindowSize;
        const std::string shown = smallest ? name + "-800x680" : name;
        // Fails when the window refuses the size, for instance because its minimum size is larger.
        EXPECT_EQ(window.size(), size) << shown;
        const std::vector<std::string> faults = layoutFaults(window);
        std::string all;
        for (const std::string& fault : faults) all += "\n  " + fault;
        EXPECT_TRUE(faults.empty()) << shown << " in " << language << ":" << all;
        // Saved even when faults were found, so the picture shows them.
        saveScreenshot(window, shown, language);
    }
}

// Composes the picture from two separate renderings, so the dialog need not be open over the
// window. A dialog larger than the window is recorded as a failure, but the picture is still made.
void saveOver(QWidget& window, QWidget& dialog, const std::string& name, const std::string& language) {
    QImage picture = render(window);
    const QImage box = render(dialog);
    EXPECT_LE(box.width(), picture.width()) << name;
    EXPECT_LE(box.height(), picture.height()) << name;
    {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 110));
        // Centred across, with a third of the spare height above: a box 380 high in a window 680
        // high starts at 100.
        const QPoint corner((picture.width() - box.width()) / 2, std::max(0, (picture.height() - box.height()) / 3));
        painter.setPen(QColor(255, 255, 255, 40));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so moving
        // only the top left corner out puts the line just outside the box on all four sides.
        painter.drawRect(QRect(corner, box.size()).adjusted(-1, -1, 0, 0));
        painter.drawImage(corner, box);
    }
    QDir().mkpath(QString::fromStdString(screensFolder()));
    const std::string path = screensFolder() + "/" + name + "-" + language + ".png";
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
}

// Checks the sheet at its present size without resizing it, so the caller must have laid it out
// first. A sheet exactly as large as the smallest window passes.
void expectFitsTheSmallestWindow(QWidget& sheet, const std::string& what) {
    const std::vector<std::string> faults = layoutFaults(sheet);
    std::string all;
    for (const std::string& fault : faults) all += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << what << ":" << all;
    EXPECT_LE(sheet.width(), smallestWindowSize.width()) << what;
    EXPECT_LE(sheet.height(), smallestWindowSize.height()) << what;
}

}  // namespace test_support
