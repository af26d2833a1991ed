#include "window/OrvantaManagerApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "app/views/ManagerTheme.h"
#include "platform/Bundle.h"

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void forwardSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the loop reads the byte.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// Ends the loop the ordinary way when the session asks the program to stop.
void closeOnTerminationSignals(QApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] ssize_t got = ::read(signalPipe[1], &byte, 1);
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

OrvantaManagerApp::OrvantaManagerApp() : catalog_(Catalog::load(platform::Bundle::main())) {}

OrvantaManagerApp::OrvantaManagerApp(std::optional<Catalog> catalog) : catalog_(std::move(catalog)) {}

OrvantaManagerApp::~OrvantaManagerApp() = default;

std::unique_ptr<QWidget> OrvantaManagerApp::makeFrame() {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("managerWindow"));
    window->setWindowTitle(QString::fromUtf8(managerWindowTitle));
    window->setMinimumSize(800, 680);
    window->resize(1280, 860);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    return window;
}

void OrvantaManagerApp::fill(QWidget& window, ManagerViewSetup setup) const {
    auto* view = new ManagerView(catalog_, std::move(setup));
    window.layout()->addWidget(view);
    if (window.isVisible()) {
        // Laid out at the window's size and shown now, before the window's
        // first paint, rather than by the events that adding it queued.
        window.layout()->activate();
        view->show();
    }
}

std::unique_ptr<QWidget> OrvantaManagerApp::makeWindow(ManagerViewSetup setup) const {
    auto window = makeFrame();
    fill(*window, std::move(setup));
    return window;
}

int OrvantaManagerApp::exec(const char* executablePath) {
    int argc = 1;
    char* argv[] = {const_cast<char*>(executablePath), nullptr};
    QApplication application(argc, argv);
    ManagerTheme::applyToApplication();
    closeOnTerminationSignals(application);
    OrvantaManagerApp app;
    // The window is handed to the display before its content is built, so
    // the system maps it meanwhile; the content is complete before the
    // window's first paint, which only the event loop below can start.
    auto window = makeFrame();
    window->show();
    app.fill(*window);
    return application.exec();
}
