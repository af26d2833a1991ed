/*
 * Runs platform::ZipArchiver on real zip files in a temporary root and compares what lands on disk
 * with what was archived. Ordinary archives come from create on makeBundle's folder; writeZip,
 * setMemberType and zipBomb build the others through libarchive or by changing bytes, to get
 * names, types, modes and sizes a plain folder would not give. Most tests then extract into a
 * fresh folder and compare snapshot's map of it, or check the exception type and what was left
 * behind. The tests share no files, but umask belongs to the whole process, so a change to it
 * reaches whatever runs next.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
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
    // The iterator does not descend into linked folders, so a link to a folder is one item and its
    // target's contents are not listed twice.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // The folder must be given without a trailing slash, since the + 1 skips the separator:
        // "/t/out/X.app/a" below "/t/out" becomes "X.app/a".
        std::string relative = it->path().string().substr(folder.size() + 1);
        struct stat info{};
        ::lstat(it->path().c_str(), &info);
        // The mode is written in decimal, which is why expectations below read 420 for 0644 and
        // 493 for 0755.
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

// Covers what a round trip could lose: an executable bit, a name outside ASCII, an empty file, and
// links to a folder and to a file. Links are later compared by their target text, so they need not
// resolve.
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
    mode_t permissions = 0;  // 0: 0755 for folders, 0644 otherwise
};
// Writes the members in the given order with their names as they stand, so a list may hold ".."
// parts or the same name twice. The ASSERT leaves only this helper when it fails; the calling test
// goes on.
void writeZip(const std::string& path, const std::vector<Member>& members) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.c_str());
        // Zero selects the default, so a member with mode 0000 cannot be asked for.
        mode_t permissions = member.permissions != 0 ? member.permissions : (member.type == AE_IFDIR ? 0755 : 0644);
        archive_entry_set_mode(entry, member.type | permissions);
        if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.data.c_str());
        // Only a regular file has a size and data of its own here; a link's target travels in the
        // entry, and a folder has neither.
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
    // Archived under a umask that hides everything from others, and extracted under a looser one:
    // the modes must come from the files themselves, so the 0755 program has to return as 0755
    // whatever the mask was.
    platform::ZipArchiver().create(bundle, zip);
    ::umask(0022);
    struct stat info{};
    ASSERT_EQ(::lstat(zip.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    std::string out = root.makeFolder("out");
    platform::ZipArchiver().extract(zip, out);
    EXPECT_EQ(snapshot(out + "/Orvanta Strenk EQ AU.app"), snapshot(bundle));
    EXPECT_TRUE(fs::is_symlink(out + "/Orvanta Strenk EQ AU.app/Contents/Frameworks/F.framework/Versions/Current"));

    // "<plist/>" is 8 bytes long, so a limit of 8 still reads it and 7 throws: the limit is
    // inclusive, and a longer member is refused, not cut.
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
    // An existing file is a system_error, not an ArchiveError, and the old contents must survive
    // the attempt.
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
    // Each case gets its own root, so something left by one cannot satisfy or break the checks of
    // the next.
    for (const auto& c : cases) {
        TempRoot root;
        std::string zip = root.at("hostile.zip");
        writeZip(zip, c.members);
        // Two levels down, so that a member climbing out still lands inside the test root, where
        // it can be looked for. From deep/out, "X.app/../../escaped" would be deep/escaped, and
        // the link X.app/out with target "../.." leads to deep as well.
        std::string out = root.makeFolder("deep/out");
        EXPECT_ANY_THROW(platform::ZipArchiver().extract(zip, out)) << c.what;
        if (c.escaped != nullptr) {
            EXPECT_FALSE(fs::exists(root.at(c.escaped))) << c.what;
            EXPECT_FALSE(fs::exists(root.at(std::string("deep/") + c.escaped))) << c.what;
        }
        // The refusal may come after the first X.app/a was written, so a plain file is accepted
        // here; the link that follows it in the archive must not have taken its place.
        if (fs::exists(out + "/X.app/a")) {
            EXPECT_FALSE(fs::is_symlink(out + "/X.app/a")) << c.what;
        }
    }
}

// Rewrites the file type that the archive's directory records for its
// `index`-th member (zip keeps the Unix mode in the upper half of each
// member's external attributes). The zip writer refuses pipes and devices, so
// a hostile archive is made this way.
void setMemberType(const std::string& zip, std::size_t index, mode_t type) {
    std::string bytes = test_support::readText(zip);
    std::size_t at = 0;
    for (std::size_t i = 0; i <= index; ++i) {
        // Each header in the zip's central directory starts with this signature. Searching on from
        // at + 4 steps past the one just found, so index 1 stops at the second header. The search
        // does not parse the file, so member data must not contain these four bytes.
        at = bytes.find(std::string("PK\x01\x02", 4), i == 0 ? 0 : at + 4);
        ASSERT_NE(at, std::string::npos);
    }
    // The external attributes start 38 bytes into the header, so their upper half is bytes 40 and
    // 41, low byte first. A plain 0644 file has 0100644, or 0x81A4, stored as A4 81; masking
    // leaves 0x01A4, and S_IFBLK makes it 0x61A4, stored as A4 61.
    auto mode = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at + 40]) |
                                           static_cast<unsigned char>(bytes[at + 41]) << 8) & 07777);
    mode = static_cast<std::uint16_t>(mode | type);
    bytes[at + 40] = static_cast<char>(mode & 0xFF);
    bytes[at + 41] = static_cast<char>(mode >> 8);
    // The bytes were changed in place and the length is the same, so the offsets recorded in the
    // zip still hold.
    std::FILE* out = std::fopen(zip.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

TEST(ZipArchiver, NeverMakesDevicesSocketsOrPipes) {
    const std::pair<const char*, mode_t> types[] = {
        {"character device", S_IFCHR}, {"block device", S_IFBLK}, {"socket", S_IFSOCK}, {"named pipe", S_IFIFO}};
    for (const auto& [what, type] : types) {
        TempRoot root;
        std::string zip = root.at("hostile.zip");
        // X.app is member 0 and node is member 1, the index passed to setMemberType. Both are
        // empty, so no data can be mistaken for a header signature.
        writeZip(zip, {{"X.app", AE_IFDIR, ""}, {"X.app/node", AE_IFREG, ""}});
        setMemberType(zip, 1, type);
        std::string out = root.makeFolder("out");
        struct stat info{};
        if (type == S_IFIFO) {
            // libarchive reads a member recorded as a pipe as a plain file.
            platform::ZipArchiver().extract(zip, out);
            ASSERT_EQ(::lstat((out + "/X.app/node").c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode)) << what;
        } else {
            EXPECT_THROW(platform::ZipArchiver().extract(zip, out), platform::ArchiveError) << what;
            // lstat has to fail: it would also find a device or socket that cannot be opened.
            EXPECT_NE(::lstat((out + "/X.app/node").c_str(), &info), 0) << what;
        }
    }
}

// Zip has no hard links: a member archived as one is stored, and comes back,
// as a plain file of its own.
TEST(ZipArchiver, AHardLinkMemberComesBackAsAPlainFile) {
    TempRoot root;
    std::string zip = root.at("hardlink.zip");
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, zip.c_str()), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "X.app/passwd");
    archive_entry_set_mode(entry, AE_IFREG | 0644);
    // The link target is set on the entry although the zip format cannot record it; the size of 0
    // leaves the member empty.
    archive_entry_set_hardlink(entry, "/etc/passwd");
    archive_entry_set_size(entry, 0);
    archive_write_header(a, entry);
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    std::string out = root.makeFolder("out");
    platform::ZipArchiver().extract(zip, out);
    // The archive holds no entry for X.app: its mode is the umask's (see
    // below), not this test's to state.
    auto extracted = snapshot(out);
    extracted.erase("X.app");
    // 420 is 0644, and nothing follows the last blank because the file is empty: no contents of
    // /etc/passwd came along.
    EXPECT_EQ(extracted, (std::map<std::string, std::string>{{"X.app/passwd", "file 420 "}}));
    struct stat info{};
    ASSERT_EQ(::lstat((out + "/X.app/passwd").c_str(), &info), 0);
    // A link count of 1 shows that the file shares its data with no other name.
    EXPECT_EQ(info.st_nlink, 1u);
}

// A folder the archive holds as an entry of its own, as every folder of a
// backup the organizer writes is, comes back with exactly its archived
// mode; one it only implies, as a member's parent, is made as the process's
// umask allows, as any other tool extracting it would make it (the
// organizer's command mode sets that umask itself).
TEST(ZipArchiver, OnlyAFolderWithoutAnEntryTakesItsModeFromTheUmask) {
    TempRoot root;
    std::string zip = root.at("folders.zip");
    // The listed modes are ones that a mask would change: under 0077, 0750 would shrink to 0700
    // and 0705 to 0700. They must come back as 488 and 453 under all three masks.
    writeZip(zip, {{"X.app", AE_IFDIR, "", 0750},
                   {"X.app/Listed", AE_IFDIR, "", 0705},
                   {"X.app/Implied/file", AE_IFREG, "x", 0640}});
    for (mode_t mask : {mode_t(0022), mode_t(0077), mode_t(0002)}) {
        std::string out = root.makeFolder("out-" + std::to_string(mask));
        // The mask is put back on both ways out, because it would otherwise stay in force for the
        // tests that follow in this process.
        const mode_t saved = ::umask(mask);
        try {
            platform::ZipArchiver().extract(zip, out);
        } catch (...) {
            ::umask(saved);
            throw;
        }
        ::umask(saved);
        // Only Implied varies: 0777 without the mask gives 0755 (493) for 0022, 0700 (448) for
        // 0077 and 0775 (509) for 0002.
        EXPECT_EQ(snapshot(out), (std::map<std::string, std::string>{
                                     {"X.app", "dir 488"},
                                     {"X.app/Listed", "dir 453"},
                                     {"X.app/Implied", "dir " + std::to_string(0777 & ~mask)},
                                     {"X.app/Implied/file", "file 416 x"}}))
            << "umask " << std::oct << mask;
    }
}

TEST(ZipArchiver, NeverRestoresSetIdOrStickyBits) {
    TempRoot root;
    std::string zip = root.at("setid.zip");
    // Only the special bits may go: 01777 becomes 0777 (511), 04755 and 02755 become 0755 (493),
    // and 0750, which has none, stays 488.
    writeZip(zip, {{"X.app", AE_IFDIR, "", 01777},
                   {"X.app/user", AE_IFREG, "x", 04755},
                   {"X.app/group", AE_IFREG, "x", 02755},
                   {"X.app/plain", AE_IFREG, "x", 0750}});
    std::string out = root.makeFolder("out");
    platform::ZipArchiver().extract(zip, out);
    // Extracted as root, a set-user-id member would run as root.
    EXPECT_EQ(snapshot(out), (std::map<std::string, std::string>{{"X.app", "dir 511"},
                                                                 {"X.app/user", "file 493 x"},
                                                                 {"X.app/group", "file 493 x"},
                                                                 {"X.app/plain", "file 488 x"}}));
}

TEST(ZipArchiver, RefusesNamesWithControlCharacters) {
    // The last name has its newline in the folder part, so checking only the final component would
    // not be enough.
    for (const std::string name : {"X.app/a\nb", "X.app/a\rb", "X.app/\x01", "X.app/a\x7F", "X.app\n/a"}) {
        TempRoot root;
        std::string zip = root.at("names.zip");
        writeZip(zip, {{"X.app", AE_IFDIR, ""}, {name, AE_IFREG, "x"}});
        std::string out = root.makeFolder("out");
        EXPECT_THROW(platform::ZipArchiver().extract(zip, out), platform::ArchiveError) << name;
        // X.app has an ordinary name and may already exist when the refusal comes, so the folder
        // need not be empty; only the bad names must be absent.
        for (const auto& [path, what] : snapshot(out)) EXPECT_EQ(path.find_first_of("\n\r\x01\x7F"), std::string::npos) << path;
    }
}

// A zip of `size` zero bytes in one member: deflate makes it about a
// thousandth of that.
std::string zipBomb(const TempRoot& root, std::uint64_t size) {
    std::string zip = root.at("bomb.zip");
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_deflate(a);
    archive_write_open_filename(a, zip.c_str());
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "X.app/zeros");
    archive_entry_set_mode(entry, AE_IFREG | 0644);
    // The full size is declared before the header is written, and the loop below then supplies
    // exactly that many bytes.
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_write_header(a, entry);
    std::vector<char> zeros(1 << 20, 0);
    // Writes 1 MiB at a time and cuts the last piece to what is left: a size of 1.5 MiB would take
    // one full write and one of 512 KiB.
    for (std::uint64_t done = 0; done < size; done += zeros.size())
        archive_write_data(a, zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), size - done)));
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    return zip;
}

std::uint64_t bytesBelow(const std::string& folder) {
    // Adds up file lengths, not disk blocks, so a file with holes counts in full.
    std::uint64_t total = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file()) total += item.file_size();
    return total;
}

TEST(ZipArchiver, AZipBombStopsAtWhatItsSizeAllows) {
    TempRoot root;
    const std::uint64_t expanded = 64ull << 20;
    std::string zip = zipBomb(root, expanded);
    const std::uint64_t archived = fs::file_size(zip);
    // Makes sure that the ratio is what stops the extraction: with the archive below a 500th of 64
    // MiB, a hundred times its size is under 12.8 MiB, and with the 16 MiB allowance still far
    // below 64 MiB.
    ASSERT_LT(archived * 500, expanded);
    std::string out = root.makeFolder("out");
    EXPECT_THROW(platform::ZipArchiver().extract(zip, out), platform::ArchiveError);
    // 100 bytes per archived byte, beyond a 16 MiB allowance.
    EXPECT_LE(bytesBelow(out), archived * 100 + (16u << 20));

    // The absolute bound holds whatever the ratio.
    std::string again = root.makeFolder("again");
    platform::ArchiveLimits limits;
    limits.expandedBytes = 1 << 20;
    // A ratio this high cannot be reached here, which leaves expandedBytes as the only bound that
    // can stop the extraction.
    limits.ratio = 1'000'000;
    EXPECT_THROW(platform::ZipArchiver(limits).extract(zip, again), platform::ArchiveError);
    EXPECT_LE(bytesBelow(again), 1u << 20);

    std::string whole = root.makeFolder("whole");
    // Exactly the expanded size is allowed, so the bound is inclusive, and the same zip that was
    // refused twice now extracts whole.
    limits.expandedBytes = expanded;
    platform::ZipArchiver(limits).extract(zip, whole);
    EXPECT_EQ(bytesBelow(whole), expanded);
}

TEST(ZipArchiver, TooManyMembersAreRefusedBeforeAnyIsExtracted) {
    TempRoot root;
    std::string zip = root.at("many.zip");
    std::vector<Member> members{{"X.app", AE_IFDIR, ""}};
    // With the X.app folder this makes 11 members: folders count too, so a limit of 10 refuses the
    // archive and 11 lets it through.
    for (int i = 0; i < 10; ++i) members.push_back({"X.app/" + std::to_string(i), AE_IFREG, "x"});
    writeZip(zip, members);
    platform::ArchiveLimits limits;
    limits.members = 10;
    std::string out = root.makeFolder("out");
    EXPECT_THROW(platform::ZipArchiver(limits).extract(zip, out), platform::ArchiveError);
    EXPECT_TRUE(fs::is_empty(out));
    // The count covers the whole archive, not just the members up to the wanted one: X.app/0 is
    // only the second, and reading it is still refused.
    EXPECT_THROW(platform::ZipArchiver(limits).readMember(zip, "X.app/0", 10), platform::ArchiveError);
    limits.members = 11;
    platform::ZipArchiver(limits).extract(zip, out);
    EXPECT_EQ(snapshot(out).size(), 11u);
}

TEST(ZipArchiver, ATruncatedArchiveFailsWithoutHalfResults) {
    TempRoot root;
    std::string bundle = makeBundle(root);
    std::string zip = root.at("original.zip");
    platform::ZipArchiver().create(bundle, zip);
    // A zip keeps its central directory at the end, so cutting off the second half removes it
    // while leaving the first members' data readable. Extraction must not hand out those members.
    ASSERT_EQ(::truncate(zip.c_str(), static_cast<off_t>(fs::file_size(zip) / 2)), 0);
    std::string out = root.makeFolder("out");
    EXPECT_THROW(platform::ZipArchiver().extract(zip, out), platform::ArchiveError);
    EXPECT_TRUE(fs::is_empty(out)) << "a damaged archive left part of its contents behind";
}

// Reading an archive whole tells a damaged one from a whole one, writes
// nothing, and does not call an archive damaged for being beyond the
// limits, or for being out of reach.
TEST(ZipArchiver, ReadsWholeOnlyAnArchiveThatIsWhole) {
    enum class Outcome { whole, damaged, beyondLimits, unreadable };
    struct Case {
        const char* what;
        std::function<std::string(const TempRoot&)> make;  // returns the archive's path
        platform::ArchiveLimits limits;
        Outcome outcome;
    };
    // An archive whose bulk is member data that does not compress.
    auto made = [](const TempRoot& root) {
        std::string bundle = makeBundle(root);
        std::string noise(65536, '\0');
        unsigned state = 7;
        // A fixed seed gives the same bytes on each run, and unsigned arithmetic wraps by
        // definition. Bits 16 to 23 are used because the low bits of such a generator repeat after
        // short cycles. The first state is 3429651764, which gives the byte 108.
        for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
        root.write("src/Orvanta Strenk EQ AU.app/Contents/Resources/noise", noise);
        std::string zip = root.at("original.zip");
        platform::ZipArchiver().create(bundle, zip);
        return zip;
    };
    platform::ArchiveLimits tight;
    // The bundle has six regular files once noise is added, so five is too few even before folders
    // and links are counted.
    tight.members = 5;
    platform::ArchiveLimits small;
    small.expandedBytes = 1 << 20;
    const Case cases[] = {
        {"whole", made, {}, Outcome::whole},
        {"cut short",
         [&](const TempRoot& root) {
             auto zip = made(root);
             // The lost half includes the central directory at the end of the zip.
             fs::resize_file(zip, fs::file_size(zip) / 2);
             return zip;
         },
         {}, Outcome::damaged},
        {"a byte of member data changed",
         [&](const TempRoot& root) {
             auto zip = made(root);
             std::FILE* file = std::fopen(zip.c_str(), "r+b");
             // The 64 KiB of noise outweighs everything else in the archive, so the middle of the
             // file falls inside that member's data and not in a header.
             std::fseek(file, static_cast<long>(fs::file_size(zip) / 2), SEEK_SET);
             int byte = std::fgetc(file);
             // fgetc moved the position on by one, and C also requires a seek between reading and
             // writing on the same stream.
             std::fseek(file, static_cast<long>(fs::file_size(zip) / 2), SEEK_SET);
             // XOR with a value other than zero changes the byte whatever it was, so the damage is
             // certain.
             std::fputc(byte ^ 0x55, file);
             std::fclose(file);
             return zip;
         },
         {}, Outcome::damaged},
        {"empty",
         [](const TempRoot& root) { return root.write("empty.zip", ""); },
         {}, Outcome::damaged},
        {"more members than allowed", made, tight, Outcome::beyondLimits},
        {"expanding beyond the limit", [](const TempRoot& root) { return zipBomb(root, 4u << 20); }, small,
         Outcome::beyondLimits},
        {"missing", [](const TempRoot& root) { return root.at("missing.zip"); }, {}, Outcome::unreadable},
    };
    for (const auto& c : cases) {
        TempRoot root;
        const std::string zip = c.make(root);
        // Taken after the archive is made and holding file contents, so it reveals a change to the
        // zip itself as well as a new file beside it.
        const auto before = snapshot(root.path());
        Outcome outcome = Outcome::whole;
        try {
            // The exception type carries the verdict. Here going beyond a limit is a length_error,
            // whereas extract and readMember report it as an ArchiveError, so callers of the two
            // cannot share one handler for it.
            platform::ZipArchiver(c.limits).readWhole(zip);
        } catch (const platform::ArchiveError&) {
            outcome = Outcome::damaged;
        } catch (const std::length_error&) {
            outcome = Outcome::beyondLimits;
        } catch (const std::system_error&) {
            outcome = Outcome::unreadable;
        }
        // Compared as numbers, so a failure prints the position in Outcome: 0 is whole, 1 damaged,
        // 2 beyondLimits and 3 unreadable.
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.outcome)) << c.what;
        EXPECT_EQ(snapshot(root.path()), before) << c.what << ": something was written";
    }
}

}  // namespace
