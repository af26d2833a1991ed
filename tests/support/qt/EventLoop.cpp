#include "support/qt/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace test_support {

void ensureCoreApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "orvanta_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    ensureCoreApplication();
    QDeadlineTimer deadline(bound);
    // Wakes the loop now and then, so the bound is noticed even when no
    // event ever arrives.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace test_support
