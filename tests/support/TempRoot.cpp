#include "support/TempRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test_support {

TempRoot::TempRoot() {
    std::filesystem::create_directories(ORVANTA_TEST_ROOT_BASE);
    std::string pattern = std::string(ORVANTA_TEST_ROOT_BASE) + "/root-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = buffer.data();
    ::chmod(path_.c_str(), 0755);
}

TempRoot::~TempRoot() {
    std::error_code ignored;
    // Read-only folders left by a test must not keep their contents alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string TempRoot::at(std::string_view relative) const {
    if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    return path_ + "/" + std::string(relative);
}

std::string TempRoot::makeFolder(std::string_view relative) const {
    std::string folder = at(relative);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string TempRoot::write(std::string_view relative, std::string_view contents) const {
    std::string file = at(relative);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("could not write " + file);
    out.close();
    ::chmod(file.c_str(), 0644);
    return file;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("could not read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace test_support
