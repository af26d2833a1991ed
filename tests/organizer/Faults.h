#pragma once
#include <functional>
#include <string>
#include <vector>

#include "organizer/InstalledPluginOrganizer.h"
#include "platform/Archive.h"

namespace organizer_test {

// File moves that run a test's hooks around the real ones; a hook throws to
// make the step fail.
class FaultyFiles final : public InstalledPluginOrganizer::FileOperations {
public:
    std::function<void(const std::string& from, const std::string& to, bool swapping)> beforeRename;
    std::function<void(const std::string& from, const std::string& to, bool swapping)> afterRename;
    std::function<void(const std::string& path)> beforeRemove;
    std::function<void(const std::string& path)> beforeRemoveLeftover;
    std::function<void(const std::string& path)> beforeRemoveFolder;
    std::function<void(const std::string& path)> beforeSync;
    // Before each item a removal unlinks (removeTree and removeLeftover
    // alike), a folder once it is empty.
    std::function<void(const std::string& path)> beforeUnlink;

    void rename(const std::string& from, const std::string& to, bool swapping) const override {
        if (beforeRename) beforeRename(from, to, swapping);
        OrganizerFileOperations::rename(from, to, swapping);
        if (afterRename) afterRename(from, to, swapping);
    }
    bool removeTree(const std::string& path, platform::Provenance provenance,
                    const std::vector<std::string>& last) const override {
        if (beforeRemove) beforeRemove(path);
        return OrganizerFileOperations::removeTree(path, provenance, last);
    }
    bool removeLeftover(int parent, const std::string& name, const platform::OwnFolder& folder,
                        const std::string& shown, platform::Provenance provenance,
                        const std::vector<std::string>& last) const override {
        if (beforeRemoveLeftover) beforeRemoveLeftover(shown);
        return OrganizerFileOperations::removeLeftover(parent, name, folder, shown, provenance, last);
    }
    void removeFolder(const std::string& path) const override {
        if (beforeRemoveFolder) beforeRemoveFolder(path);
        OrganizerFileOperations::removeFolder(path);
    }
    void sync(const std::string& path) const override {
        if (beforeSync) beforeSync(path);
        OrganizerFileOperations::sync(path);
    }

private:
    void unlinking(const std::string& path) const override {
        if (beforeUnlink) beforeUnlink(path);
    }
};

// The real archiver with hooks around each step.
class FaultyArchiver final : public platform::Archiver {
public:
    std::function<void(const std::string& source, const std::string& archive)> beforeCreate;
    std::function<void(const std::string& source, const std::string& archive)> afterCreate;
    std::function<void(const std::string& archive, const std::string& destination)> beforeExtract;
    std::function<void(const std::string& archive, const std::string& destination)> afterExtract;
    std::function<void(const std::string& archive)> beforeReadWhole;

    void create(const std::string& source, const std::string& archive) const override {
        if (beforeCreate) beforeCreate(source, archive);
        real_.create(source, archive);
        if (afterCreate) afterCreate(source, archive);
    }
    void extract(const std::string& archive, const std::string& destination) const override {
        if (beforeExtract) beforeExtract(archive, destination);
        real_.extract(archive, destination);
        if (afterExtract) afterExtract(archive, destination);
    }
    std::vector<std::uint8_t> readMember(const std::string& archive, const std::string& member,
                                         std::size_t limit) const override {
        return real_.readMember(archive, member, limit);
    }
    void readWhole(const std::string& archive) const override {
        if (beforeReadWhole) beforeReadWhole(archive);
        real_.readWhole(archive);
    }

private:
    platform::ZipArchiver real_;
};

// The exit code of a run stopped at its kill point.
inline constexpr int killedExit = 75;

// Runs `run` in a child process that is stopped as a kill stops it (no
// unwinding, nothing cleaned up) at kill point `killAt`, counted from 0:
// the points come before each file-changing step through `files` and
// `archiver` (moves, removals, flushes, archives made and extracted) and
// halfway through writing each archive, whose part written so far stays.
// The hooks are cleared again before it returns. Gives the child's wait
// status: it exits with killedExit when stopped, 0 when the run finished and
// 1 when it failed.
int runKilledAt(FaultyFiles& files, FaultyArchiver& archiver, int killAt, const std::function<void()>& run);

// The kind of step through FaultyFiles that runKilledBefore stops before.
enum class KilledBefore { removal, flush, move };

// Runs `run` in a child process stopped as a kill stops it right before the
// first removal (or flush, or move from) through `files` of a path that
// `stopsAt` picks. The hook is cleared again before it returns. Whether the
// run was stopped there.
bool runKilledBefore(FaultyFiles& files, const std::function<bool(const std::string& path)>& stopsAt,
                     const std::function<void()>& run, KilledBefore step = KilledBefore::removal);

// Runs `run` in a child process, which a test's hook stops as a kill does
// with ::_exit(killedExit). Whether it was stopped so.
bool runUntilKilled(const std::function<void()>& run);

// How a run is stopped at one step: as a kill stops it, or by the step
// failing (EIO).
enum class Stop { kill, failure };

// Runs `run` with unlink number `at` (counted from 0), among those through
// `files` whose path `counted` picks, stopped as `stop` says: killed, in a
// child process, or failing, in this one. The hook is cleared again before
// it returns. Whether the run came that far.
bool runStoppedAtUnlink(FaultyFiles& files, Stop stop, int at,
                        const std::function<bool(const std::string& path)>& counted,
                        const std::function<void()>& run);

// Names a kill test's case by its kill point, and by whether what is inside
// the copies belongs to another user: "Point3", "Point3InsideOfAnotherUser".
struct KillCaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        const auto& [killAt, insideOfAnotherUser] = info.param;
        return "Point" + std::to_string(killAt) + (insideOfAnotherUser ? "InsideOfAnotherUser" : "");
    }
};

}  // namespace organizer_test
