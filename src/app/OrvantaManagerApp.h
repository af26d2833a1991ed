#pragma once
#include <QWidget>
#include <memory>

class QApplication;

// The application scene: one window titled "Orvanta Plugins Manager" whose
// content is the root view.
class OrvantaManagerApp {
public:
    OrvantaManagerApp();
    ~OrvantaManagerApp();

    // Builds the window (minimum 800x680, initial 1280x860).
    std::unique_ptr<QWidget> makeWindow() const;

    // Runs the application loop with Qt given only the executable's path,
    // so no Qt option is ever taken from the command line.
    static int exec(const char* executablePath);
};

inline constexpr char managerWindowTitle[] = "Orvanta Plugins Manager";
