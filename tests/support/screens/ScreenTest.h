#pragma once
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ManagerLanguage.h"

class ManagerLanguageModel;

// The small Qt part that every screen test shares: finding controls by their
// object name, clicking them with a real mouse event, and rendering a screen
// into a PNG file under the build folder for review.
namespace test_support {

// The descendant of `root` (at any depth) with this object name, or nullptr.
template <typename T = QWidget>
T* child(const QObject& root, const QString& objectName) {
    return root.findChild<T*>(objectName);
}

// Clicks the descendant named `objectName` at its centre with a real mouse
// press and release, then lets queued work run. A disabled or hidden control
// ignores the click, as it would for a user. False (and a test failure) when
// no such control exists.
bool click(QWidget& root, const QString& objectName);

// The application's English table, read once from the built bundle.
const ManagerLanguage::Translations& bundleTranslations();

// A language model over the defaults file `defaultsFile` (made by the test),
// with the bundle's table. `stored` is written there first when given; the
// preferred languages decide when nothing is stored.
std::unique_ptr<ManagerLanguageModel> languageModel(const std::string& defaultsFile,
                                                    const std::optional<std::string>& stored,
                                                    const std::vector<std::string>& preferred = {"pt-BR"});

// The two interface languages, for tests that run once per language.
inline const std::vector<std::string> languages = {"pt-BR", "en"};

// A click at `position` (in `widget`'s coordinates); a click outside a popup
// closes it.
void clickAt(QWidget& widget, QPoint position);

// Lets pending events and queued calls run once.
void processEvents();

// Renders the widget as it is shown (at its current size).
QImage render(QWidget& widget);

// The folder screen tests save their pictures in: <build>/screens.
std::string screensFolder();

// Renders `widget` into <build>/screens/<name>-<language>.png and returns the
// file's path; a test saves each screen once per interface language.
std::string saveScreenshot(QWidget& widget, const std::string& name, const std::string& language);

// The window's usual and smallest sizes.
inline constexpr QSize usualWindowSize{1280, 860};
inline constexpr QSize smallestWindowSize{800, 680};

// What is wrong with the layout of the top-level `window` as it is shown
// now, one line per fault: a visible control (a button, a picker, a switch,
// a label, a list, a progress bar) that reaches past the window or past any
// widget it lies in (a scrolling area may hide it above or below, never at
// its sides), two controls that cover each other, a control narrower or
// lower than its size hint, a label that wraps into less height than its
// lines need, or a scrolling area whose range is not what its content needs
// (a scroll bar where everything shows, or content it cannot reach). Empty
// when nothing is clipped.
std::vector<std::string> layoutFaults(QWidget& window);

// Saves the window (the whole top-level widget) at the usual size as
// <name>-<language>.png and at the smallest as <name>-800x680-<language>.png,
// and expects no layout fault at either size; it is left at the usual size.
void saveAtBothSizes(QWidget& window, const std::string& name, const std::string& language);

// For a sheet or an alert over the window: no layout fault, and it fits
// inside the window at its smallest size.
void expectFitsTheSmallestWindow(QWidget& sheet, const std::string& what);

// Saves the window as the user sees it with a sheet or an alert over it
// (the window dimmed, the dialog across its middle), as
// <name>-<language>.png, and expects the dialog to fit inside the window.
void saveOver(QWidget& window, QWidget& dialog, const std::string& name, const std::string& language);

}  // namespace test_support
