#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "organizer/InstalledPluginOrganizer.h"
#include "support/TempRoot.h"

namespace organizer_test {

// Skips the calling test unless it runs as root: the ownership rules can
// only be exercised with files that root owns.
#define ORGANIZER_REQUIRES_ROOT()                                                   \
    do {                                                                            \
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for the ownership rules"; \
    } while (0)

struct BundleLayout {
    BundleLayout(std::string identifier, std::string version = "1.0", std::string build = "1",
               std::string payload = "payload", std::optional<std::string> signedIdentifier = std::nullopt)
        : identifier(std::move(identifier)),
          version(std::move(version)),
          build(std::move(build)),
          payload(std::move(payload)),
          signedIdentifier(std::move(signedIdentifier)) {}

    std::string identifier;
    std::string version;
    std::string build;
    // Differs between copies whose contents must differ.
    std::string payload;
    // Signs with this identifier instead; an empty text leaves the bundle
    // unsigned.
    std::optional<std::string> signedIdentifier;
};

// A whole system tree in a temporary root: "/Applications", the backup
// folder and bundles signed by the fake codesign.
class OrganizerTree {
public:
    // Reach::everyone when a child runs in the tree as another user.
    explicit OrganizerTree(test_support::TempRoot::Reach reach = test_support::TempRoot::Reach::owner);

    const test_support::TempRoot& root() const { return root_; }
    // Makes "/Applications" and the folders above the backup folder (0755);
    // the constructor does, and a test that mounts a volume over the root
    // does again.
    void layOut() const;
    // The real path of a system path inside the tree.
    std::string real(const std::string& systemPath) const { return root_.at(systemPath); }

    // Makes a signed bundle at a system path (folders 0755, files 0644).
    void makeBundle(const std::string& systemPath, const BundleLayout& layout) const;
    // Makes the organized folder, "/Applications/Orvanta/Audio Units", and
    // its parent (0755), as the organizer makes them.
    void makeOrganizedFolder() const;
    // A bundle for a table entry at its legacy or organized place.
    std::string legacy(const InstalledPluginOrganizer::Entry& entry, const BundleLayout& layout) const;
    std::string organized(const InstalledPluginOrganizer::Entry& entry, const BundleLayout& layout) const;
    // Gives every item inside the bundle at a system path to `user`, links
    // as themselves, and leaves the bundle's own folder as it is: a copy
    // whose owner was set by hand, without going down into it (only root can
    // give files away).
    void giveInsideTo(const std::string& systemPath, uid_t user) const;
    // Opens every folder inside the bundle at a system path to all (0777);
    // its own folder stays as it is, as the organizer takes only such a
    // copy. The signature does not cover modes, so it still holds.
    void openInside(const std::string& systemPath) const;
    // Signs (again) with the fake codesign, as the maker's identity or as
    // `identity`.
    void sign(const std::string& systemPath, const std::string& identifier,
              const std::string& identity = "Developer ID Application: Orvanta Audio (K7QW2M9XZT)") const;

    // The bundle digest at a system path, or nothing when none can be taken.
    std::optional<std::string> digest(const std::string& systemPath) const;

    InstalledPluginOrganizer::Configuration configuration() const;
    InstalledPluginOrganizer organizer() const { return InstalledPluginOrganizer(configuration()); }
    // The same, moving and removing through `files`, and archiving through
    // `archiver` when one is given.
    InstalledPluginOrganizer organizer(std::shared_ptr<const InstalledPluginOrganizer::FileOperations> files,
                                       std::shared_ptr<const platform::Archiver> archiver = nullptr) const;

    // Called by the organizer's host check; counts calls.
    std::function<void(int call)> onCheckHosts;
    std::shared_ptr<int> hostChecks = std::make_shared<int>(0);

private:
    test_support::TempRoot root_;
};

const InstalledPluginOrganizer::Entry& entry(std::size_t index);

// A user who is not the test's, for files of someone else.
inline constexpr uid_t anotherUser = 65534;

// Mode bits of a real path (lstat).
mode_t modeOf(const std::string& realPath);

// The organizer's message for the failure of `call`; "other: ..." for any
// other error, "no failure" when it succeeds.
std::string issueOf(const std::function<void()>& call);

}  // namespace organizer_test
