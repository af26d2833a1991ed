/*
 * Checks the path and file helpers: tidying a path as text, resolving links, telling kinds of
 * entry, hashing and walking a tree. Apart from the purely textual test, each test builds real
 * files, links and pipes in its own temporary root and compares what the helpers report. The
 * recurring concern is when a link is followed: path resolution and the existence test follow it,
 * while the kind test, the hash of a regular file and the tree walk take it as it is.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/Files.h"
#include "platform/Sha256.h"
#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempRoot;

TEST(Files, StandardizesPathsLexically) {
    struct Row {
        const char* path;
        const char* standard;
    };
    // No disk is consulted, so "/a/../b" becomes "/b" even if "/a" is a link or absent. A ".." at
    // the root stays there: "/../a" gives "/a".
    const std::vector<Row> rows = {
        {"/", "/"},           {"/a/b", "/a/b"},     {"/a/b/", "/a/b"},  {"//a///b", "/a/b"},
        {"/a/./b/.", "/a/b"}, {"/a/../b", "/b"},    {"/../a", "/a"},    {"/a/b/../..", "/"},
    };
    for (const auto& row : rows) EXPECT_EQ(platform::standardizedPath(row.path), row.standard) << row.path;
}

TEST(Files, ResolvesLinksOnTheDiskAndFollowsDanglingOnes) {
    TempRoot root;
    std::string base = platform::resolvedPath(root.path());
    ASSERT_EQ(base, root.path()) << "the test root must not lie below a link";
    root.write("real/deep/file", "x");
    fs::create_symlink("real/deep", root.at("short"));
    // A relative target counts from the folder that holds the link, so this one leads to
    // real/nowhere/else and not to nowhere/else under the root.
    fs::create_symlink("nowhere/else", root.at("real/dangling"));
    fs::create_symlink("/absolute/target", root.at("absolute"));
    fs::create_symlink("loop", root.at("loop"));

    EXPECT_EQ(platform::resolvedPath(root.at("short/file")), base + "/real/deep/file");
    // The link is resolved before ".." is applied: short leads to real/deep, whose parent is real.
    // Tidying the text first would give the root instead.
    EXPECT_EQ(platform::resolvedPath(root.at("short/..")), base + "/real");
    EXPECT_EQ(platform::resolvedPath(root.at("real/dangling")), base + "/real/nowhere/else");
    // A missing component does not end the resolution; the ".." after it still steps back to real.
    EXPECT_EQ(platform::resolvedPath(root.at("real/missing/../x")), base + "/real/x");
    EXPECT_EQ(platform::resolvedPath(root.at("absolute")), "/absolute/target");
    EXPECT_THROW(platform::resolvedPath(root.at("loop")), std::system_error);
}

TEST(Files, TellsKindsAndExistenceWithoutBeingFooled) {
    TempRoot root;
    root.write("file", "x");
    fs::create_symlink("file", root.at("link"));
    fs::create_symlink("absent", root.at("dangling"));
    ASSERT_EQ(::mkfifo(root.at("pipe").c_str(), 0600), 0);
    EXPECT_EQ(platform::linkKind(root.at("file")), platform::FileKind::regular);
    EXPECT_EQ(platform::linkKind(root.at("link")), platform::FileKind::symbolicLink);
    EXPECT_EQ(platform::linkKind(root.path()), platform::FileKind::directory);
    EXPECT_EQ(platform::linkKind(root.at("pipe")), platform::FileKind::other);
    EXPECT_THROW(platform::linkKind(root.at("absent")), std::system_error);
    EXPECT_TRUE(platform::existsFollowingLinks(root.at("link")));
    EXPECT_FALSE(platform::existsFollowingLinks(root.at("dangling")));
    // A path that goes on below a regular file counts as absent and does not raise an error.
    EXPECT_FALSE(platform::existsFollowingLinks(root.at("file/below")));
    EXPECT_EQ(platform::readLink(root.at("dangling")), "absent");
    EXPECT_THROW(platform::readLink(root.at("file")), std::system_error);
}

TEST(Files, HashesOnlyWhatOpensAsARegularFile) {
    TempRoot root;
    // The small buffer forces many reads: 100 bytes make 14 full pieces of 7 and a rest of 2, so
    // hashing the whole buffer after a short last read would give a wrong digest.
    std::vector<std::uint8_t> chunk(7);
    std::string text(100, 'q');
    root.write("file", text);
    fs::create_symlink("file", root.at("link"));
    ASSERT_EQ(::mkfifo(root.at("pipe").c_str(), 0600), 0);
    root.makeFolder("folder");
    EXPECT_EQ(platform::hex(platform::sha256OfRegularFile(root.at("file"), chunk)), platform::sha256Hex(text));
    // None of these may block or be followed.
    EXPECT_THROW(platform::sha256OfRegularFile(root.at("link"), chunk), platform::NotRegularFile);
    EXPECT_THROW(platform::sha256OfRegularFile(root.at("pipe"), chunk), platform::NotRegularFile);
    EXPECT_THROW(platform::sha256OfRegularFile(root.at("folder"), chunk), platform::NotRegularFile);
    EXPECT_THROW(platform::sha256OfRegularFile(root.at("absent"), chunk), std::system_error);
    // The plain readers do not test the kind, but a pipe with no writer
    // must not stall them either: it reads as empty.
    EXPECT_EQ(platform::readFile(root.at("pipe"), 10), std::vector<std::uint8_t>());
    EXPECT_EQ(platform::hex(platform::sha256OfFile(root.at("pipe"))), platform::sha256Hex(""));
}

TEST(Files, WalksInByteOrderWithoutFollowingLinks) {
    TempRoot root;
    root.write("tree/b/x", "");
    root.write("tree/a.txt", "");
    root.write("tree/B", "");
    root.write("tree/.h", "");
    root.write("elsewhere/secret", "");
    fs::create_symlink("../elsewhere", root.at("tree/out"));
    std::vector<std::string> seen;
    platform::walkTree(root.at("tree"), [&](const platform::TreeItem& item) {
        seen.push_back(item.relativePath + (item.kind == platform::FileKind::symbolicLink ? "@" : ""));
        return true;
    });
    // Order goes by byte value, "." (2E), "B" (42), "a" (61), "b" (62), "o" (6F), not by a locale
    // that might put "a.txt" before "B". A folder comes before its contents, and nothing from
    // elsewhere appears below the link out.
    EXPECT_EQ(seen, (std::vector<std::string>{".h", "B", "a.txt", "b", "b/x", "out@"}));

    // Items are read through the folder the walk opened, not by path.
    root.write("tree/b/x", "contents");
    std::vector<std::uint8_t> chunk(3);
    seen.clear();
    platform::walkTree(root.at("tree"), [&](const platform::TreeItem& item) {
        // The item's folder is the one directly around it, not the root of the walk: for b/x it is
        // tree/b, and the name is just x.
        EXPECT_EQ(item.folder->path() + "/" + item.name, root.at("tree/" + item.relativePath));
        if (item.relativePath == "b/x")
            seen.push_back(platform::hex(platform::sha256OfRegularFileAt(*item.folder, item.name, chunk)));
        if (item.relativePath == "out") seen.push_back(platform::readLinkAt(*item.folder, item.name));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{platform::sha256Hex("contents"), "../elsewhere"}));

    seen.clear();
    platform::walkTree(root.at("tree"), [&](const platform::TreeItem& item) {
        seen.push_back(item.relativePath);
        // Returning false ends the whole walk, not just this entry: a.txt has already been
        // recorded, and b is never reached.
        return item.relativePath != "a.txt";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{".h", "B", "a.txt"}));
    // A link is refused as the starting point too, although out leads to an existing folder.
    EXPECT_THROW(platform::walkTree(root.at("tree/out"), [](const platform::TreeItem&) { return true; }),
                 platform::CannotWalk);
    EXPECT_THROW(platform::walkTree(root.at("absent"), [](const platform::TreeItem&) { return true; }),
                 platform::CannotWalk);
}

}  // namespace
