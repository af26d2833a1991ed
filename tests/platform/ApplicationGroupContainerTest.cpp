/*
 * Checks that platform::applicationGroupContainer makes a group's folder below XDG_DATA_HOME and
 * refuses names that are not a single folder, with both tests pointing that variable into their
 * own temporary root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ApplicationGroupContainer.h"
#include "support/TempRoot.h"

namespace {

class DataHome : public ::testing::Test {
protected:
    test_support::TempRoot root;
    // Copied, because setenv may invalidate the pointer that getenv returned. An unset variable
    // and an empty one both give "" here, so had tells them apart.
    std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    bool had = std::getenv("XDG_DATA_HOME") != nullptr;
    void TearDown() override {
        if (had) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
};

TEST_F(DataHome, CreatesAPrivateFolderAtItsCanonicalPath) {
    root.makeFolder("real/share");
    // The data home is reached through a link, while the result must name real/share with the link
    // resolved.
    ASSERT_EQ(::symlink(root.at("real").c_str(), root.at("link").c_str()), 0);
    ::setenv("XDG_DATA_HOME", root.at("link/share").c_str(), 1);
    auto container = platform::applicationGroupContainer("K7QW2M9XZT.ovpP");
    ASSERT_TRUE(container.has_value());
    EXPECT_EQ(*container, root.at("real/share/K7QW2M9XZT.ovpP"));
    struct stat info {};
    ASSERT_EQ(::stat(container->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(platform::applicationGroupContainer("K7QW2M9XZT.ovpP"), container);  // reused
}

TEST_F(DataHome, RefusesGroupNamesThatAreNotOneFolder) {
    ::setenv("XDG_DATA_HOME", root.path().c_str(), 1);
    EXPECT_FALSE(platform::applicationGroupContainer("").has_value());
    EXPECT_FALSE(platform::applicationGroupContainer("..").has_value());
    EXPECT_FALSE(platform::applicationGroupContainer("a/b").has_value());
}

}  // namespace
