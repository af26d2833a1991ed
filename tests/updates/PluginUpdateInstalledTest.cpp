/*
 * Runs `PluginUpdateFiles::inspect` against bundles laid out in temporary roots and checks the
 * state, version and build it reports, then checks the state texts and the release filter.
 * `InstalledBundle::target` both puts a bundle on disk and returns the target that matches it, so
 * a test calls it first and then alters the disk or the target. Results are compared as whole
 * values: a blocked result without version texts means inspection gave up early, while one with
 * them means the version comparison was reached. The executable digest is checked first, the
 * bundle digest next, and the versions decide when the files differ.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/FileSystemRoot.h"
#include "platform/Sha256.h"
#include "support/InstalledBundle.h"
#include "support/TempRoot.h"
#include "updates/PluginUpdateInstalled.h"

namespace {

namespace fs = std::filesystem;
using test_support::InstalledBundle;
using test_support::TempRoot;

// A path as seen from inside a root. `root.at()` turns it into the real location on disk, while
// targets keep it in this form.
const std::string vst3Path = "/Library/Audio/Plug-Ins/VST3/Orvanta Echo.vst3";

// Builds the expected result. Leaving out `version` and `build` is itself an expectation: the
// comparison then fails if `inspect` reports any text.
PluginUpdateInstalled installed(const PluginUpdateTarget& target, PluginUpdateState state,
                                std::optional<std::string> version = std::nullopt,
                                std::optional<std::string> build = std::nullopt) {
    return PluginUpdateInstalled{target, state, std::move(version), std::move(build)};
}

// Wraps the temporary folder in a `FileSystemRoot`, so the absolute path in the target is looked
// up below that folder and not on the machine running the tests.
PluginUpdateInstalled inspect(const TempRoot& root, const PluginUpdateTarget& target) {
    return PluginUpdateFiles::inspect(target, platform::FileSystemRoot(root.path()));
}

// The same four strings must be readable from XML and from binary property lists. The streamed
// flag tells which form failed.
TEST(PluginUpdateInstalled, AnExactBundleIsCurrentInEitherPlistForm) {
    for (bool binary : {false, true}) {
        TempRoot root;
        InstalledBundle bundle;
        bundle.binaryInfo = binary;
        auto target = bundle.target(root, vst3Path);
        EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::current, "1.2.0", "120")) << binary;
    }
}

TEST(PluginUpdateInstalled, NothingAtThePathIsMissing) {
    TempRoot root;
    auto target = InstalledBundle().target(root, vst3Path);
    // The target was made while the bundle existed, so it stays valid and only the disk has
    // changed.
    fs::remove_all(root.at(vst3Path));
    EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::missing));
    // A dangling link counts as nothing, as does a link loop.
    fs::create_symlink("Gone.vst3", root.at(vst3Path));
    EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::missing));
    fs::remove(root.at(vst3Path));
    // A relative link is resolved from its own folder, so this one names itself and can never be
    // followed to an end. The earlier link has to go first, because `create_symlink` fails on a
    // taken name.
    fs::create_symlink("Orvanta Echo.vst3", root.at(vst3Path));
    EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::missing));
    // Whole system folders missing too.
    TempRoot empty;
    EXPECT_EQ(inspect(empty, target), installed(target, PluginUpdateState::missing));
}

// The exact bundle stays on disk throughout, so the blocked state comes from the target. No
// version texts are expected, although a readable Info.plist is there.
TEST(PluginUpdateInstalled, AnInvalidTargetIsBlockedWithoutLooking) {
    TempRoot root;
    auto target = InstalledBundle().target(root, vst3Path);
    auto invalid = target;
    invalid.major = 2;
    EXPECT_EQ(inspect(root, invalid), installed(invalid, PluginUpdateState::blocked));
    invalid = target;
    // Resolves to the very folder that holds the bundle. It is refused for how it is written, not
    // for what it leads to.
    invalid.path = "/Library/Audio/Plug-Ins/VST3/../VST3/Orvanta Echo.vst3";
    EXPECT_EQ(inspect(root, invalid), installed(invalid, PluginUpdateState::blocked));
}

// Contrast with the dangling link above: a link that does lead to a bundle is blocked, not
// missing. Reporting it as missing would hide that something occupies the path.
TEST(PluginUpdateInstalled, LinksOnTheWayToTheBundleBlockIt) {
    {
        // The path itself is a link to a real, exact bundle elsewhere.
        TempRoot root;
        auto target = InstalledBundle().target(root, vst3Path);
        fs::rename(root.at(vst3Path), root.at("/Library/Audio/Plug-Ins/VST3/Real.vst3"));
        fs::create_symlink("Real.vst3", root.at(vst3Path));
        EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::blocked));
    }
    {
        // A folder above the bundle is a link.
        TempRoot root;
        auto target = InstalledBundle().target(root, vst3Path);
        fs::rename(root.at("/Library/Audio/Plug-Ins/VST3"), root.at("/Elsewhere"));
        // The link needs the full temporary path. A plain "/Elsewhere" would be resolved by the
        // system from the real root and miss the moved folder.
        fs::create_symlink(root.at("/Elsewhere"), root.at("/Library/Audio/Plug-Ins/VST3"));
        EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::blocked));
    }
}

// One way to damage a good bundle, with the result expected afterwards. Rows that stop before the
// version comparison leave out the last two fields, which then expect no texts.
struct Spoil {
    const char* name;
    // `bundle` is the real path on disk, for direct file system calls. `TempRoot::write` takes the
    // path inside the root instead, which is why some rows use `vst3Path`.
    std::function<void(const TempRoot&, const std::string& bundle)> change;
    PluginUpdateState state;
    std::optional<std::string> version = std::nullopt;
    std::optional<std::string> build = std::nullopt;
};

// Gives each row its own root, so damage never adds up, and takes the target before the change, so
// it still describes the intact bundle. A failed ASSERT inside a row's function leaves only that
// function; the comparison below still runs.
void checkSpoiled(const std::vector<Spoil>& rows, const InstalledBundle& layout = InstalledBundle()) {
    for (const auto& row : rows) {
        TempRoot root;
        auto target = layout.target(root, vst3Path);
        row.change(root, root.at(vst3Path));
        EXPECT_EQ(inspect(root, target), installed(target, row.state, row.version, row.build)) << row.name;
    }
}

// Starts from strings that match the default bundle and applies the changes, so a row differs from
// a good Info.plist only in what it names. Values can only be strings here; a value of another
// type has to be written by hand.
std::string info(const std::map<std::string, std::string>& changes, bool binary = false) {
    std::map<std::string, std::string> strings = {{"CFBundleIdentifier", "com.orvanta.echo.vst3"},
                                                  {"CFBundleExecutable", "Orvanta Echo"},
                                                  {"CFBundleShortVersionString", "1.2.0"},
                                                  {"CFBundleVersion", "120"}};
    for (const auto& [key, value] : changes) {
        // "<absent>" is a marker that drops the key. An empty string would keep the key with an
        // empty value, which is a different case.
        if (value == "<absent>") strings.erase(key);
        else strings[key] = value;
    }
    return binary ? test_support::infoPlistBinary(strings) : test_support::infoPlistXML(strings);
}

void writeInfo(const std::string& bundle, const std::string& text) {
    fs::remove(bundle + "/Contents/Info.plist");
    FILE* out = std::fopen((bundle + "/Contents/Info.plist").c_str(), "wb");
    // The length comes from the string, not from a terminator, because a binary property list can
    // contain zero bytes.
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

// None of these rows expects a version or build, even where the damaged Info.plist still holds
// readable ones: texts are reported only once the whole plist has been accepted.
TEST(PluginUpdateInstalled, AnUntrustworthyInfoPlistBlocks) {
    // The returned function runs later, inside `checkSpoiled`, so it captures copies of the
    // changes and not references to parameters that are gone by then.
    auto infoChange = [](std::map<std::string, std::string> changes, bool binary = false) {
        return [changes, binary](const TempRoot&, const std::string& b) { writeInfo(b, info(changes, binary)); };
    };
    // The number equals the expected build, so the type alone is wrong. Converting it to "120"
    // would make this bundle pass as current.
    const std::string integerVersion = R"(<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.orvanta.echo.vst3</string>
<key>CFBundleExecutable</key><string>Orvanta Echo</string>
<key>CFBundleShortVersionString</key><string>1.2.0</string>
<key>CFBundleVersion</key><integer>120</integer></dict></plist>)";
    // The line feed rows differ from accepted texts by one trailing character, so trimming or
    // matching only the start would let them through. Two rows use the binary form, so refusal is
    // checked there as well.
    checkSpoiled({
        {"no Info.plist", [](const TempRoot&, const std::string& b) { fs::remove(b + "/Contents/Info.plist"); }, PluginUpdateState::blocked},
        {"Info.plist is a link", [](const TempRoot&, const std::string& b) {
             fs::rename(b + "/Contents/Info.plist", b + "/Contents/Real.plist");
             // The link leads to the original, correct plist. The bytes are fine, so it is the
             // link that must cause the refusal.
             fs::create_symlink("Real.plist", b + "/Contents/Info.plist");
         }, PluginUpdateState::blocked},
        {"Contents is a link", [](const TempRoot&, const std::string& b) {
             fs::rename(b + "/Contents", b + "/Real");
             fs::create_symlink("Real", b + "/Contents");
         }, PluginUpdateState::blocked},
        {"Info.plist is a pipe", [](const TempRoot&, const std::string& b) {
             fs::remove(b + "/Contents/Info.plist");
             // Opening a pipe for reading normally waits for a writer, and none ever comes. Code
             // that opened it without checking the file type would hang the test instead of
             // failing it.
             ASSERT_EQ(::mkfifo((b + "/Contents/Info.plist").c_str(), 0600), 0);
         }, PluginUpdateState::blocked},
        {"Info.plist is a folder", [](const TempRoot&, const std::string& b) {
             fs::remove(b + "/Contents/Info.plist");
             fs::create_directory(b + "/Contents/Info.plist");
         }, PluginUpdateState::blocked},
        {"not a property list", [](const TempRoot&, const std::string& b) { writeInfo(b, "CFBundleIdentifier = x"); }, PluginUpdateState::blocked},
        {"an array at the top", [](const TempRoot&, const std::string& b) {
             // The right bundle id is present, but in an array, where it cannot be looked up by
             // key.
             writeInfo(b, "<plist version=\"1.0\"><array><string>com.orvanta.echo.vst3</string></array></plist>");
         }, PluginUpdateState::blocked},
        {"another bundle id", infoChange({{"CFBundleIdentifier", "com.orvanta.other"}}), PluginUpdateState::blocked},
        {"no bundle id", infoChange({{"CFBundleIdentifier", "<absent>"}}), PluginUpdateState::blocked},
        {"bundle id with a trailing line feed", infoChange({{"CFBundleIdentifier", "com.orvanta.echo.vst3\n"}}), PluginUpdateState::blocked},
        {"another executable", infoChange({{"CFBundleExecutable", "Other"}}), PluginUpdateState::blocked},
        {"no short version", infoChange({{"CFBundleShortVersionString", "<absent>"}}), PluginUpdateState::blocked},
        {"no build", infoChange({{"CFBundleVersion", "<absent>"}}, true), PluginUpdateState::blocked},
        {"build as an integer", [integerVersion](const TempRoot&, const std::string& b) { writeInfo(b, integerVersion); }, PluginUpdateState::blocked},
        {"version with a line feed", infoChange({{"CFBundleShortVersionString", "1.2.0\n"}}), PluginUpdateState::blocked},
        {"build that is no version", infoChange({{"CFBundleVersion", "120a"}}, true), PluginUpdateState::blocked},
    });
}

// Falls into two groups. Where the executable cannot be read as a plain file, or the bundle digest
// cannot be computed, no texts are expected. Where both digests can be taken but differ, the
// version comparison runs, finds 1.2.0 build 120 equal on both sides, and blocks with the texts
// reported.
TEST(PluginUpdateInstalled, AnUntrustworthyExecutableOrBundleBlocks) {
    checkSpoiled({
        {"executable missing", [](const TempRoot&, const std::string& b) { fs::remove(b + "/Contents/MacOS/Orvanta Echo"); }, PluginUpdateState::blocked},
        {"executable is a link to the same bytes", [](const TempRoot&, const std::string& b) {
             fs::rename(b + "/Contents/MacOS/Orvanta Echo", b + "/Contents/MacOS/Real");
             fs::create_symlink("Real", b + "/Contents/MacOS/Orvanta Echo");
         }, PluginUpdateState::blocked},
        {"MacOS is a link", [](const TempRoot&, const std::string& b) {
             fs::rename(b + "/Contents/MacOS", b + "/Contents/Real");
             fs::create_symlink("Real", b + "/Contents/MacOS");
         }, PluginUpdateState::blocked},
        {"executable is a pipe", [](const TempRoot&, const std::string& b) {
             fs::remove(b + "/Contents/MacOS/Orvanta Echo");
             ASSERT_EQ(::mkfifo((b + "/Contents/MacOS/Orvanta Echo").c_str(), 0600), 0);
         }, PluginUpdateState::blocked},
        // The executable matches, so the bundle digest is computed, and fails.
        {"a pipe inside the bundle", [](const TempRoot&, const std::string& b) {
             ASSERT_EQ(::mkfifo((b + "/Contents/Resources/pipe").c_str(), 0600), 0);
         }, PluginUpdateState::blocked},
        {"a link out of the bundle", [](const TempRoot&, const std::string& b) {
             // From Contents/Resources, three steps up lead past Contents and the bundle to the
             // folder that holds it, so the link just escapes.
             fs::create_symlink("../../..", b + "/Contents/Resources/up");
         }, PluginUpdateState::blocked},
        {"a name with a line feed", [](const TempRoot& r, const std::string&) {
             r.write(vst3Path + "/Contents/Resources/bad\nname", "");
         }, PluginUpdateState::blocked},
        // Same version and build as the manifest, different files.
        {"an added file", [](const TempRoot& r, const std::string&) { r.write(vst3Path + "/Contents/Resources/extra", "x"); },
         PluginUpdateState::blocked, "1.2.0", "120"},
        {"a changed executable", [](const TempRoot& r, const std::string&) { r.write(vst3Path + "/Contents/MacOS/Orvanta Echo", "patched"); },
         PluginUpdateState::blocked, "1.2.0", "120"},
        {"a link inside the bundle added", [](const TempRoot&, const std::string& b) {
             // Unlike the link that leads out, this one stays within the bundle. It does not make
             // the digest fail, it only changes it, so the row expects version texts.
             fs::create_symlink("en.lproj", b + "/Contents/Resources/Base.lproj");
         }, PluginUpdateState::blocked, "1.2.0", "120"},
        {"everything but the bundle removed", [](const TempRoot&, const std::string& b) {
             // Info.plist and the executable survive, so the executable digest still matches and
             // only the bundle digest notices the loss.
             fs::remove_all(b + "/Contents/Resources");
         }, PluginUpdateState::blocked, "1.2.0", "120"},
    });

    TempRoot root;
    auto target = InstalledBundle().target(root, vst3Path);
    fs::remove_all(root.at(vst3Path));
    // The folder has to exist again: with nothing at the path the state would be missing, while an
    // empty folder is something that cannot be identified.
    fs::create_directories(root.at(vst3Path));
    EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::blocked)) << "empty bundle";
}

// Installed version and build against the manifest's 1.2.0 build 120.
TEST(PluginUpdateInstalled, DecidesByVersionWhenTheFilesDiffer) {
    // `version` and `build` are written to Info.plist and also expected back unchanged, so "0121"
    // must be reported as it stands and not as "121".
    struct Row {
        std::string version;
        std::string build;
        PluginUpdateState state;
    };
    const std::vector<Row> rows = {
        {"1.3", "1", PluginUpdateState::newer},
        {"1.2.0", "121", PluginUpdateState::newer},
        {"1.2", "0121", PluginUpdateState::newer},
        {"1.1.9", "999", PluginUpdateState::update},
        {"1.2.0", "119", PluginUpdateState::update},
        {"1.2", "120", PluginUpdateState::blocked},
        {"1.2.0.0", "120.0", PluginUpdateState::blocked},
        {"01.2.0", "120", PluginUpdateState::blocked},
    };
    for (const auto& row : rows) {
        // Different executable: decided before the bundle digest is taken,
        // so even a bundle holding a pipe is rated by its version.
        TempRoot root;
        auto target = InstalledBundle().target(root, vst3Path);
        InstalledBundle other;
        other.version = row.version;
        other.build = row.build;
        other.executableContents = "another build";
        // Clears the matching bundle first, so nothing of it is left among the files written next.
        fs::remove_all(root.at(vst3Path));
        other.write(root, vst3Path);
        ASSERT_EQ(::mkfifo(root.at(vst3Path + "/Contents/Resources/pipe").c_str(), 0600), 0);
        EXPECT_EQ(inspect(root, target), installed(target, row.state, row.version, row.build))
            << row.version << " (" << row.build << ")";

        // Same executable, other files differ: the bundle digest decides.
        TempRoot second;
        target = InstalledBundle().target(second, vst3Path);
        // With the target's executable back in place the first digest matches and inspection goes
        // on to the bundle digest. That one differs through the extra file as well as the changed
        // Info.plist.
        other.executableContents = InstalledBundle().executableContents;
        other.files["Contents/Resources/extra"] = "x";
        fs::remove_all(second.at(vst3Path));
        other.write(second, vst3Path);
        EXPECT_EQ(inspect(second, target), installed(target, row.state, row.version, row.build))
            << row.version << " (" << row.build << ") by bundle digest";
    }
}

// Exact files whose texts differ from the manifest's only in form are not
// `current`: the version decision finds them equal and blocks them.
TEST(PluginUpdateInstalled, EqualDigestsWithOtherVersionTextsAreBlocked) {
    TempRoot root;
    InstalledBundle bundle;
    bundle.version = "1.0";
    bundle.build = "5";
    // The digests in the target are taken from these files. Editing only its texts below leaves
    // both digests matching, so the texts alone decide the outcome.
    auto target = bundle.target(root, vst3Path);
    target.version = "1.0.0";
    EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::blocked, "1.0", "5"));
    target.version = "1.0";
    target.build = "5.0";
    EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::blocked, "1.0", "5"));
    // Build 5 exceeds 4, so the bundle is rated newer although its files match the target's
    // digests exactly.
    target.build = "4";
    EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::newer, "1.0", "5"));
}

TEST(PluginUpdateInstalled, InspectsEveryInstallRoot) {
    const std::vector<std::pair<std::string, std::string>> places = {
        {"AU", "/Library/Audio/Plug-Ins/Components/Orvanta Echo.component"},
        {"AU", "/Applications/Orvanta/Audio Units/Orvanta Echo.app"},
        {"AAX", "/Library/Application Support/Avid/Audio/Plug-Ins/Orvanta Echo.aaxplugin"},
    };
    for (const auto& [format, path] : places) {
        TempRoot root;
        auto target = InstalledBundle().target(root, path);
        // `target()` is given only the path, so the format that belongs to it is set by hand.
        // Otherwise format and install folder would not agree.
        target.format = format;
        EXPECT_EQ(inspect(root, target), installed(target, PluginUpdateState::current, "1.2.0", "120")) << path;
    }
}

// Compares digests taken before and after, so it notices whatever changes the bundle digest
// covers. The results of `inspect` are dropped on purpose.
TEST(PluginUpdateInstalled, NeverChangesTheBundle) {
    TempRoot root;
    auto target = InstalledBundle().target(root, vst3Path);
    std::string before = PluginUpdateFiles::bundleDigest(root.at(vst3Path));
    auto other = target;
    // An executable digest that differs from the installed one sends the first call down the
    // version comparison. The second call, with the unaltered target, goes through the bundle
    // digest, so both routes are covered.
    other.executableSHA256 = std::string(64, '0');
    inspect(root, other);
    inspect(root, target);
    EXPECT_EQ(PluginUpdateFiles::bundleDigest(root.at(vst3Path)), before);
}

// Checks both directions for each listed state, so a text written out reads back as the same
// state. Other texts give no value, not a default, and case matters.
TEST(PluginUpdateState, RawValuesAreTheCaseNames) {
    for (auto [state, text] : std::vector<std::pair<PluginUpdateState, std::string>>{
             {PluginUpdateState::missing, "missing"},
             {PluginUpdateState::current, "current"},
             {PluginUpdateState::update, "update"},
             {PluginUpdateState::newer, "newer"},
             {PluginUpdateState::blocked, "blocked"}}) {
        EXPECT_EQ(rawValue(state), text);
        EXPECT_EQ(pluginUpdateState(text), state);
    }
    EXPECT_EQ(pluginUpdateState("Current"), std::nullopt);
    EXPECT_EQ(pluginUpdateState(""), std::nullopt);
}

// The processor is fixed to x86_64 and the rows vary one condition around it: the architecture
// list, the running system, or the manager inside the package against the running one.
TEST(PluginUpdateCompatible, TestsProcessorSystemAndContainedManager) {
    PluginUpdateRelease release;
    release.architectures = {"arm64"};
    release.minimumOSVersion = "13.0";
    release.managerVersion = "2.0";
    struct Row {
        const char* name;
        std::vector<std::string> architectures;
        std::optional<std::string> managerVersion;
        std::string running;
        std::string os;
        bool compatible;
    };
    // Versions compare by value here too: system 13 meets the minimum 13.0, and manager 2.1.0
    // counts as the same as 2.1. A package with manager 2.0 is refused while 2.1 runs, since
    // installing it would go backwards. Without a contained manager that check does not apply,
    // even when 9.9 is running.
    const std::vector<Row> rows = {
        {"no x86_64", {"arm64"}, std::nullopt, "1.0", "14.0", false},
        {"x86_64", {"arm64", "x86_64"}, std::nullopt, "1.0", "14.0", true},
        {"system at the minimum", {"x86_64"}, std::nullopt, "1.0", "13", true},
        {"system older", {"x86_64"}, std::nullopt, "1.0", "12.7.1", false},
        {"no macOS here", {"x86_64"}, std::nullopt, "1.0", "0.0.0", false},
        {"package brings an older manager", {"x86_64"}, "2.0", "2.1", "14.0", false},
        {"package brings the same manager", {"x86_64"}, "2.1.0", "2.1", "14.0", true},
        {"package brings a newer manager", {"x86_64"}, "2.2", "2.1", "14.0", true},
        {"package brings no manager", {"x86_64"}, std::nullopt, "9.9", "14.0", true},
    };
    for (const auto& row : rows) {
        // `release` is shared by the rows. Both varied fields are overwritten each time, so
        // nothing carries over, while the minimum system stays at 13.0.
        release.architectures = row.architectures;
        release.managerVersion = row.managerVersion;
        EXPECT_EQ(PluginUpdateFiles::compatible(release, row.running, "x86_64", row.os), row.compatible) << row.name;
    }
}

}  // namespace
