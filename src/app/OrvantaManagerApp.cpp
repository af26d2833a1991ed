/*
 * Creates the main window and runs the Qt event loop around it, returning the loop's exit code.
 */
#include "app/OrvantaManagerApp.h"

#include <QApplication>
#include <QVBoxLayout>

OrvantaManagerApp::OrvantaManagerApp() = default;
OrvantaManagerApp::~OrvantaManagerApp() = default;

std::unique_ptr<QWidget> OrvantaManagerApp::makeWindow() const {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QString::fromUtf8(managerWindowTitle));
    window->setMinimumSize(800, 680);
    window->resize(1280, 860);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    return window;
}

int OrvantaManagerApp::exec(const char* executablePath) {
    // QApplication keeps references to argc and argv, so both must outlive it; the window is
    // declared after it and is therefore destroyed first.
    int argc = 1;
    char* argv[] = {const_cast<char*>(executablePath), nullptr};
    QApplication application(argc, argv);
    OrvantaManagerApp app;
    auto window = app.makeWindow();
    window->show();
    return application.exec();
}
