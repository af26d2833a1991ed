/*
 * Opens the application's main window once and checks its title, its minimum and starting sizes,
 * and that it is visible.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "app/OrvantaManagerApp.h"

namespace {

TEST(OrvantaManagerApp, OpensItsWindow) {
    // QApplication keeps references to argc and argv, so both have to outlive it.
    int argc = 1;
    char name[] = "OrvantaManager";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    OrvantaManagerApp app;
    auto window = app.makeWindow();
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle().toStdString(), "Orvanta Plugins Manager");
    EXPECT_EQ(window->minimumSize(), QSize(800, 680));
    EXPECT_EQ(window->size(), QSize(1280, 860));
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
