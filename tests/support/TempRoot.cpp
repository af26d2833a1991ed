/*
 * Makes a fresh temporary folder that serves as a system root, fills it with folders and files,
 * and removes it when the object goes. at() maps a path into the root; makeFolder() and write()
 * build on it and on makeFolders(). Modes are set explicitly after each creation, so the umask
 * does not decide what other users can reach. The free functions read back what a test left
 * behind.
 */
#include "support/TempRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test_support {

namespace {

// A folder another user may rely on: every folder from "/" down is root's
// and no one else may change its entries (writable by others only with the
// sticky bit, which keeps them from renaming what is not theirs).
void requireTrustedPath(const std::string& folder) {
    // Links in the existing part are resolved first, so the walk checks the real folders. A folder
    // that does not exist makes lstat fail and so throws.
    std::filesystem::path path = std::filesystem::weakly_canonical(folder);
    for (std::filesystem::path at = path;; at = at.parent_path()) {
        struct stat info{};
        if (::lstat(at.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), at.string());
        // 022 covers the write bits of group and others: mode 1777 passes thanks to its sticky
        // bit, 0775 does not.
        const bool othersMayChange = (info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0;
        if (!S_ISDIR(info.st_mode) || info.st_uid != 0 || othersMayChange)
            throw std::runtime_error("a folder for other users cannot be made under " + folder + ": " + at.string() +
                                     " is not a root-owned folder closed to others");
        // The parent of "/" is "/" itself, so the loop must end here, after that folder too has
        // been checked.
        if (at == at.root_path()) return;
    }
}

// Makes every missing folder from `top` (which exists) down to `folder`,
// each 0755 whatever the umask, so other users reach what the test lays out.
void makeFolders(const std::filesystem::path& top, const std::filesystem::path& folder) {
    // Climbs to the first folder that exists, then creates on the way back down. Folders that were
    // there before keep their modes.
    if (folder == top || std::filesystem::exists(folder)) return;
    makeFolders(top, folder.parent_path());
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

}  // namespace

TempRoot::TempRoot(Reach reach) {
    std::string pattern;
    if (reach == Reach::everyone) {
        requireTrustedPath(sharedBase);
        pattern = std::string(sharedPrefix) + "XXXXXX";
    } else {
        std::filesystem::create_directories(ORVANTA_TEST_ROOT_BASE);
        pattern = std::string(ORVANTA_TEST_ROOT_BASE) + "/root-XXXXXX";
    }
    // mkdtemp writes the chosen name over the six X's, so it needs a writable copy that ends in
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    // mkdtemp makes the folder 0700, hence the wider mode set next.
    path_ = buffer.data();
    ::chmod(path_.c_str(), 0755);
}

TempRoot::~TempRoot() {
    std::error_code ignored;
    // Read-only folders left by a test must not keep their contents alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator yields a folder before entering it, so the rights added here come in time
        // for its contents. Links are left out because permissions() would follow them, perhaps
        // out of the root.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string TempRoot::at(std::string_view relative) const {
    // Drops one leading slash, so "/Library" and "Library" name the same place.
    if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    return path_ + "/" + std::string(relative);
}

std::string TempRoot::makeFolder(std::string_view relative) const {
    std::string folder = at(relative);
    makeFolders(path_, folder);
    return folder;
}

std::string TempRoot::write(std::string_view relative, std::string_view contents) const {
    std::string file = at(relative);
    makeFolders(path_, std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("could not write " + file);
    // Closing flushes the contents, so a caller can read the file as soon as write() returns.
    out.close();
    ::chmod(file.c_str(), 0644);
    return file;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("could not read " + path);
    std::ostringstream out;
    // An empty file sets the fail bit on `out`, yet str() still returns an empty string.
    out << in.rdbuf();
    return out.str();
}

bool entryExists(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling link counts as an entry.
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> treeOf(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> items;
    if (!entryExists(folder)) return items;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        std::string line = fs::relative(item.path(), folder).string();
        // Links are tested first, because the other two tests follow them and would describe the
        // target.
        if (item.is_symlink())
            line += " -> " + fs::read_symlink(item.path()).string();
        else if (item.is_regular_file())
            line += ": " + readText(item.path().string());
        else if (item.is_directory())
            line += "/";
        items.push_back(std::move(line));
    }
    // Directory order is unspecified; sorting lets a test compare two listings directly.
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace test_support
