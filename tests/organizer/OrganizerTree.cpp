/*
 * Builds a temporary system tree with signed plug-in bundles and makes organizers that work inside
 * it. Methods take and return system paths such as /Applications/X.app, and real() turns them into
 * paths under the temporary root. Both bundle makers go through makeBundle, which writes the
 * content and signs it last. Organizers made here use the fake codesign and report their host
 * checks back to the tree.
 */
#include "organizer/OrganizerTree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Process.h"
#include "support/Fakes.h"
#include "updates/PluginUpdateFiles.h"

namespace organizer_test {

namespace fs = std::filesystem;

OrganizerTree::OrganizerTree(test_support::TempRoot::Reach reach) : root_(reach) { layOut(); }

void OrganizerTree::layOut() const {
    root_.makeFolder("Applications");
    root_.makeFolder("Library/Application Support/Orvanta");
    // Modes are set explicitly because those of newly made folders depend on the umask of whoever
    // runs the tests.
    for (const char* folder : {"Applications", "Library", "Library/Application Support",
                               "Library/Application Support/Orvanta"})
        fs::permissions(root_.at(folder), fs::perms(0755));
}

void OrganizerTree::makeBundle(const std::string& systemPath, const BundleLayout& layout) const {
    std::string bundle = real(systemPath);
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::create_directories(bundle + "/Contents/Resources");
    for (const auto& folder : {bundle, bundle + "/Contents", bundle + "/Contents/MacOS", bundle + "/Contents/Resources"})
        fs::permissions(folder, fs::perms(0755));
    // The layout's values go in without XML escaping, so they must not contain & or <. The
    // executable named here must match the file written to MacOS below.
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>" + layout.identifier + "</string>"
        "<key>CFBundleShortVersionString</key><string>" + layout.version + "</string>"
        "<key>CFBundleVersion</key><string>" + layout.build + "</string>"
        "<key>CFBundleExecutable</key><string>Plugin</string>"
        "</dict></plist>\n";
    std::string relative = systemPath.substr(1);
    root_.write(relative + "/Contents/Info.plist", plist);
    root_.write(relative + "/Contents/MacOS/Plugin", "binary " + layout.payload);
    fs::permissions(bundle + "/Contents/MacOS/Plugin", fs::perms(0755));
    root_.write(relative + "/Contents/Resources/payload.txt", layout.payload);
    // The relative target keeps the link valid when the bundle is moved. Creating it fails if it
    // already exists, so a bundle can be made only once at a path.
    fs::create_symlink("payload.txt", bundle + "/Contents/Resources/current");
    // Without a signedIdentifier the bundle is signed under its own identifier; a different one
    // makes the signature disagree with the plist, and an empty one leaves the bundle unsigned.
    // Signing comes last because it must cover the files written above.
    std::string identifier = layout.signedIdentifier.value_or(layout.identifier);
    if (!identifier.empty()) sign(systemPath, identifier);
}

std::string OrganizerTree::legacy(const InstalledPluginOrganizer::Entry& entry, const BundleLayout& layout) const {
    std::string path = "/Applications/" + entry.name;
    makeBundle(path, layout);
    return path;
}

// May be called repeatedly, but each call puts both folders back to 0755, so a test that wants
// other modes must set them afterwards.
void OrganizerTree::makeOrganizedFolder() const {
    fs::create_directories(real("/Applications/Orvanta/Audio Units"));
    fs::permissions(real("/Applications/Orvanta"), fs::perms(0755));
    fs::permissions(real("/Applications/Orvanta/Audio Units"), fs::perms(0755));
}

std::string OrganizerTree::organized(const InstalledPluginOrganizer::Entry& entry, const BundleLayout& layout) const {
    makeOrganizedFolder();
    std::string path = "/Applications/Orvanta/Audio Units/" + entry.name;
    makeBundle(path, layout);
    return path;
}

// The iterator does not yield the starting folder, so the bundle itself keeps its owner. lchown
// changes a link rather than its target. A failed assertion ends only this helper, not the calling
// test.
void OrganizerTree::giveInsideTo(const std::string& systemPath, uid_t user) const {
    for (const auto& item : fs::recursive_directory_iterator(real(systemPath)))
        ASSERT_EQ(::lchown(item.path().c_str(), user, user), 0) << item.path();
}

void OrganizerTree::openInside(const std::string& systemPath) const {
    // is_directory follows links, so links are excluded by hand; otherwise the mode of a link's
    // target would change.
    for (const auto& item : fs::recursive_directory_iterator(real(systemPath)))
        if (item.is_directory() && !item.is_symlink()) fs::permissions(item.path(), fs::perms(0777));
}

void OrganizerTree::sign(const std::string& systemPath, const std::string& identifier,
                         const std::string& identity) const {
    // With --force an existing signature is replaced, so a bundle can be signed again after a
    // change.
    auto run = platform::runProcess(test_support::fake("codesign"),
                                    {"--force", "--sign", identity, "--identifier", identifier, real(systemPath)});
    ASSERT_TRUE(run.succeeded()) << std::string(run.output.begin(), run.output.end());
    fs::permissions(real(systemPath) + "/Contents/_CodeSignature", fs::perms(0755));
    fs::permissions(real(systemPath) + "/Contents/_CodeSignature/CodeResources", fs::perms(0644));
}

// A bundle that cannot be digested, such as a missing one, gives nothing instead of throwing, so
// two such bundles compare equal.
std::optional<std::string> OrganizerTree::digest(const std::string& systemPath) const {
    try {
        return PluginUpdateFiles::bundleDigest(real(systemPath));
    } catch (...) {
        return std::nullopt;
    }
}

InstalledPluginOrganizer::Configuration OrganizerTree::configuration() const {
    InstalledPluginOrganizer::Configuration configuration;
    configuration.root = platform::FileSystemRoot(root_.path());
    configuration.systemOwnership = true;
    configuration.codesign = test_support::fake("codesign");
    // The tree outlives every organizer a test makes from it.
    configuration.checkHosts = [this] {
        // Counted before the hook runs, so the hook sees 1 at the first check and can act at a
        // chosen one.
        ++*hostChecks;
        if (onCheckHosts) onCheckHosts(*hostChecks);
    };
    return configuration;
}

InstalledPluginOrganizer OrganizerTree::organizer(std::shared_ptr<const InstalledPluginOrganizer::FileOperations> files,
                                                  std::shared_ptr<const platform::Archiver> archiver) const {
    auto configured = configuration();
    configured.files = std::move(files);
    if (archiver) configured.archiver = std::move(archiver);
    return InstalledPluginOrganizer(configured);
}

const InstalledPluginOrganizer::Entry& entry(std::size_t index) { return InstalledPluginOrganizer::entries().at(index); }

// Takes a real path, not a system path. A link reports its own mode, and 0 also stands for a
// failed lstat.
mode_t modeOf(const std::string& realPath) {
    struct stat info{};
    if (::lstat(realPath.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// An Issue comes back as its bare message, while other standard exceptions get a prefix so that
// they cannot pass for one.
std::string issueOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const InstalledPluginOrganizer::Issue& issue) {
        return issue.message();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no failure";
}

}  // namespace organizer_test
