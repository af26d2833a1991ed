/*
 * Runs the uninstall script over a tree holding every product in every place and compares the
 * tree, the messages and the exit status with what the arguments allow. The fixture fills a fresh
 * temporary root for each test, stores the adapted script in it and records a listing of the
 * result. Tests then call the script through the fake pkexec runner and judge it by listings taken
 * before and after, so a snapshot has to be renewed after each deliberate change to the tree. The
 * product table and its places drive both the setup and the expected output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "organizer/ManagerUninstallCommand.h"
#include "platform/PkexecAdministratorRunner.h"
#include "platform/Unicode.h"
#include "support/Fakes.h"
#include "support/TempRoot.h"

// The uninstall script as shipped in the bundle, run as root over a whole
// system tree laid out in a temporary root. The shipped script has its root
// fixed to "/" in one line; the test runs a copy in which only that line
// names the temporary root, so no argument or environment variable of the
// real script can ever move where it deletes.
namespace {

namespace fs = std::filesystem;
using test_support::TempRoot;
using ManagerUninstallCommand::shellQuote;

// The line break belongs to the match, so the text put in its place must end with one as well, or
// the next script line would be joined to it.
const std::string rootLine = "ORVANTA_ROOT=''\n";

// The id is what the script takes as its argument and puts in backup folder names; container is
// the app folder, while name is the stem of the component, VST3 and AAX bundles.
struct Product {
    std::string id;
    std::string container;
    std::string identifier;
    std::string name;
};

// The order matters: expected output is built by walking this table, and the backup test picks the
// compressor by its index 4. With 12 products and 5 places each, the setup creates 60 bundles.
const std::vector<Product> products = {
    {"gate", "StrenkGateAU.app", "com.orvanta.strenkgate", "Orvanta Strenk Gate"},
    {"deesser", "Orvanta Strenk De-Esser AU.app", "com.orvanta.strenkdeesser.auhost", "Orvanta Strenk De-Esser"},
    {"analyzer", "Orvanta Strenk Analyzer AU.app", "com.orvanta.strenkanalyzer.auhost", "Orvanta Strenk Analyzer"},
    {"eq", "Orvanta Strenk EQ AU.app", "com.orvanta.strenkeq.auhost", "Orvanta Strenk EQ"},
    {"compressor", "Orvanta Strenk Compressor AU.app", "com.orvanta.strenkcompressor.auhost",
     "Orvanta Strenk Compressor"},
    {"limiter", "Orvanta Strenk Limiter AU.app", "com.orvanta.strenklimiter.auhost", "Orvanta Strenk Limiter"},
    {"pitchshifter", "Orvanta Strenk Pitch Shifter AU.app", "com.orvanta.strenkpitchshifter.auhost",
     "Orvanta Strenk Pitch Shifter"},
    {"delay", "Orvanta Strenk Delay AU.app", "com.orvanta.strenkdelay.auhost", "Orvanta Strenk Delay"},
    {"reverb", "Orvanta Strenk Reverb AU.app", "com.orvanta.strenkreverb.auhost", "Orvanta Strenk Reverb"},
    {"noisereduction", "Orvanta Strenk Noise Reduction AU.app", "com.orvanta.strenknoisereduction.auhost",
     "Orvanta Strenk Noise Reduction"},
    {"volmira", "Orvanta Strenk Volmira AU.app", "com.orvanta.volmira.auhost", "Orvanta Volmira"},
    {"kestrune", "Orvanta KESTRUNE AU.app", "com.orvanta.kestrune.auhost", "Orvanta KESTRUNE"},
};

const std::string backupsPath = "/Library/Application Support/Orvanta/Installer Backups";

// Every bundle the script may remove, by product and format.
std::vector<std::pair<std::string, std::string>> placesOf(const Product& p) {
    // Paths are system paths without the temporary root, as the script prints them in its removal
    // lines; pass them through root.at before touching the disk. The order here is also the order
    // in which those lines are expected for one product.
    return {
        {"AU", "/Applications/" + p.container},
        {"AU", "/Applications/Orvanta/Audio Units/" + p.container},
        {"AU", "/Library/Audio/Plug-Ins/Components/" + p.name + ".component"},
        {"VST3", "/Library/Audio/Plug-Ins/VST3/" + p.name + ".vst3"},
        {"AAX", "/Library/Application Support/Avid/Audio/Plug-Ins/" + p.name + ".aaxplugin"},
    };
}

// What must survive every uninstall.
const std::vector<std::string> keepers = {
    "/Applications/Orvanta Manager.app/Contents/Info.plist",
    "/Library/Audio/Presets/Orvanta/Strenk Gate/Vocal.aupreset",
    "/Library/Audio/Plug-Ins/VST3/Other Maker.vst3/Contents/Info.plist",
    "/Applications/Orvanta/Audio Units/Unrelated AU.app/Contents/Info.plist",
};

// The final line break counts: the backup test adds one to the runner's text before comparing it
// with this string.
std::string plist(const std::string& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           identifier +
           "</string><key>CFBundleShortVersionString</key><string>1.2.0</string>"
           "<key>CFBundleVersion</key><string>120</string></dict></plist>\n";
}

// The binary's text contains its own path, so the legacy and organized copies of one product
// differ and a mixed-up backup would show. The link points to nothing inside the bundle, which
// reveals any step that follows links instead of copying them. It is made last because the writes
// before it provide the Contents folder.
void makeBundle(const TempRoot& root, const std::string& path, const std::string& identifier) {
    root.write(path + "/Contents/Info.plist", plist(identifier));
    root.write(path + "/Contents/MacOS/binary", "binary of " + path);
    fs::create_symlink("Versions/A/Resources", root.at(path + "/Contents/Current"));
}

// Describes a tree as text relative to the folder, so copies at different locations can be
// compared: a link gives "/Contents/Current -> Versions/A/Resources", a file its path and content,
// a folder just its path. Modes and owners are not recorded. A missing folder gives an empty set,
// the same as an empty one.
std::set<std::string> listing(const std::string& folder) {
    std::set<std::string> out;
    if (!fs::exists(folder)) return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string entry = it->path().string().substr(folder.size());
        // Links are tested first because is_regular_file follows them and would record the
        // target's content instead. The iterator does not descend into linked folders by default.
        if (it->is_symlink())
            entry += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            entry += " = " + test_support::readText(it->path().string());
        out.insert(entry);
    }
    return out;
}

// Success fills output; an error fills status and error. If the runner gives no reply at all, both
// optionals stay empty, so comparing status with a number fails rather than passing by chance.
struct ScriptRun {
    std::optional<std::string> output;
    std::optional<std::int64_t> status;
    std::string error;
};

// GoogleTest builds a new fixture object for each test, so no test sees the removals of another.
// Within one test, successive runs share the same tree.
class UninstallScript : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the tests can rely on a filled
        // tree and on being root.
        if (::geteuid() != 0) GTEST_SKIP() << "the uninstall script runs as root only";
        for (const auto& p : products)
            for (const auto& [format, place] : placesOf(p)) makeBundle(root, place, p.identifier);
        for (const auto& keeper : keepers) root.write(keeper, "keep");
        std::string shipped =
            test_support::readText(std::string(ORVANTA_BUNDLE_DIR) + "/Contents/Resources/UninstallPlugins.command");
        auto at = shipped.find(rootLine);
        ASSERT_NE(at, std::string::npos);
        // A second match would leave one root line unchanged in the copy and the script could act
        // on the real system, so exactly one is required.
        ASSERT_EQ(shipped.find(rootLine, at + 1), std::string::npos);
        shipped.replace(at, rootLine.size(), "ORVANTA_ROOT=" + shellQuote(root.path()) + "\n");
        script = root.write("/Applications/Orvanta Manager.app/Contents/Resources/UninstallPlugins.command", shipped);
        // Taken last, so that it includes the script copy itself.
        before = listing(root.path());
    }

    // Each argument is quoted on its own, so values such as "all;", "AU VST3" or an empty string
    // reach the script as one unchanged argument. An empty vector adds nothing and runs the script
    // without arguments.
    ScriptRun run(const std::vector<std::string>& arguments) {
        std::string line = "/bin/sh " + shellQuote(script);
        for (const auto& a : arguments) line += " " + shellQuote(a);
        platform::PkexecAdministratorRunner runner(test_support::fake("pkexec"));
        auto reply = runner.run({ManagerUninstallCommand::administratorScript(line), line});
        ScriptRun out;
        if (!reply) return out;
        out.output = reply->text;
        if (reply->error) {
            out.status = reply->error->number;
            out.error = reply->error->message.value_or("");
        }
        return out;
    }

    // The backups left behind, by the system path they came from.
    std::map<std::string, std::string> backups() {
        std::map<std::string, std::string> out;
        std::string folder = root.at(backupsPath);
        if (!fs::exists(folder)) return out;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string note = test_support::readText(entry.path().string() + "/RESTORE.txt");
            // "Original: " is 10 characters long, and the path ends at the first line break. For
            // "Original: /Applications/X.app" the break is at 29, so 19 characters are taken. A
            // note shorter than 10 characters makes substr throw.
            std::string original = note.substr(10, note.find('\n') - 10);
            out[original] = entry.path().filename().string();
        }
        return out;
    }

    TempRoot root;
    std::string script;
    std::set<std::string> before;
};

TEST_F(UninstallScript, RemovesExactlyTheChosenBundles) {
    struct Case {
        std::string product;
        std::string formats;
    };
    // The cases run one after another on the same tree, so later ones meet bundles that are
    // already gone. The last one finds VST3 bundles for only 10 of the 12 products, as kestrune
    // and deesser lost theirs before, and must report just those 10.
    const Case cases[] = {
        {"gate", "AU"}, {"kestrune", "AU,VST3"}, {"volmira", "AAX"}, {"deesser", "AAX,AU,VST3"}, {"all", "VST3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product + " " + c.formats);
        std::set<std::string> present;
        for (const auto& p : products)
            for (const auto& [format, place] : placesOf(p))
                if (fs::exists(root.at(place))) present.insert(place);

        ScriptRun result = run({c.product, c.formats});
        ASSERT_TRUE(result.output.has_value()) << result.error;

        std::string expectedOutput;
        for (const auto& p : products) {
            for (const auto& [format, place] : placesOf(p)) {
                // Commas around both sides make the search match whole items: "AU" is looked up as
                // ",AU," in ",AU,VST3,".
                bool chosen = (c.product == "all" || c.product == p.id) &&
                              (("," + c.formats + ",").find("," + format + ",") != std::string::npos);
                bool was = present.count(place) > 0;
                // A place survives exactly when it was there and was not chosen, which also
                // catches a bundle that disappears or reappears without being asked for.
                EXPECT_EQ(fs::exists(root.at(place)), was && !chosen) << place;
                if (was && chosen) expectedOutput += "Removido: " + place + "\n";
            }
        }
        EXPECT_EQ(*result.output, expectedOutput + "Desinstalação concluída. Reabra sua DAW para atualizar a lista.");
        for (const auto& keeper : keepers) EXPECT_TRUE(fs::exists(root.at(keeper))) << keeper;
    }
    // Nothing left to remove.
    ScriptRun again = run({"gate", "AU"});
    // The first case already removed these bundles; finding none still counts as success, so the
    // text arrives as output and not as an error.
    EXPECT_EQ(again.output, "Nenhum plugin dos formatos escolhidos estava instalado.");
}

TEST_F(UninstallScript, LeavesARestorableInstallerBackupOfEachContainer) {
    const Product& p = products[4];  // compressor
    std::string legacy = "/Applications/" + p.container;
    std::string organized = "/Applications/Orvanta/Audio Units/" + p.container;
    // Both listings must be taken before the run, which deletes the bundles they describe.
    auto legacyBefore = listing(root.at(legacy));
    auto organizedBefore = listing(root.at(organized));

    ScriptRun result = run({p.id, "AU"});
    ASSERT_TRUE(result.output.has_value()) << result.error;

    std::string backupsFolder = root.at(backupsPath);
    struct stat info {};
    ASSERT_EQ(::lstat(backupsFolder.c_str(), &info), 0);
    // The mask 07777 drops the file type and keeps the permission bits along with set-id and
    // sticky, so none of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, 0u);

    auto found = backups();
    // One for each AU place of the product: legacy, organized and Components.
    ASSERT_EQ(found.size(), 3u);
    for (const auto& [place, contents] : {std::pair{legacy, legacyBefore}, std::pair{organized, organizedBefore}}) {
        SCOPED_TRACE(place);
        ASSERT_EQ(found.count(place), 1u);
        std::string name = found[place];
        EXPECT_TRUE(platform::Unicode::fullMatch("au-compressor\\.[A-Za-z0-9]{6}", name)) << name;
        std::string folder = backupsFolder + "/" + name;
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        ASSERT_EQ(::lstat((folder + "/original.zip").c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_nlink, 1u);
        ASSERT_EQ(::lstat((folder + "/RESTORE.txt").c_str(), &info), 0);
        // Unlike the archive, the note may be readable by others; only writing by group or others
        // is ruled out.
        EXPECT_EQ(info.st_mode & 022, 0u);
        EXPECT_EQ(test_support::readText(folder + "/RESTORE.txt"),
                  "Original: " + place +
                      "\nNew location: Uninstalled; restore from original.zip if needed\n"
                      "Bundle identifier: com.orvanta.strenkcompressor.auhost\nArchive: original.zip\n");

        // The archive holds the bundle folder itself, links kept as links.
        std::string out = root.makeFolder("/extract" + std::to_string(found.size()) + name);
        std::string line = "cd " + shellQuote(out) + " && /usr/bin/unzip -q " + shellQuote(folder + "/original.zip");
        platform::PkexecAdministratorRunner runner(test_support::fake("pkexec"));
        auto reply = runner.run({"", line});
        ASSERT_TRUE(reply && reply->text) << (reply && reply->error ? reply->error->message.value_or("") : "");
        EXPECT_EQ(listing(out + "/" + p.container), contents);
        // Reading one member by its full name shows that paths in the archive start with the
        // container folder.
        std::string member = "/usr/bin/unzip -p " + shellQuote(folder + "/original.zip") + " " +
                             shellQuote(p.container + "/Contents/Info.plist");
        reply = runner.run({"", member});
        ASSERT_TRUE(reply && reply->text);
        EXPECT_EQ(*reply->text + "\n", plist(p.identifier));
    }
    // The Components bundle keeps a backup too, in a form of its own.
    std::string component = "/Library/Audio/Plug-Ins/Components/" + p.name + ".component";
    ASSERT_EQ(found.count(component), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(found[component].rfind("component-compressor.", 0), 0u);
}

TEST_F(UninstallScript, RefusesUnknownArgumentsAndRemovesNothing) {
    // Besides wrong counts and unknown names, this fixes the format list: case matters, and items
    // must ascend without repeats or a trailing comma. "AU,AAX" is refused here, while
    // "AAX,AU,VST3" is accepted in the removal test.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"gate"},
        {"gate", "AU", "extra"},
        {"Gate", "AU"},
        {"clap", "AU"},
        {"", "AU"},
        {"all;", "AU"},
        {"gate", "au"},
        {"gate", "CLAP"},
        {"gate", "AU,AAX"},
        {"gate", "AU,AU"},
        {"gate", ""},
        {"gate", "AU,"},
        {"gate", "AU VST3"},
        {"--", "AU"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        ScriptRun result = run(arguments);
        EXPECT_FALSE(result.output.has_value());
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.error, "Argumentos de desinstalação inválidos.");
    }
    // One comparison after the loop covers all the refused calls, since a change made by any of
    // them would still be there.
    EXPECT_EQ(listing(root.path()), before);
}

TEST_F(UninstallScript, FollowsNoLinkAndRemovesNothingWhenAPlaceIsUnexpected) {
    // A bundle place that is a link to a folder elsewhere.
    std::string elsewhere = root.makeFolder("/elsewhere/Important");
    root.write("/elsewhere/Important/data", "precious");
    std::string vst3 = root.at("/Library/Audio/Plug-Ins/VST3/Orvanta Strenk EQ.vst3");
    fs::remove_all(vst3);
    fs::create_symlink(elsewhere, vst3);
    auto snapshot = listing(root.path());

    // Gate and other products come before EQ in the table, yet nothing may be gone afterwards: all
    // the places have to be checked before the first removal, not one by one while deleting.
    ScriptRun result = run({"all", "AU,VST3"});
    EXPECT_FALSE(result.output.has_value());
    EXPECT_EQ(result.status, 1);
    // Error messages name the path including the temporary root, unlike the removal lines, which
    // show the system path.
    EXPECT_EQ(result.error, "Item inesperado em " + vst3 + ". Nada foi removido.");
    EXPECT_EQ(listing(root.path()), snapshot);
    EXPECT_FALSE(fs::exists(root.at(backupsPath)));

    // A folder on the way that someone else may write to.
    fs::remove(vst3);
    std::string components = root.at("/Library/Audio/Plug-Ins/Components");
    ASSERT_EQ(::chown(components.c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(components.c_str(), 0775), 0);
    // The link was removed since the last snapshot, so a new one is needed.
    snapshot = listing(root.path());
    result = run({"gate", "AU"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, "Pasta com permissões inesperadas: " + components + ". Nada foi removido.");
    EXPECT_EQ(listing(root.path()), snapshot);

    // A backup folder that is not private is not used, nor repaired.
    ASSERT_EQ(::chmod(components.c_str(), 0755), 0);
    std::string backupsFolder = root.makeFolder(backupsPath);
    ASSERT_EQ(::chmod(backupsFolder.c_str(), 0755), 0);
    snapshot = listing(root.path());
    result = run({"gate", "AU"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, "Pasta com permissões inesperadas: " + backupsFolder + ". Nada foi removido.");
    EXPECT_EQ(listing(root.path()), snapshot);
}

TEST_F(UninstallScript, RunsBehindTheSignatureTestOfTheInstalledBundle) {
    // The whole administrator line: codesign test, then the script with the
    // product id and the ascending formats.
    root.write("/usr/bin/codesign", "#!/bin/sh\nexit 0\n");
    ::chmod(root.at("/usr/bin/codesign").c_str(), 0755);
    platform::FileSystemRoot system(root.path());
    // The formats are given as VST3, then AU, but the script accepts only ascending lists, so the
    // built line has to carry them as "AU,VST3".
    std::string line =
        ManagerUninstallCommand::commandLine(ManagerInstalledProduct::kestrune, {"VST3", "AU"}, system);
    platform::PkexecAdministratorRunner runner(test_support::fake("pkexec"));
    auto reply = runner.run({"", line});
    ASSERT_TRUE(reply && reply->text) << (reply && reply->error ? reply->error->message.value_or("") : "");
    EXPECT_FALSE(fs::exists(root.at("/Library/Audio/Plug-Ins/VST3/Orvanta KESTRUNE.vst3")));
    EXPECT_FALSE(fs::exists(root.at("/Applications/Orvanta KESTRUNE AU.app")));
    EXPECT_TRUE(fs::exists(root.at("/Library/Application Support/Avid/Audio/Plug-Ins/Orvanta KESTRUNE.aaxplugin")));

    // A failing signature test: nothing runs.
    root.write("/usr/bin/codesign", "#!/bin/sh\necho 'invalid signature' >&2\nexit 1\n");
    ::chmod(root.at("/usr/bin/codesign").c_str(), 0755);
    // Taken after codesign was rewritten, as the listing includes file contents.
    auto snapshot = listing(root.path());
    // This would remove everything still installed, so an unchanged tree shows that the script
    // never started.
    line = ManagerUninstallCommand::commandLine(ManagerInstalledProduct::all, {"AAX", "AU", "VST3"}, system);
    reply = runner.run({"", line});
    ASSERT_TRUE(reply && reply->error);
    EXPECT_EQ(reply->error->message, "invalid signature");
    EXPECT_EQ(listing(root.path()), snapshot);
}

}  // namespace
