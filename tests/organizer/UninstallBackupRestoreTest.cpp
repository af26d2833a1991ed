/*
 * Removes two Audio Unit containers with the shipped uninstall script and brings them back through
 * the organizer, to show that both sides agree on the backups. The containers are digested first,
 * then a copy of the script with its root line replaced runs through the fake pkexec runner. The
 * organizer is created only after the removal, so its listing is read from what the script left,
 * and the restored containers are compared with the first digests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "organizer/InstalledPluginOrganizer.h"
#include "organizer/ManagerUninstallCommand.h"
#include "organizer/OrganizerTree.h"
#include "platform/PkexecAdministratorRunner.h"
#include "support/Fakes.h"

// What the uninstall script leaves behind is what the restore screen lists:
// each removed Audio Unit container comes back from its installer backup.
namespace {

namespace fs = std::filesystem;
using organizer_test::BundleLayout;
using organizer_test::entry;

TEST(UninstallBackupRestore, RemovedContainersAreListedAndRestored) {
    ORGANIZER_REQUIRES_ROOT();
    organizer_test::OrganizerTree tree;
    // Compressor at its legacy place, Gate in the organized folder.
    std::string compressor = tree.legacy(entry(2), BundleLayout(entry(2).identifier, "2.4", "240", "compressor"));
    std::string gate = tree.organized(entry(0), BundleLayout(entry(0).identifier, "1.9", "19", "gate"));
    auto compressorDigest = tree.digest(compressor);
    auto gateDigest = tree.digest(gate);
    // Two empty digests would compare equal at the end, so both must hold a value before anything
    // is removed.
    ASSERT_TRUE(compressorDigest && gateDigest);

    std::string shipped =
        test_support::readText(std::string(ORVANTA_BUNDLE_DIR) + "/Contents/Resources/UninstallPlugins.command");
    const std::string rootLine = "ORVANTA_ROOT=''\n";
    auto at = shipped.find(rootLine);
    ASSERT_NE(at, std::string::npos);
    shipped.replace(at, rootLine.size(),
                    "ORVANTA_ROOT=" + ManagerUninstallCommand::shellQuote(tree.root().path()) + "\n");
    std::string script = tree.root().write("/uninstall.command", shipped);
    std::string line = "/bin/sh " + ManagerUninstallCommand::shellQuote(script) + " all AU";
    platform::PkexecAdministratorRunner runner(test_support::fake("pkexec"));
    auto reply = runner.run({"", line});
    ASSERT_TRUE(reply && reply->text) << (reply && reply->error ? reply->error->message.value_or("") : "");
    // The order of the lines is part of the check: Gate comes first although Compressor was laid
    // out before it.
    EXPECT_EQ(*reply->text, "Removido: " + gate + "\nRemovido: " + compressor +
                                "\nDesinstalação concluída. Reabra sua DAW para atualizar a lista.");
    EXPECT_FALSE(fs::exists(tree.real(compressor)));
    EXPECT_FALSE(fs::exists(tree.real(gate)));

    // What each removed container's backup must say, by its destination.
    struct Expected {
        std::string name, version, build;
    };
    const std::map<std::string, Expected> expected = {
        {gate, {entry(0).name, "1.9", "19"}},
        {compressor, {entry(2).name, "2.4", "240"}},
    };
    auto organizer = tree.organizer();
    auto backups = organizer.listBackups();
    std::set<std::string> destinations;
    for (const auto& backup : backups) destinations.insert(backup.destination);
    // The set drops duplicates, so the count is checked too; together they guarantee that
    // expected.at below finds each destination and does not throw.
    ASSERT_EQ(backups.size(), 2u);
    ASSERT_EQ(destinations, (std::set<std::string>{gate, compressor}));
    for (const auto& backup : backups) {
        SCOPED_TRACE(backup.id);
        const Expected& want = expected.at(backup.destination);
        EXPECT_TRUE(backup.fromInstaller);
        EXPECT_FALSE(backup.isBlocked);
        EXPECT_FALSE(backup.installedVersion.has_value());
        EXPECT_EQ(backup.name, want.name);
        EXPECT_EQ(backup.version, want.version);
        EXPECT_EQ(backup.build, want.build);
        // The id and token come from the one listing above, so the second restore must still
        // accept a token read before the first restore changed the tree.
        EXPECT_EQ(organizer.restoreBackup(backup.id, backup.token), "AU restaurado. O backup original foi preservado.");
    }
    EXPECT_EQ(tree.digest(compressor), compressorDigest);
    EXPECT_EQ(tree.digest(gate), gateDigest);
}

}  // namespace
