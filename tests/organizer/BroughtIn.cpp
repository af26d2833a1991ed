/*
 * Builds root-made fixtures on disk and later checks them: broughtInto creates a "brought" folder,
 * then a 0700 "private" folder with three files inside it, and returns their paths. broughtPlace
 * computes the same paths without touching the disk, and expectStillThere compares each file's
 * text with what privateFiles wrote.
 */
#include "organizer/BroughtIn.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace organizer_test {

namespace fs = std::filesystem;

void folderOf(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    fs::create_directory(path);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    // Follows chown, which may clear the set-group-ID bit of a mode such as 02770.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void folderOf(const std::string& path, uid_t owner, mode_t mode) { folderOf(path, owner, owner, mode); }

namespace {

const char* const fileNames[] = {"one", "two", "three"};

}  // namespace

std::vector<std::string> privateFiles(const std::string& folder, uid_t owner) {
    folderOf(folder, owner, 0700);
    std::vector<std::string> files;
    for (const char* name : fileNames) {
        files.push_back(folder + "/" + name);
        std::ofstream(files.back()) << "private " << name;
        EXPECT_EQ(::chown(files.back().c_str(), owner, owner), 0);
    }
    return files;
}

Placed broughtInto(const std::string& holder, uid_t owner, mode_t mode) {
    const std::string folder = holder + "/brought";
    folderOf(folder, owner, mode);
    return Placed{folder, privateFiles(folder + "/private", owner)};
}

Placed broughtPlace(const std::string& holder) {
    Placed placed{holder + "/brought", {}};
    // These paths must match those broughtInto and privateFiles build.
    for (const char* name : fileNames) placed.files.push_back(placed.folder + "/private/" + name);
    return placed;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void expectStillThere(const Placed& placed, const std::string& what) {
    // The expected text comes from the file name: ".../private/two" must hold "private two". A
    // missing file reads as empty, so it fails too.
    for (const std::string& file : placed.files)
        EXPECT_EQ(contentsOf(file), "private " + fs::path(file).filename().string()) << what << ": " << file;
}

}  // namespace organizer_test
