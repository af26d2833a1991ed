// The main() of every screen test program: one QApplication on the offscreen
// platform with the application's look, in a private home whose settings, data, runtime and temporary
// folders belong to the test alone, so no test reads or writes the user's own. (A window's updates model
// clears the user's unheld package folders in the temporary folder when it starts.)
#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/views/ManagerTheme.h"
#include "support/TempRoot.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    test_support::TempRoot home;
    const std::string runtime = home.makeFolder("/runtime");
    ::chmod(runtime.c_str(), 0700);
    const std::string temporary = home.makeFolder("/tmp");
    ::chmod(temporary.c_str(), 0700);
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.makeFolder("/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.makeFolder("/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", home.makeFolder("/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // Qt is given only the program's name: no Qt option from the command
    // line, as in the application.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    // The look the application gives itself, so the pictures show the window
    // as users see it.
    ManagerTheme::applyToApplication();
    return RUN_ALL_TESTS();
}
