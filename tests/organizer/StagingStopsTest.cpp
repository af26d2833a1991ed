// A restore's staging folder reads safely whatever stops its removal: a kill
// at any unlink, an unlink that fails, a walk that throws, in the restore's
// own removal and in a later run's clearing of it. Once the swap may have
// been, nothing in the folder is taken for the restore's own, so what
// someone brought into the former copy stays; before it, all of the
// extraction goes, whatever modes its folders were archived with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "organizer/BackupChecks.h"
#include "organizer/BroughtIn.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"
#include "platform/Archive.h"
#include "platform/Process.h"
#include "platform/Rename.h"
#include "platform/Uuid.h"

namespace {

using organizer_test::broughtInto;
using organizer_test::belowStagingFolder;
using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::FaultyArchiver;
using organizer_test::FaultyFiles;
using organizer_test::isStagingFolder;
using organizer_test::issueOf;
using organizer_test::killedExit;
using organizer_test::leftovers;
using organizer_test::OrganizerTree;
using organizer_test::Placed;
using organizer_test::runStoppedAtUnlink;
using organizer_test::Stop;
using Entry = InstalledPluginOrganizer::Entry;
namespace fs = std::filesystem;

const std::string restoredOver = "AU restaurado. A cópia anterior do destino também foi guardada em backup.";

// No test stops a removal of more items than this; a loop over the stop
// points that goes beyond it has lost its way.
constexpr int mostUnlinks = 64;

// What the backup of the scene below holds.
BundleLayout archivedLayout() { return BundleLayout(entry(7).identifier, "1.0", "1", "archived"); }

// A backup of a container for its organized place, every folder inside it
// open to all, and, when asked, a copy standing there, its folders open to
// all too. The next run is an organize that finds nothing to organize and
// only clears what earlier runs left.
struct StagingScene {
    OrganizerTree tree;
    const Entry& e = entry(7);
    const std::string destination = "/Applications/Orvanta/Audio Units/" + e.name;
    const BundleLayout archived = archivedLayout();
    std::string id;
    // The digest of the bundle the backup holds.
    std::string archivedDigest;
    std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
    std::shared_ptr<FaultyArchiver> archiver = std::make_shared<FaultyArchiver>();

    // With `secondFolder`, the archive holds a folder beside the bundle,
    // "__MACOSX", as a zip made on a Mac may, its folders open to all too.
    explicit StagingScene(const std::optional<BundleLayout>& inPlace, bool secondFolder = false) {
        auto open = [this](const std::string& bundle) { tree.openInside(bundle); };
        id = organizer_test::organizerBackup(tree, e, "Audio Units", archived, "", open);
        if (secondFolder) addSecondFolder();
        archivedDigest = organizer_test::archivedDigest(tree, e, archived, open);
        if (inPlace)
            open(tree.organized(e, *inPlace));
        else
            tree.makeOrganizedFolder();
    }
    void addSecondFolder() const {
        const std::string zip = tree.real(organizer_test::backups + "/" + id + "/original.zip");
        const std::string scratch = "/Scratch/" + platform::randomUUID();
        platform::ZipArchiver().extract(zip, tree.root().makeFolder(scratch.substr(1)));
        tree.root().write(scratch.substr(1) + "/__MACOSX/" + e.name + "/Contents/._Info.plist", "resource fork");
        tree.openInside(scratch + "/__MACOSX");
        fs::permissions(tree.real(scratch + "/__MACOSX"), fs::perms(0777));
        fs::remove(zip);
        platform::ProcessOptions options;
        options.workingDirectory = tree.real(scratch);
        const auto run = platform::runProcess("/usr/bin/zip", {"-q", "-r", "-y", zip, e.name, "__MACOSX"}, options);
        ASSERT_TRUE(run.succeeded()) << std::string(run.output.begin(), run.output.end());
        fs::permissions(zip, fs::perms(0600));
    }
    InstalledPluginOrganizer organizer() const { return tree.organizer(files, archiver); }
    // The restore's message, or its failure's.
    std::string restore() const {
        const auto organizer = this->organizer();
        const std::string token = organizer_test::tokenOf(organizer, id);
        std::string result;
        const std::string failure = issueOf([&] { result = organizer.restoreBackup(id, token); });
        return failure == "no failure" ? result : failure;
    }
    std::string nextRun() const {
        const auto organizer = this->organizer();
        return issueOf([&] { organizer.apply(organizer.preview().token()); });
    }
    // The restore's staging folders beside the destination, as real paths.
    std::vector<std::string> stagingFolders() const {
        return organizer_test::stagingFolders(tree, "/Applications/Orvanta/Audio Units");
    }
};

std::string stopName(Stop stop) { return stop == Stop::kill ? "killed" : "failing"; }

// What someone brings into the former copy right after the swap: a folder
// the copy's owner could not remove, in a folder of the copy open to all,
// as a user holding a descriptor from before the move could.
struct Brought {
    const char* name;
    // Where in the former copy.
    const char* holder;
    uid_t owner;
    mode_t mode;
};

const Brought broughtKinds[] = {
    {"RootsFolder", "/Contents", 0, 0755},
    {"AThirdUsersFolder", "/Contents/_CodeSignature", organizer_test::thirdUser, 0700},
};

// Where a stop falls once the swap has been.
enum class AfterTheSwap {
    // In the restore's own removal of its staging folder.
    restoreKilled,
    restoreFailing,
    // The copy's owner puts a folder where the removal is about to unlink
    // a file, so the walk throws.
    restoreWalkThrows,
    // The restore is killed right after its swap, and the next run's
    // clearing of what it left is stopped.
    clearingKilled,
    clearingFailing,
};

class OrganizerStagingAfterTheSwap : public ::testing::TestWithParam<std::tuple<AfterTheSwap, std::size_t>> {};

// Whatever stops the removal of a staging folder once the swap has put the
// former copy in it, the next run, and the run after it, read it as
// holding what anyone may have brought in: what the copy's owner could not
// remove stays, whole. An uninterrupted restore keeps it too.
TEST_P(OrganizerStagingAfterTheSwap, NoStopRemovesWhatWasBroughtIntoTheFormerCopy) {
    ORGANIZER_REQUIRES_ROOT();
    const auto [where, kindIndex] = GetParam();
    const Brought& kind = broughtKinds[kindIndex];
    const bool inClearing = where == AfterTheSwap::clearingKilled || where == AfterTheSwap::clearingFailing;
    const Stop stop =
        where == AfterTheSwap::restoreKilled || where == AfterTheSwap::clearingKilled ? Stop::kill : Stop::failure;
    bool reached = true;
    for (int at = 0; reached && at < mostUnlinks; ++at) {
        const std::string what = std::string(kind.name) + ", stopped at unlink " + std::to_string(at);
        StagingScene scene(BundleLayout(entry(7).identifier, "1.1", "1", "current"));
        bool swapped = false;
        scene.files->afterRename = [&](const std::string& from, const std::string&, bool swapping) {
            if (!swapping || swapped) return;
            swapped = true;
            broughtInto(from + kind.holder, kind.owner, kind.mode);
        };
        auto afterTheSwap = [&swapped](const std::string& path) { return swapped && belowStagingFolder(path); };
        if (where == AfterTheSwap::restoreWalkThrows) {
            bool exchanged = false;
            scene.files->beforeUnlink = [&](const std::string& path) {
                if (exchanged || !afterTheSwap(path) || !path.ends_with("/Contents/Info.plist")) return;
                exchanged = true;
                platform::renameExchange(path, fs::path(path).parent_path().string() + "/Resources");
            };
            EXPECT_EQ(scene.restore(), restoredOver) << what;
            EXPECT_TRUE(exchanged) << what << ": the walk never came there";
            reached = false;
        } else if (inClearing) {
            ASSERT_TRUE(organizer_test::runKilledBefore(*scene.files, isStagingFolder, [&] { scene.restore(); }))
                << what << ": the restore was not stopped after its swap";
            std::string result;
            reached = runStoppedAtUnlink(*scene.files, stop, at, belowStagingFolder, [&] { result = scene.nextRun(); });
            if (stop == Stop::failure) {
                EXPECT_EQ(result, "no failure") << what;
            }
        } else {
            std::string result;
            reached = runStoppedAtUnlink(*scene.files, stop, at, afterTheSwap, [&] { result = scene.restore(); });
            // A failure in the removal never reaches the user; a killed run
            // (or, once no point is left, a finished one) ran in a child.
            if (stop == Stop::failure) {
                EXPECT_EQ(result, restoredOver) << what;
            }
        }
        scene.files->afterRename = nullptr;
        scene.files->beforeUnlink = nullptr;

        const auto staging = scene.stagingFolders();
        ASSERT_EQ(staging.size(), 1u) << what << ": the staging folder, with what was brought in";
        const Placed placed = organizer_test::broughtPlace(staging[0] + "/" + scene.e.name + kind.holder);
        organizer_test::expectStillThere(placed, what + ", " + stopName(stop));
        EXPECT_EQ(scene.nextRun(), "no failure") << what;
        EXPECT_EQ(scene.nextRun(), "no failure") << what;
        organizer_test::expectStillThere(placed, what + ", " + stopName(stop) + ", then two more runs");
        EXPECT_EQ(scene.tree.digest(scene.destination), scene.archivedDigest) << what;
    }
    EXPECT_FALSE(reached) << "more unlinks than any removal here makes";
}

const char* nameOf(AfterTheSwap where) {
    const char* const names[] = {"RestoreKilled", "RestoreFailing", "RestoreWalkThrows", "ClearingKilled",
                                 "ClearingFailing"};
    return names[static_cast<int>(where)];
}

void PrintTo(AfterTheSwap where, std::ostream* out) { *out << nameOf(where); }

std::string afterTheSwapCase(const ::testing::TestParamInfo<std::tuple<AfterTheSwap, std::size_t>>& info) {
    return std::string(nameOf(std::get<0>(info.param))) + "With" + broughtKinds[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(EachStop, OrganizerStagingAfterTheSwap,
                         ::testing::Combine(::testing::Values(AfterTheSwap::restoreKilled, AfterTheSwap::restoreFailing,
                                                              AfterTheSwap::restoreWalkThrows,
                                                              AfterTheSwap::clearingKilled,
                                                              AfterTheSwap::clearingFailing),
                                            ::testing::Range<std::size_t>(0, std::size(broughtKinds))),
                         afterTheSwapCase);

// How a restore of a backup whose folders are open to all stops before any
// swap.
enum class BeforeTheSwap {
    // The copy in place is the backup's: nothing to do.
    alreadyThere,
    // The extracted bundle fails its check.
    checkFails,
    // The swap itself fails, once the marks are as the swap needs them.
    swapFails,
    // The same, the backup's archive holding a second folder beside the
    // bundle.
    swapFailsBesideASecondFolder,
    // Killed partway through the extraction, before it is named.
    killedInItsExtraction,
};

// Where the stops fall.
enum class StopsIn {
    // The restore's own removal of its staging folder, then the next run.
    restoreKilled,
    restoreFailing,
    // The restore is killed in its own removal (or in its extraction), and
    // the next run's clearing of what it left is stopped; one more run
    // follows.
    clearingKilled,
    clearingFailing,
};

// How the restore stops, where the stops fall, and, for stops in the
// clearing, the unlink at which the restore's own removal was killed before
// (noStop for a restore killed in its extraction, which comes to none).
using BeforeAnySwapCase = std::tuple<BeforeTheSwap, StopsIn, int>;
constexpr int noStop = -1;

class OrganizerStagingBeforeAnySwap : public ::testing::TestWithParam<BeforeAnySwapCase> {};

// Sets the hooks that make the scene's restore stop as `how` says, and
// gives the restore's message; nothing for a restore that is killed.
std::optional<std::string> arrange(StagingScene& scene, BeforeTheSwap how) {
    const std::string& name = scene.e.name;
    switch (how) {
        case BeforeTheSwap::alreadyThere:
            return "Esse AU já está no destino. O backup foi preservado.";
        case BeforeTheSwap::checkFails:
            scene.archiver->afterExtract = [name](const std::string&, const std::string& destination) {
                std::ofstream(destination + "/" + name + "/Contents/Resources/payload.txt", std::ios::app) << "changed";
            };
            return "Não foi possível restaurar " + name + ". O AU do backup não passou na verificação.";
        case BeforeTheSwap::swapFails:
        case BeforeTheSwap::swapFailsBesideASecondFolder:
            scene.files->beforeRename = [](const std::string&, const std::string&, bool) {
                throw std::system_error(EIO, std::generic_category(), "injected");
            };
            return "O macOS não conseguiu mover " + name + " com segurança.";
        case BeforeTheSwap::killedInItsExtraction:
            // Some members are written, the later ones not yet.
            scene.archiver->afterExtract = [name](const std::string&, const std::string& destination) {
                fs::remove_all(destination + "/" + name + "/Contents/_CodeSignature");
                fs::remove(destination + "/" + name + "/Contents/Resources/payload.txt");
                ::_exit(killedExit);
            };
            return std::nullopt;
    }
    return std::nullopt;
}

// However a restore stops before any swap, and wherever its removal, or the
// next run's clearing of what it left, is stopped, the run after it leaves
// nothing of the extraction: nobody else could reach into the folder, so
// all of it goes, whatever modes its folders were archived with.
TEST_P(OrganizerStagingBeforeAnySwap, NothingOfTheExtractionStays) {
    ORGANIZER_REQUIRES_ROOT();
    const auto [how, stopsIn, restoreAt] = GetParam();
    const bool inClearing = stopsIn == StopsIn::clearingKilled || stopsIn == StopsIn::clearingFailing;
    const Stop stop =
        stopsIn == StopsIn::restoreKilled || stopsIn == StopsIn::clearingKilled ? Stop::kill : Stop::failure;
    const bool swapFails = how == BeforeTheSwap::swapFails || how == BeforeTheSwap::swapFailsBesideASecondFolder;
    bool reached = true;
    for (int at = 0; reached && at < mostUnlinks; ++at) {
        std::string what = "stopped at unlink " + std::to_string(at);
        if (inClearing)
            what += restoreAt == noStop ? " of the clearing, the restore killed in its extraction"
                                        : " of the clearing, the restore killed at unlink " + std::to_string(restoreAt);
        const bool alreadyThere = how == BeforeTheSwap::alreadyThere;
        StagingScene scene(alreadyThere ? std::optional<BundleLayout>(archivedLayout()) : std::nullopt,
                           how == BeforeTheSwap::swapFailsBesideASecondFolder);
        const auto inPlace = scene.tree.digest(scene.destination);
        const std::optional<std::string> message = arrange(scene, how);
        std::string result;
        if (!inClearing) {
            reached =
                runStoppedAtUnlink(*scene.files, stop, at, belowStagingFolder, [&] { result = scene.restore(); });
            // A restore that comes as far as its swap first unlinks its
            // first mark, before the swap: failing there fails it.
            if (stop == Stop::failure && swapFails && at == 0) {
                EXPECT_EQ(result, "Não foi possível restaurar " + scene.e.name + ". injected: Input/output error.")
                    << what;
            } else if (stop == Stop::failure) {
                EXPECT_EQ(result, *message) << what;
            }
        } else {
            if (how == BeforeTheSwap::killedInItsExtraction) {
                ASSERT_TRUE(organizer_test::runUntilKilled([&] { scene.restore(); })) << what;
            } else {
                ASSERT_TRUE(runStoppedAtUnlink(*scene.files, Stop::kill, restoreAt, belowStagingFolder,
                                               [&] { scene.restore(); }))
                    << what << ": the restore was not stopped there";
            }
            scene.archiver->afterExtract = nullptr;
            reached =
                runStoppedAtUnlink(*scene.files, stop, at, belowStagingFolder, [&] { result = scene.nextRun(); });
            if (stop == Stop::failure) {
                EXPECT_EQ(result, "no failure") << what;
            }
        }
        scene.archiver->afterExtract = nullptr;
        scene.files->beforeRename = nullptr;
        EXPECT_EQ(scene.nextRun(), "no failure") << what;
        EXPECT_EQ(leftovers(scene.tree), std::vector<std::string>{}) << what;
        EXPECT_EQ(scene.tree.digest(scene.destination), inPlace) << what;
    }
    EXPECT_FALSE(reached) << "more unlinks than any removal here makes";
}

const char* nameOf(BeforeTheSwap how) {
    const char* const names[] = {"AlreadyThere", "CheckFails", "SwapFails", "SwapFailsBesideASecondFolder",
                                 "KilledInItsExtraction"};
    return names[static_cast<int>(how)];
}

const char* nameOf(StopsIn stopsIn) {
    const char* const names[] = {"RestoreKilled", "RestoreFailing", "ClearingKilled", "ClearingFailing"};
    return names[static_cast<int>(stopsIn)];
}

void PrintTo(BeforeTheSwap how, std::ostream* out) { *out << nameOf(how); }
void PrintTo(StopsIn stopsIn, std::ostream* out) { *out << nameOf(stopsIn); }

std::string beforeAnySwapCase(const ::testing::TestParamInfo<BeforeAnySwapCase>& info) {
    const auto [how, stopsIn, restoreAt] = info.param;
    std::string name = std::string(nameOf(how)) + nameOf(stopsIn);
    if (restoreAt != noStop) name += "AfterItsRestoreKilledAtUnlink" + std::to_string(restoreAt);
    return name;
}

const auto restoresThatStop = ::testing::Values(BeforeTheSwap::alreadyThere, BeforeTheSwap::checkFails,
                                                BeforeTheSwap::swapFails, BeforeTheSwap::swapFailsBesideASecondFolder);

INSTANTIATE_TEST_SUITE_P(EachStopOfTheRestore, OrganizerStagingBeforeAnySwap,
                         ::testing::Combine(restoresThatStop,
                                            ::testing::Values(StopsIn::restoreKilled, StopsIn::restoreFailing),
                                            ::testing::Values(noStop)),
                         beforeAnySwapCase);

// The restore killed as its removal starts, and a little later.
INSTANTIATE_TEST_SUITE_P(EachStopOfTheClearing, OrganizerStagingBeforeAnySwap,
                         ::testing::Combine(restoresThatStop,
                                            ::testing::Values(StopsIn::clearingKilled, StopsIn::clearingFailing),
                                            ::testing::Values(0, 3)),
                         beforeAnySwapCase);

INSTANTIATE_TEST_SUITE_P(EachStopOfTheClearingAfterAKillInTheExtraction, OrganizerStagingBeforeAnySwap,
                         ::testing::Combine(::testing::Values(BeforeTheSwap::killedInItsExtraction),
                                            ::testing::Values(StopsIn::clearingKilled, StopsIn::clearingFailing),
                                            ::testing::Values(noStop)),
                         beforeAnySwapCase);

// An audio host that starts while a restore runs, after its first look for
// one, stops the restore before its swap with the host's message: the copy
// in place stays as it was, and nothing of the restore is left.
TEST(OrganizerStagingHost, AHostThatStartsDuringARestoreStopsItBeforeItsSwap) {
    ORGANIZER_REQUIRES_ROOT();
    StagingScene scene(BundleLayout(entry(7).identifier, "1.1", "1", "current"));
    const auto inPlace = scene.tree.digest(scene.destination);
    const std::string host = "Salve seu trabalho e feche o aplicativo de áudio antes de organizar (logic pro).";
    int firstLook = 0;
    scene.tree.onCheckHosts = [&firstLook, &host](int call) {
        if (firstLook == 0) firstLook = call;
        if (call > firstLook) throw InstalledPluginOrganizer::Issue(host);
    };
    bool moved = false;
    scene.files->beforeRename = [&moved](const std::string&, const std::string&, bool) { moved = true; };
    EXPECT_EQ(scene.restore(), host);
    scene.tree.onCheckHosts = nullptr;
    EXPECT_GE(firstLook, 1) << "the restore never looked for a host";
    EXPECT_FALSE(moved);
    EXPECT_EQ(scene.tree.digest(scene.destination), inPlace);
    EXPECT_EQ(leftovers(scene.tree), std::vector<std::string>{});
    organizer_test::expectNoPartialBackup(scene.tree, "after the restore");
}

// The mark that names the extraction, as this build writes it (its inode)
// and as the previous build did (its device number, then its inode). The
// device number of a volume may change when it is mounted again, its
// inodes stay: the extraction a restore killed right before its swap left
// is still taken for the restore's own, and goes whole at the next run.
TEST(OrganizerStagingMark, TheExtractionItNamesGoesWhateverTheDeviceNumber) {
    ORGANIZER_REQUIRES_ROOT();
    struct Case {
        const char* what;
        // The mark's text for the extracted folder seen as `extracted`.
        std::string (*text)(const struct stat& extracted);
    };
    const Case cases[] = {
        {"as this build writes it", nullptr},
        {"the previous build's, on the same device",
         [](const struct stat& extracted) {
             return std::to_string(extracted.st_dev) + " " + std::to_string(extracted.st_ino) + "\n";
         }},
        {"the previous build's, on a device numbered otherwise since",
         [](const struct stat& extracted) {
             return std::to_string(extracted.st_dev + 1) + " " + std::to_string(extracted.st_ino) + "\n";
         }},
    };
    for (const auto& c : cases) {
        StagingScene scene(std::nullopt);
        ASSERT_TRUE(organizer_test::runKilledBefore(*scene.files, belowStagingFolder, [&] { scene.restore(); },
                                                    organizer_test::KilledBefore::move))
            << c.what << ": the restore was not stopped before its swap";
        const auto staging = scene.stagingFolders();
        ASSERT_EQ(staging.size(), 1u) << c.what;
        EXPECT_FALSE(fs::exists(staging[0] + "/Unswapped")) << c.what << ": the first mark outlived the swap's start";
        if (c.text) {
            struct stat extracted{};
            ASSERT_EQ(::stat((staging[0] + "/" + scene.e.name).c_str(), &extracted), 0) << c.what;
            fs::remove(staging[0] + "/Extraction");
            std::ofstream(staging[0] + "/Extraction") << c.text(extracted);
        }
        EXPECT_EQ(scene.nextRun(), "no failure") << c.what;
        EXPECT_EQ(leftovers(scene.tree), std::vector<std::string>{}) << c.what;
    }
}

}  // namespace
