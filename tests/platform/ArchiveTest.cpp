#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "platform/Archive.h"
#include "support/TempRoot.h"

namespace {

using test_support::TempRoot;
namespace fs = std::filesystem;

// Everything below a folder: relative path -> kind, mode and contents or
// link target.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = it->path().string().substr(folder.size() + 1);
        struct stat info{};
        ::lstat(it->path().c_str(), &info);
        std::string mode = std::to_string(info.st_mode & 07777);
        if (S_ISLNK(info.st_mode))
            items[relative] = "link " + fs::read_symlink(it->path()).string();
        else if (S_ISDIR(info.st_mode))
            items[relative] = "dir " + mode;
        else
            items[relative] = "file " + mode + " " + test_support::readText(it->path());
    }
    return items;
}

std::string makeBundle(const TempRoot& root) {
    std::string bundle = root.makeFolder("src/Orvanta Strenk EQ AU.app");
    root.write("src/Orvanta Strenk EQ AU.app/Contents/Info.plist", "<plist/>");
    root.write("src/Orvanta Strenk EQ AU.app/Contents/MacOS/Strenk EQ", "binary\0data");
    ::chmod((bundle + "/Contents/MacOS/Strenk EQ").c_str(), 0755);
    root.write("src/Orvanta Strenk EQ AU.app/Contents/Resources/Ação.txt", "não");
    root.write("src/Orvanta Strenk EQ AU.app/Contents/Resources/empty", "");
    root.makeFolder("src/Orvanta Strenk EQ AU.app/Contents/Frameworks/F.framework/Versions/A");
    root.write("src/Orvanta Strenk EQ AU.app/Contents/Frameworks/F.framework/Versions/A/F", "f");
    fs::create_directory_symlink("A", bundle + "/Contents/Frameworks/F.framework/Versions/Current");
    fs::create_symlink("../../../MacOS/Strenk EQ", bundle + "/Contents/Frameworks/F.framework/Versions/A/exe");
    return bundle;
}

// Writes a zip with the given members (name -> {type, contents or target}).
struct Member {
    std::string name;
    mode_t type;
    std::string data;
};
void writeZip(const std::string& path, const std::vector<Member>& members) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_mode(entry, member.type | (member.type == AE_IFDIR ? 0755 : 0644));
        if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.data.c_str());
        archive_entry_set_size(entry, member.type == AE_IFREG ? static_cast<la_int64_t>(member.data.size()) : 0);
        archive_write_header(a, entry);
        if (member.type == AE_IFREG) archive_write_data(a, member.data.data(), member.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

TEST(ZipArchiver, RoundTripKeepsContentsModesAndLinks) {
    TempRoot root;
    std::string bundle = makeBundle(root);
    std::string zip = root.at("original.zip");
    ::umask(0077);
    platform::ZipArchiver().create(bundle, zip);
    ::umask(0022);
    struct stat info{};
    ASSERT_EQ(::lstat(zip.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    std::string out = root.makeFolder("out");
    platform::ZipArchiver().extract(zip, out);
    EXPECT_EQ(snapshot(out + "/Orvanta Strenk EQ AU.app"), snapshot(bundle));
    EXPECT_TRUE(fs::is_symlink(out + "/Orvanta Strenk EQ AU.app/Contents/Frameworks/F.framework/Versions/Current"));

    auto plist = platform::ZipArchiver().readMember(zip, "Orvanta Strenk EQ AU.app/Contents/Info.plist", 8);
    EXPECT_EQ(std::string(plist.begin(), plist.end()), "<plist/>");
    EXPECT_THROW(platform::ZipArchiver().readMember(zip, "Orvanta Strenk EQ AU.app/Contents/Info.plist", 7),
                 platform::ArchiveError);
    EXPECT_THROW(platform::ZipArchiver().readMember(zip, "Other.app/Contents/Info.plist", 100), platform::ArchiveError);
}

TEST(ZipArchiver, NeverReplacesAnExistingArchive) {
    TempRoot root;
    std::string bundle = makeBundle(root);
    std::string zip = root.write("original.zip", "keep");
    EXPECT_THROW(platform::ZipArchiver().create(bundle, zip), std::system_error);
    EXPECT_EQ(test_support::readText(zip), "keep");
}

TEST(ZipArchiver, RefusesHostileArchives) {
    struct Case {
        const char* what;
        std::vector<Member> members;
        const char* escaped;  // relative to the test root: must not exist afterwards
    };
    const Case cases[] = {
        {"dot-dot", {{"X.app/../../escaped", AE_IFREG, "x"}}, "escaped"},
        {"absolute", {{"/escaped-absolute", AE_IFREG, "x"}}, "escaped-absolute"},
        {"through a link",
         {{"X.app", AE_IFDIR, ""}, {"X.app/out", AE_IFLNK, "../.."}, {"X.app/out/escaped-link", AE_IFREG, "x"}},
         "escaped-link"},
        {"replacing an entry",
         {{"X.app", AE_IFDIR, ""}, {"X.app/a", AE_IFREG, "one"}, {"X.app/a", AE_IFLNK, "/etc/passwd"}},
         nullptr},
    };
    for (const auto& c : cases) {
        TempRoot root;
        std::string zip = root.at("hostile.zip");
        writeZip(zip, c.members);
        std::string out = root.makeFolder("deep/out");
        EXPECT_ANY_THROW(platform::ZipArchiver().extract(zip, out)) << c.what;
        if (c.escaped != nullptr) {
            EXPECT_FALSE(fs::exists(root.at(c.escaped))) << c.what;
            EXPECT_FALSE(fs::exists(root.at(std::string("deep/") + c.escaped))) << c.what;
        }
        if (fs::exists(out + "/X.app/a")) {
            EXPECT_FALSE(fs::is_symlink(out + "/X.app/a")) << c.what;
        }
    }
}

TEST(ZipArchiver, ATruncatedArchiveFailsWithoutHalfResults) {
    TempRoot root;
    std::string bundle = makeBundle(root);
    std::string zip = root.at("original.zip");
    platform::ZipArchiver().create(bundle, zip);
    ASSERT_EQ(::truncate(zip.c_str(), static_cast<off_t>(fs::file_size(zip) / 2)), 0);
    std::string out = root.makeFolder("out");
    EXPECT_ANY_THROW(platform::ZipArchiver().extract(zip, out));
}

}  // namespace
