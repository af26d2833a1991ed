// A failure of organize or restore that the organizer did not word itself
// (a check that cannot read a copy, an archive that does not read back, a
// fault of the disk) still reaches the user as the organizer's own sentence,
// naming the bundle, with the system's detail after it; never as the name of
// another subsystem's error case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "organizer/BackupChecks.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"
#include "updates/PluginUpdateError.h"

namespace {

using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::FaultyArchiver;
using organizer_test::issueOf;
using organizer_test::organizerBackup;
using organizer_test::OrganizerTree;
using Entry = InstalledPluginOrganizer::Entry;
namespace fs = std::filesystem;

// Where a fault hits: the copy a backup's check extracts, or the copy a
// restore stages.
enum class Run { organize, restore };

struct Case {
    const char* what;
    Run run;
    // Arms the fault on the extraction into a folder whose path holds
    // `into`, for the bundle named `name`.
    std::function<void(FaultyArchiver&, const std::string& into, const std::string& name)> arm;
    // The sentence the message holds.
    std::function<std::string(const Entry&)> sentence;
    // Text of the system's detail the message holds after it, if any.
    const char* detail;
};

// Each extracted copy's file, cut to half its length: what a disk that
// reports a write error only when the file is closed leaves behind.
void cutShort(FaultyArchiver& archiver, const std::string& into, const std::string& name) {
    archiver.afterExtract = [into, name](const std::string&, const std::string& destination) {
        if (destination.find(into) == std::string::npos) return;
        const std::string file = destination + "/" + name + "/Contents/MacOS/Plugin";
        fs::resize_file(file, fs::file_size(file) / 2);
    };
}

// A pipe in the extracted copy, which the signature does not cover and the
// digest refuses to read.
void pipeIn(FaultyArchiver& archiver, const std::string& into, const std::string& name) {
    archiver.afterExtract = [into, name](const std::string&, const std::string& destination) {
        if (destination.find(into) == std::string::npos) return;
        ASSERT_EQ(::mkfifo((destination + "/" + name + "/Contents/Resources/pipe").c_str(), 0644), 0);
    };
}

// The disk fails as the copy is extracted.
void diskFails(FaultyArchiver& archiver, const std::string& into, const std::string&) {
    archiver.beforeExtract = [into](const std::string&, const std::string& destination) {
        if (destination.find(into) != std::string::npos)
            throw std::system_error(EIO, std::generic_category(), destination);
    };
}

// The archive is left at half its length once written, so it does not read
// back.
void archiveCutShort(FaultyArchiver& archiver, const std::string&, const std::string&) {
    archiver.afterCreate = [](const std::string&, const std::string& archive) {
        fs::resize_file(archive, fs::file_size(archive) / 2);
    };
}

std::string backupDidNotMatch(const Entry& e) { return "A cópia de segurança de " + e.name + " não conferiu."; }

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a file of a backup's check copy cut short", Run::organize, cutShort, backupDidNotMatch, ""},
        {"a pipe in a backup's check copy", Run::organize, pipeIn, backupDidNotMatch, ""},
        {"an archive that does not read back", Run::organize, archiveCutShort, backupDidNotMatch, "original.zip"},
        {"the disk fails under a backup's check copy", Run::organize, diskFails,
         [](const Entry& e) { return "Não foi possível organizar " + e.name + "."; }, "Input/output error"},
        {"a file of the staged copy cut short", Run::restore, cutShort,
         [](const Entry& e) {
             return "Não foi possível restaurar " + e.name + ". O AU do backup não passou na verificação.";
         },
         ""},
        {"a pipe in the staged copy", Run::restore, pipeIn,
         [](const Entry& e) {
             return "Não foi possível restaurar " + e.name + ". O AU do backup não passou na verificação.";
         },
         ""},
        {"the disk fails under the staged copy", Run::restore, diskFails,
         [](const Entry& e) { return "Não foi possível restaurar " + e.name + "."; }, "Input/output error"},
    };
    return all;
}

// The message of an organize of a legacy copy, or of a restore into an
// empty place, with the case's fault armed.
std::string messageOf(const Case& c, const Entry& e) {
    OrganizerTree tree;
    auto archiver = std::make_shared<FaultyArchiver>();
    auto configuration = tree.configuration();
    configuration.archiver = archiver;
    InstalledPluginOrganizer organizer(configuration);
    if (c.run == Run::organize) {
        tree.legacy(e, BundleLayout(e.identifier, "1.2", "3", "organized"));
        const std::string token = organizer.preview().token();
        c.arm(*archiver, "/Verification", e.name);
        return issueOf([&] { organizer.apply(token); });
    }
    const std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
    const auto listed = organizer.listBackups();
    if (listed.size() != 1 || listed[0].id != id) return "the backup is not listed";
    c.arm(*archiver, "/.ov-restore-", e.name);
    const std::string message = issueOf([&] { organizer.restoreBackup(id, listed[0].token); });
    if (fs::exists(tree.real("/Applications/" + e.name))) return "restored: " + message;
    return message;
}

TEST(OrganizerFailureMessage, NamesTheBundleInTheOrganizersOwnWords) {
    ORGANIZER_REQUIRES_ROOT();
    using Kind = PluginUpdateError::Case;
    const Kind internal[] = {Kind::manifest,    Kind::unavailable,    Kind::incompatible, Kind::unsafePath,
                             Kind::package,     Kind::hostRunning,    Kind::newerInstalled, Kind::cancelled};
    const Entry& e = entry(7);
    for (const Case& c : cases()) {
        const std::string message = messageOf(c, e);
        const std::string sentence = c.sentence(e);
        if (c.run == Run::organize) {
            EXPECT_EQ(message.rfind("Itens concluídos: 0. " + sentence, 0), 0u) << c.what << ": " << message;
            EXPECT_TRUE(message.ends_with(". Confira a prévia novamente.")) << c.what << ": " << message;
        } else {
            EXPECT_EQ(message.rfind(sentence, 0), 0u) << c.what << ": " << message;
        }
        EXPECT_NE(message.find(c.detail), std::string::npos) << c.what << ": " << message;
        for (Kind kind : internal)
            EXPECT_EQ(message.find(PluginUpdateError::name(kind)), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(message.find("filesystem error"), std::string::npos) << c.what << ": " << message;
    }
}

}  // namespace
