#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

#include "organizer/BackupChecks.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"
#include "organizer/SmallVolume.h"
#include "platform/Archive.h"
#include "support/TempRoot.h"
#include "updates/PluginUpdateFiles.h"

namespace {

using organizer_test::backups;
using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::expectEveryOriginalSafe;
using organizer_test::expectNoPartialBackup;
using organizer_test::expectTheNextRunClearsUp;
using organizer_test::FaultyArchiver;
using organizer_test::FaultyFiles;
using organizer_test::issueOf;
using organizer_test::killedExit;
using organizer_test::leftovers;
using organizer_test::noise;
using organizer_test::modeOf;
using organizer_test::OrganizerTree;
using organizer_test::SmallVolume;
using organizer_test::organizerFolders;
using organizer_test::original;
using organizer_test::runKilledAt;
using organizer_test::Original;
namespace fs = std::filesystem;

TEST(OrganizerApply, CarriesOutEveryKindOfRow) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    auto id = [](std::size_t i) { return entry(i).identifier; };
    BundleLayout move(id(0), "1.2", "3", "move");
    BundleLayout same(id(1), "1.0", "1", "same");
    BundleLayout olderLegacy(id(2), "1.0", "1", "old"), newerOrganized(id(2), "1.1", "1", "new");
    BundleLayout newerLegacy(id(3), "2.0", "1", "new"), olderOrganized(id(3), "1.5", "1", "old");
    BundleLayout tieLegacy(id(5), "1.0", "1", "one"), tieOrganized(id(5), "1.0", "1", "two");
    auto l0 = tree.legacy(entry(0), move);
    auto l1 = tree.legacy(entry(1), same);
    auto o1 = tree.organized(entry(1), same);
    auto l2 = tree.legacy(entry(2), olderLegacy);
    auto o2 = tree.organized(entry(2), newerOrganized);
    auto l3 = tree.legacy(entry(3), newerLegacy);
    auto o3 = tree.organized(entry(3), olderOrganized);
    auto l5 = tree.legacy(entry(5), tieLegacy);
    auto o5 = tree.organized(entry(5), tieOrganized);
    auto organizer = tree.organizer();
    auto before = organizer.preview();
    auto digest = [&](const std::string& path) { return tree.digest(path).value_or("none"); };
    std::string d0 = digest(l0), d1 = digest(o1), d2 = digest(o2), d3 = digest(l3), d5l = digest(l5), d5o = digest(o5);
    auto o1Fingerprint = organizer.copy(o1, entry(1))->fingerprint;

    mode_t mask = ::umask(0077);
    int organized = organizer.apply(before.token());
    ::umask(mask);
    EXPECT_EQ(organized, 4);

    for (const auto& path : {l0, l1, l2, l3}) EXPECT_FALSE(fs::exists(fs::symlink_status(tree.real(path)))) << path;
    EXPECT_EQ(digest(organizer.organizedPath(entry(0))), d0);
    EXPECT_EQ(organizer.copy(o1, entry(1))->fingerprint, o1Fingerprint) << "the organized copy stays untouched";
    EXPECT_EQ(digest(o2), d2);
    EXPECT_EQ(digest(o3), d3);
    EXPECT_EQ(digest(l5), d5l);
    EXPECT_EQ(digest(o5), d5o);

    auto folders = organizerFolders(tree);
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(modeOf(tree.real(backups)), 0700u);
    EXPECT_EQ(modeOf(tree.real(backups + "/.organization.lock")), 0600u);
    int roles = 0;
    for (const auto& folder : folders) {
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/Retired")));
        for (const char* role : {"Applications", "Audio Units"}) {
            std::string roleFolder = folder + "/" + role;
            if (!fs::exists(roleFolder)) continue;
            ++roles;
            EXPECT_EQ(modeOf(roleFolder), 0700u);
            EXPECT_EQ(modeOf(roleFolder + "/original.zip"), 0600u);
            EXPECT_EQ(modeOf(roleFolder + "/RESTORE.txt"), 0644u) << "exact, whatever the umask";
            EXPECT_FALSE(fs::exists(roleFolder + "/Verification"));
            std::string note = test_support::readText(roleFolder + "/RESTORE.txt");
            if (note.find(entry(0).name) != std::string::npos) {
                EXPECT_EQ(note, "Destino original: /Applications/StrenkGateAU.app\nVersão: 1.2 (3)\n");
            }
        }
    }
    EXPECT_EQ(roles, 5) << "keepNewerLegacy archives both copies";
    EXPECT_EQ(tree.organizer().listBackups().size(), 5u);
    // The new plan has only the manual row left.
    auto after = organizer.preview();
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0].name, entry(5).name);
}

TEST(OrganizerApply, CreatesTheOrganizedFolderPublicWhateverTheUmask) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    tree.legacy(entry(4), {entry(4).identifier});
    auto organizer = tree.organizer();
    auto token = organizer.preview().token();
    ASSERT_FALSE(fs::exists(tree.real("/Applications/Orvanta")));
    mode_t mask = ::umask(0077);
    EXPECT_EQ(organizer.apply(token), 1);
    ::umask(mask);
    EXPECT_EQ(modeOf(tree.real("/Applications/Orvanta")), 0755u);
    EXPECT_EQ(modeOf(tree.real("/Applications/Orvanta/Audio Units")), 0755u);
}

TEST(OrganizerApply, AManualOnlyPlanTouchesNothing) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    tree.legacy(entry(0), {entry(0).identifier, "1.0", "1", "p", ""});  // unsigned: manual
    auto organizer = tree.organizer();
    auto plan = organizer.preview();
    ASSERT_EQ(plan.actionable(), 0);
    EXPECT_EQ(organizer.apply(plan.token()), 0);
    EXPECT_FALSE(fs::exists(tree.real(backups)));
    EXPECT_FALSE(fs::exists(tree.real("/Applications/Orvanta")));
}

TEST(OrganizerApply, RefusesAChangedPlan) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    auto path = tree.legacy(entry(0), {entry(0).identifier, "1.0", "1", "first"});
    auto organizer = tree.organizer();
    auto token = organizer.preview().token();
    EXPECT_EQ(issueOf([&] { organizer.apply(std::string(64, '0')); }), "A lista mudou. Confira a prévia novamente.");
    // Changed between preview and apply.
    tree.root().write(path.substr(1) + "/Contents/Resources/payload.txt", "second");
    tree.sign(path, entry(0).identifier);
    EXPECT_EQ(issueOf([&] { organizer.apply(token); }), "A lista mudou. Confira a prévia novamente.");
    EXPECT_FALSE(fs::exists(tree.real(backups)));
}

TEST(OrganizerApply, TheBackupLock) {
    ORGANIZER_REQUIRES_ROOT();
    struct Case {
        const char* what;
        std::function<void(OrganizerTree&)> prepare;
        std::string message;
    };
    const std::string busy = "Outra organização está em andamento ou a pasta de segurança precisa de atenção.";
    const Case cases[] = {
        {"a lock file that is a link",
         [](OrganizerTree& t) {
             fs::create_directories(t.real(backups));
             fs::permissions(t.real(backups), fs::perms(0700));
             t.root().write("elsewhere", "");
             fs::create_symlink(t.real("/elsewhere"), t.real(backups + "/.organization.lock"));
         },
         "Não foi possível bloquear a pasta de organização."},
        {"a lock file readable by others",
         [](OrganizerTree& t) {
             fs::create_directories(t.real(backups));
             fs::permissions(t.real(backups), fs::perms(0700));
             t.root().write(backups.substr(1) + "/.organization.lock", "");
         },
         busy},
        {"a lock file with two links",
         [](OrganizerTree& t) {
             fs::create_directories(t.real(backups));
             fs::permissions(t.real(backups), fs::perms(0700));
             t.root().write(backups.substr(1) + "/.organization.lock", "");
             fs::permissions(t.real(backups + "/.organization.lock"), fs::perms(0600));
             fs::create_hard_link(t.real(backups + "/.organization.lock"), t.real(backups + "/second"));
         },
         busy},
        {"a backup folder open to others",
         [](OrganizerTree& t) {
             fs::create_directories(t.real(backups));
             fs::permissions(t.real(backups), fs::perms(0755));
         },
         "Permissões inesperadas em Installer Backups."},
    };
    for (const auto& c : cases) {
        OrganizerTree tree;
        tree.legacy(entry(0), {entry(0).identifier});
        c.prepare(tree);
        auto organizer = tree.organizer();
        std::string message = issueOf([&] { organizer.apply(organizer.preview().token()); });
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_TRUE(fs::exists(tree.real("/Applications/" + entry(0).name))) << c.what;
        if (std::string(c.what) == "a lock file readable by others") {
            EXPECT_EQ(modeOf(tree.real(backups + "/.organization.lock")), 0644u) << "never repaired";
        }
    }
}

TEST(OrganizerApply, ASecondRunFailsAtOnceWhileTheLockIsHeld) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    tree.legacy(entry(0), {entry(0).identifier});
    auto organizer = tree.organizer();
    auto token = organizer.preview().token();
    std::string second;
    // The host check inside the run holds the lock; a second run then.
    tree.onCheckHosts = [&](int call) {
        if (call == 2) second = issueOf([&] { tree.organizer().apply(token); });
    };
    EXPECT_EQ(organizer.apply(token), 1);
    EXPECT_EQ(second, "Outra organização está em andamento ou a pasta de segurança precisa de atenção.");
    // A lock held by another open file description.
    tree.onCheckHosts = nullptr;
    tree.legacy(entry(1), {entry(1).identifier});
    int fd = ::open(tree.real(backups + "/.organization.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(issueOf([&] { organizer.apply(organizer.preview().token()); }),
              "Outra organização está em andamento ou a pasta de segurança precisa de atenção.");
    ::close(fd);
    EXPECT_EQ(organizer.apply(organizer.preview().token()), 1);
}

// A tree with one row of each actionable kind, for the fault runs.
struct FaultTree {
    OrganizerTree tree;
    std::vector<Original> originals;
    std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
    std::shared_ptr<FaultyArchiver> archiver = std::make_shared<FaultyArchiver>();

    // Containers 0 (a move), 2 (an older legacy copy: archiveDuplicate) and
    // 3 (a newer legacy copy: keepNewerLegacy), or only the one given.
    explicit FaultTree(std::optional<std::size_t> only = std::nullopt) {
        auto id = [](std::size_t i) { return entry(i).identifier; };
        auto wanted = [&only](std::size_t i) { return !only || *only == i; };
        if (wanted(0)) {
            BundleLayout move(id(0), "1.2", "3", "move");
            originals.push_back(original(tree, tree.legacy(entry(0), move), move));
        }
        if (wanted(2)) {
            BundleLayout olderLegacy(id(2), "1.0", "1", "old"), newerOrganized(id(2), "1.1", "1", "new");
            originals.push_back(original(tree, tree.legacy(entry(2), olderLegacy), olderLegacy));
            originals.push_back(original(tree, tree.organized(entry(2), newerOrganized), newerOrganized));
        }
        if (wanted(3)) {
            BundleLayout newerLegacy(id(3), "2.0", "1", "new"), olderOrganized(id(3), "1.5", "1", "old");
            originals.push_back(original(tree, tree.legacy(entry(3), newerLegacy), newerLegacy));
            originals.push_back(original(tree, tree.organized(entry(3), olderOrganized), olderOrganized));
        }
    }
    InstalledPluginOrganizer organizer() { return tree.organizer(files, archiver); }
};

bool mentions(const std::string& path, const InstalledPluginOrganizer::Entry& e) {
    return path.find(e.name) != std::string::npos;
}

[[noreturn]] void failNow() { throw std::system_error(EIO, std::generic_category(), "injected"); }

struct FaultCase {
    const char* what;
    // The container the fault hits: 0 (move), 2 (archiveDuplicate), 3 (keepNewerLegacy).
    std::size_t target;
    std::function<void(FaultTree&, const InstalledPluginOrganizer::Entry&)> arm;
    std::string reason;  // expected inside the wrapped message
    // Backups listed after the failure: every one finished before it.
    std::size_t kept;
};

const std::vector<FaultCase>& faultCases() {
    static const std::vector<FaultCase> cases = {
        {"archive", 0, [](FaultTree& f, const auto& e) {
             f.archiver->beforeCreate = [&e](const std::string& source, const std::string&) {
                 if (mentions(source, e)) failNow();
             };
         }, "injected", 0},
        {"archive of the second copy", 3, [](FaultTree& f, const auto& e) {
             f.archiver->beforeCreate = [&e](const std::string& source, const std::string&) {
                 if (mentions(source, e) && source.find("Audio Units") != std::string::npos) failNow();
             };
         }, "injected", 1},
        {"verification extract", 3, [](FaultTree& f, const auto&) {
             f.archiver->beforeExtract = [](const std::string&, const std::string& destination) {
                 if (destination.find("Verification") != std::string::npos) failNow();
             };
         }, "injected", 0},
        {"verification digest", 2, [](FaultTree& f, const auto& e) {
             // Outside the signature's seal, inside the bundle digest.
             f.archiver->afterExtract = [&e](const std::string&, const std::string& destination) {
                 std::ofstream(destination + "/" + e.name + "/Contents/_CodeSignature/extra") << "x";
             };
         }, "não conferiu", 0},
        {"host check before the move", 0, [](FaultTree& f, const auto&) {
             f.tree.onCheckHosts = [](int call) {
                 if (call == 2) throw InstalledPluginOrganizer::Issue("Salve seu trabalho e feche o aplicativo de áudio antes de organizar (logic pro).");
             };
         }, "logic pro", 1},
        {"changed while backed up", 3, [](FaultTree& f, const auto& e) {
             f.tree.onCheckHosts = [&f, &e](int call) {
                 if (call != 2) return;
                 f.tree.root().write("Applications/" + e.name + "/Contents/Resources/payload.txt", "changed");
                 f.tree.sign("/Applications/" + e.name, e.identifier);
             };
         }, "Uma cópia foi alterada. A organização desse item foi interrompida.", 2},
        {"rename of a move", 0, [](FaultTree& f, const auto& e) {
             f.files->beforeRename = [&e](const std::string& from, const std::string&, bool) {
                 if (mentions(from, e)) failNow();
             };
         }, "O macOS não conseguiu mover ", 1},
        {"rename of a duplicate", 2, [](FaultTree& f, const auto& e) {
             f.files->beforeRename = [&e](const std::string& from, const std::string&, bool) {
                 if (mentions(from, e)) failNow();
             };
         }, "O macOS não conseguiu mover ", 1},
        {"swap of a newer legacy copy", 3, [](FaultTree& f, const auto& e) {
             f.files->beforeRename = [&e](const std::string& from, const std::string&, bool swapping) {
                 if (mentions(from, e) && swapping) failNow();
             };
         }, "O macOS não conseguiu mover ", 2},
        {"retiring after the swap", 3, [](FaultTree& f, const auto& e) {
             f.files->beforeRename = [&e](const std::string& from, const std::string& to, bool swapping) {
                 if (mentions(from, e) && !swapping && to.find("Retired") != std::string::npos) failNow();
             };
         }, "O macOS não conseguiu mover ", 2},
        {"result differs (move)", 0, [](FaultTree& f, const auto& e) {
             f.files->afterRename = [&e](const std::string&, const std::string& to, bool) {
                 if (mentions(to, e) && to.find("Audio Units") != std::string::npos)
                     std::ofstream(to + "/Contents/Resources/payload.txt") << "damaged";
             };
         }, "precisa de conferência", 1},
        {"result differs (newer legacy)", 3, [](FaultTree& f, const auto& e) {
             f.files->afterRename = [&e](const std::string&, const std::string& to, bool swapping) {
                 if (mentions(to, e) && swapping && to.find("Audio Units") != std::string::npos)
                     std::ofstream(to + "/Contents/Resources/payload.txt") << "damaged";
             };
         }, "precisa de conferência", 2},
        {"result differs and the rollback fails", 0, [](FaultTree& f, const auto& e) {
             f.files->beforeRename = [&e](const std::string& from, const std::string&, bool) {
                 if (mentions(from, e) && from.find("Audio Units") != std::string::npos) failNow();
             };
             f.files->afterRename = [&e](const std::string&, const std::string& to, bool) {
                 if (mentions(to, e) && to.find("Audio Units") != std::string::npos)
                     std::ofstream(to + "/Contents/Resources/payload.txt") << "damaged";
             };
         }, "precisa de conferência", 1},
    };
    return cases;
}

class OrganizerFault : public ::testing::TestWithParam<std::size_t> {};

// Fails one step of one row and shows that every original bundle is then
// either in place or restorable from a verified backup, byte for byte, that
// every backup finished before the failure stays, and that nothing of a
// backup cut off by it is left.
TEST_P(OrganizerFault, EveryOriginalSurvives) {
    ORGANIZER_REQUIRES_ROOT();
    const auto& c = faultCases().at(GetParam());
    FaultTree f(c.target);
    const auto& target = entry(c.target);
    auto organizer = f.organizer();
    auto token = organizer.preview().token();
    c.arm(f, target);
    std::string message = issueOf([&] { organizer.apply(token); });
    EXPECT_EQ(message.rfind("Itens concluídos: 0. ", 0), 0u) << c.what << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(" Confira a prévia novamente."), std::string::npos) << c.what;
    f.tree.onCheckHosts = nullptr;
    expectEveryOriginalSafe(f.tree, f.originals, c.what);
    EXPECT_EQ(f.tree.organizer().listBackups().size(), c.kept) << c.what;
    expectNoPartialBackup(f.tree, c.what);
}

INSTANTIATE_TEST_SUITE_P(EachStep, OrganizerFault, ::testing::Range<std::size_t>(0, faultCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (char ch : std::string(faultCases().at(info.param).what))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name.push_back(ch);
                             return name;
                         });

TEST(OrganizerApply, AFailureReportsTheRowsAlreadyDone) {
    ORGANIZER_REQUIRES_ROOT();
    FaultTree f;
    const auto& third = entry(3);
    f.files->beforeRename = [&third](const std::string& from, const std::string&, bool) {
        if (mentions(from, third)) failNow();
    };
    auto organizer = f.organizer();
    std::string message = issueOf([&] { organizer.apply(organizer.preview().token()); });
    EXPECT_EQ(message, "Itens concluídos: 2. O macOS não conseguiu mover " + third.name +
                           " com segurança. Confira a prévia novamente.");
    // The first two rows stay done; the third is untouched.
    auto plan = f.tree.organizer().preview();
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(plan.rows[0].name, third.name);
    EXPECT_EQ(plan.rows[0].action, OrganizationRow::Action::keepNewerLegacy);
}

// What a power cut may find: every backup file and the folders that hold it
// are flushed before the original moves, and the folders whose entries the
// moves changed are flushed before the retired copy is removed.
TEST(OrganizerApply, FlushesBackupsBeforeMovingAndMovesBeforeRemoving) {
    ORGANIZER_REQUIRES_ROOT();
    FaultTree f(3);  // keepNewerLegacy: two archives, a swap, a retirement, a removal
    std::vector<std::string> events;
    f.files->beforeSync = [&events](const std::string& path) { events.push_back("sync " + path); };
    f.files->beforeRename = [&events](const std::string& from, const std::string&, bool) {
        events.push_back("rename " + from);
    };
    f.files->beforeRemove = [&events](const std::string& path) { events.push_back("remove " + path); };
    auto organizer = f.organizer();
    ASSERT_EQ(organizer.apply(organizer.preview().token()), 1);

    auto at = [&events](const std::string& event) {
        auto found = std::find(events.begin(), events.end(), event);
        return found == events.end() ? std::string::npos : static_cast<std::size_t>(found - events.begin());
    };
    auto firstRename = static_cast<std::size_t>(
        std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("rename ", 0) == 0; }) -
        events.begin());
    ASSERT_LT(firstRename, events.size());
    auto folders = organizerFolders(f.tree);
    ASSERT_EQ(folders.size(), 1u);
    const std::string backup = folders[0];
    const std::string retiredRemoval = "remove " + backup + "/Retired";
    ASSERT_NE(at(retiredRemoval), std::string::npos);
    for (const std::string role : {"/Applications", "/Audio Units"}) {
        for (const std::string& item : {role + "/original.zip", role + "/RESTORE.txt", role})
            EXPECT_LT(at("sync " + backup + item), firstRename) << item;
    }
    EXPECT_LT(at("sync " + backup), firstRename) << "the role folders' entries";
    EXPECT_LT(at("sync " + f.tree.real(backups)), firstRename) << "the backup folder's entry";
    const std::size_t lastRename = static_cast<std::size_t>(
        events.rend() -
        std::find_if(events.rbegin(), events.rend(), [](const std::string& e) { return e.rfind("rename ", 0) == 0; }) -
        1);
    for (const std::string& folder :
         {f.tree.real("/Applications"), f.tree.real("/Applications/Orvanta/Audio Units"), backup}) {
        auto flushed = std::find(events.begin() + static_cast<std::ptrdiff_t>(lastRename) + 1, events.end(),
                                 "sync " + folder);
        ASSERT_NE(flushed, events.end()) << folder << " not flushed after the moves";
        EXPECT_LT(static_cast<std::size_t>(flushed - events.begin()), at(retiredRemoval)) << folder;
    }
}

// A run that fails on a full volume while it writes a backup removes the
// part of the backup it wrote before it reports the failure, and keeps every
// backup it finished; once there is room, the next run organizes. The whole
// system tree lies on the small volume, as on one disk. Each bundle holds
// about 1 MiB that does not compress, so its archive takes as much and so
// does the archive's check, extracted beside it.
TEST(OrganizerApply, AFailedOrganizeOnAFullVolumeLeavesNoPartialBackup) {
    ORGANIZER_REQUIRES_ROOT();
    constexpr std::uint64_t MiB = 1024 * 1024;
    struct Case {
        const char* what;
        std::size_t target;  // 0: a move, 3: a newer legacy copy, two archives
        std::uint64_t room;
        std::size_t kept;
    };
    const Case cases[] = {
        {"no room for the archive", 0, MiB / 4, 0},
        {"room for the archive, not for its check", 0, 3 * MiB / 2, 0},
        {"room for the first backup, not for the second", 3, 5 * MiB / 2, 1},
    };
    for (const auto& c : cases) {
        OrganizerTree tree;
        SmallVolume volume(tree.root().path());
        if (!volume.mounted()) GTEST_SKIP() << "this system does not let the test mount a volume";
        tree.layOut();
        const auto& e = entry(c.target);
        std::vector<Original> originals;
        BundleLayout legacy(e.identifier, "2.0", "1", noise(MiB / 2, 1));
        originals.push_back(original(tree, tree.legacy(e, legacy), legacy));
        if (c.target == 3) {
            BundleLayout organized(e.identifier, "1.5", "1", noise(MiB / 2, 2));
            originals.push_back(original(tree, tree.organized(e, organized), organized));
        }
        auto organizer = tree.organizer();
        const auto token = organizer.preview().token();
        volume.leaveFree(c.room);

        const std::string message = issueOf([&] { organizer.apply(token); });
        EXPECT_EQ(message.rfind("Itens concluídos: 0. ", 0), 0u) << c.what << ": " << message;
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << c.what << ": " << message;
        expectEveryOriginalSafe(tree, originals, c.what);
        for (const auto& o : originals) EXPECT_EQ(tree.digest(o.path), o.digest) << c.what << ": nothing moved";
        EXPECT_EQ(organizer.listBackups().size(), c.kept) << c.what;
        EXPECT_EQ(organizerFolders(tree).size(), c.kept) << c.what;
        expectNoPartialBackup(tree, c.what);
        EXPECT_EQ(leftovers(tree), std::vector<std::string>{}) << c.what;

        volume.leaveFree(64 * MiB);
        EXPECT_EQ(issueOf([&] { organizer.apply(organizer.preview().token()); }), "no failure") << c.what;
        EXPECT_EQ(organizer.listBackups().size(), c.kept + originals.size()) << c.what;
        expectNoPartialBackup(tree, c.what);
        expectEveryOriginalSafe(tree, originals, c.what + std::string(", then run again"));
    }
}

// A kill point, and whether the folders inside each copy belong to another
// user while the copy's own folder is root's.
class OrganizerKill : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// Kill points of one organize: before each file-changing step through the
// seams (archives made and extracted, flushes, moves, removals), and halfway
// through writing each archive, 26 in all; one past the last lets the run
// finish.
constexpr int organizeSteps = 26;

// The run is stopped as a kill stops it (no unwinding, nothing cleaned up) in
// a child process, at one kill point after another of a row that archives
// two copies, swaps them and retires one. Whatever the point, every original
// is in place, organized, or restorable from a verified backup; the next run
// works, finishes the organization and leaves nothing behind: no partial
// backup, every backup listed before it listed after it, unchanged, and no
// retired copy, whoever owns what is inside it.
TEST_P(OrganizerKill, AKilledRunLosesNothingAndTheNextRunClearsUp) {
    ORGANIZER_REQUIRES_ROOT();
    const auto [killAt, insideOfAnotherUser] = GetParam();
    FaultTree f(3);
    if (insideOfAnotherUser)
        for (const auto& o : f.originals) f.tree.giveInsideTo(o.path, organizer_test::anotherUser);
    const std::string token = f.organizer().preview().token();
    const int status = runKilledAt(*f.files, *f.archiver, killAt, [&] { f.organizer().apply(token); });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), killAt < organizeSteps ? killedExit : 0)
        << "the run failed, or took another number of steps than the kill points count";
    const std::string what = "killed at point " + std::to_string(killAt);
    expectEveryOriginalSafe(f.tree, f.originals, what);

    auto organizer = f.organizer();
    expectTheNextRunClearsUp(f.tree, f.originals, [&] { organizer.apply(organizer.preview().token()); }, what);
    EXPECT_EQ(organizer.preview().actionable(), 0) << what;
}

INSTANTIATE_TEST_SUITE_P(EachStep, OrganizerKill,
                         ::testing::Combine(::testing::Range(0, organizeSteps + 1), ::testing::Bool()),
                         organizer_test::KillCaseName());

}  // namespace
