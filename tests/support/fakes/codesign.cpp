// Stands in for macOS's /usr/bin/codesign. As the real tool seals a bundle's
// contents and identity into Contents/_CodeSignature, this one writes there
// the identifier, the team of the signing identity and a digest over every
// other file and link of the bundle; verification recomputes the digest, so
// any change to the bundle after signing (a file changed, added or removed,
// a link added or pointed elsewhere) breaks the signature.
//
//   codesign --force --sign "Developer ID Application: Name (TEAMID)" --identifier ID BUNDLE
//   codesign --verify --deep --strict [--all-architectures] --test-requirement REQ BUNDLE
//
// REQ is '=identifier "ID" and anchor apple generic and certificate
// leaf[subject.OU] = "TEAMID"'. Exit codes: 0 valid (or signed), 1 not
// signed, not there or broken, 2 a usage error or invalid requirement, 3 a
// valid signature that fails the requirement.
//
// It is a program rather than a script because the organizer's tests start
// it for every copy they sign and check: a shell pipeline of several
// programs per call made those tests slow on a busy machine.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view signatureFolder = "Contents/_CodeSignature";
constexpr std::string_view resourcesFile = "Contents/_CodeSignature/CodeResources";

// Something the seal could not take in; the verification fails on it.
struct Unreadable {
    std::string path;
};

class Digest {
public:
    Digest() : context_(EVP_MD_CTX_new()) {
        if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) std::abort();
    }
    ~Digest() { EVP_MD_CTX_free(context_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void add(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(context_, data, size) != 1) std::abort();
    }
    void add(std::string_view text) { add(text.data(), text.size()); }
    std::string hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context_, value.data(), &size) != 1) std::abort();
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < size; ++i) {
            text += digits[value[i] >> 4];
            text += digits[value[i] & 15];
        }
        return text;
    }

private:
    EVP_MD_CTX* context_;
};

std::string fileDigest(const fs::path& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) throw Unreadable{path.string()};
    Digest digest;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(file, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(file);
            throw Unreadable{path.string()};
        }
        if (n == 0) break;
        digest.add(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(file);
    return digest.hex();
}

// One line per regular file ("file", its path in the bundle, its SHA-256)
// and per link ("link", its path, where it points), everywhere in the
// bundle but the signature's own folder, in byte order of the paths; the
// seal is the SHA-256 of those lines. Folders count only through what they
// hold; a link to a folder is not followed.
std::string seal(const fs::path& bundle) {
    std::vector<std::string> lines;
    std::error_code error;
    fs::recursive_directory_iterator walk(bundle, fs::directory_options::none, error);
    if (error) throw Unreadable{bundle.string()};
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) throw Unreadable{bundle.string()};
        const fs::path& item = walk->path();
        const std::string relative = item.lexically_relative(bundle).generic_string();
        const fs::file_status status = walk->symlink_status(error);
        if (error) throw Unreadable{item.string()};
        if (relative == signatureFolder) {
            walk.disable_recursion_pending();
            continue;
        }
        if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(item, error);
            if (error) throw Unreadable{item.string()};
            lines.push_back("link" + std::string(1, '\0') + relative + '\0' + target.string() + '\n');
        } else if (fs::is_regular_file(status)) {
            lines.push_back("file" + std::string(1, '\0') + relative + '\0' + fileDigest(item) + '\n');
        }
    }
    // The path comes right after the kind, so lines sort by kind, then path:
    // one order whatever order the folders list their items in.
    std::sort(lines.begin(), lines.end());
    Digest digest;
    for (const std::string& line : lines) digest.add(line);
    return digest.hex();
}

// The value of the first line "key=value" of the seal file.
std::optional<std::string> field(const std::string& resources, const std::string& key) {
    std::ifstream in(resources);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return std::nullopt;
}

int usageError() {
    std::fputs("codesign: usage error\n", stderr);
    return 2;
}

void say(const std::string& text) { std::fputs((text + "\n").c_str(), stderr); }

// Whether `text` can be a team identifier: upper-case letters and digits.
bool isTeam(std::string_view text) {
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The team in "Developer ID Application: Name (TEAMID)", or nothing.
std::string teamOf(const std::string& identity) {
    if (!identity.ends_with(')')) return "";
    const std::size_t open = identity.rfind('(');
    if (open == std::string::npos) return "";
    const std::string team = identity.substr(open + 1, identity.size() - open - 2);
    return isTeam(team) ? team : "";
}

int sign(const std::vector<std::string>& arguments) {
    if (arguments.size() != 6 || arguments[1] != "--sign" || arguments[3] != "--identifier") return usageError();
    const std::string& identifier = arguments[4];
    const fs::path bundle = arguments[5];
    std::error_code error;
    fs::create_directories(bundle / signatureFolder, error);
    if (error) {
        say("codesign: " + (bundle / signatureFolder).string() + ": " + error.message());
        return 1;
    }
    std::string sealed;
    try {
        sealed = seal(bundle);
    } catch (const Unreadable& unreadable) {
        say(unreadable.path + ": Permission denied");
        return 1;
    }
    std::ofstream out(bundle / resourcesFile, std::ios::trunc);
    out << "identifier=" << identifier << "\nteam=" << teamOf(arguments[2]) << "\nseal=" << sealed << "\n";
    out.close();
    if (!out) {
        say("codesign: " + (bundle / resourcesFile).string() + ": cannot be written");
        return 1;
    }
    say(bundle.string() + ": signed app bundle with Mach-O thin (x86_64) [" + identifier + "]");
    return 0;
}

// The identifier and team of a requirement in the one form the program
// writes, or nothing.
std::optional<std::pair<std::string, std::string>> requirement(const std::string& text) {
    constexpr std::string_view head = "=identifier \"";
    constexpr std::string_view middle = "\" and anchor apple generic and certificate leaf[subject.OU] = \"";
    if (!text.starts_with(head) || !text.ends_with('"') || text.find('\n') != std::string::npos)
        return std::nullopt;
    const std::size_t idEnd = text.find('"', head.size());
    if (idEnd == std::string::npos || text.compare(idEnd, middle.size(), middle) != 0) return std::nullopt;
    const std::size_t teamStart = idEnd + middle.size();
    if (teamStart >= text.size()) return std::nullopt;
    const std::string identifier = text.substr(head.size(), idEnd - head.size());
    const std::string team = text.substr(teamStart, text.size() - 1 - teamStart);
    if (identifier.empty() || team.empty() || !isTeam(team)) return std::nullopt;
    return std::make_pair(identifier, team);
}

int verify(std::vector<std::string> arguments) {
    arguments.erase(arguments.begin());
    if (arguments.size() < 2 || arguments[0] != "--deep" || arguments[1] != "--strict") return usageError();
    arguments.erase(arguments.begin(), arguments.begin() + 2);
    if (!arguments.empty() && arguments[0] == "--all-architectures") arguments.erase(arguments.begin());
    if (arguments.size() != 3 || arguments[0] != "--test-requirement") return usageError();
    const auto wanted = requirement(arguments[1]);
    if (!wanted) {
        say("codesign: invalid requirement");
        return 2;
    }
    const std::string& bundle = arguments[2];
    struct stat info{};
    if (::lstat(bundle.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        say(bundle + ": No such file or directory");
        return 1;
    }
    const std::string resources = bundle + "/" + std::string(resourcesFile);
    if (::stat(resources.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        say(bundle + ": code object is not signed at all");
        return 1;
    }
    std::optional<std::string> sealed;
    try {
        sealed = seal(bundle);
    } catch (const Unreadable&) {
    }
    if (!sealed || field(resources, "seal") != sealed) {
        say(bundle + ": a sealed resource is missing or invalid");
        return 1;
    }
    if (field(resources, "identifier") != wanted->first || field(resources, "team") != wanted->second) {
        say(bundle + ": valid on disk");
        say("test-requirement: code failed to satisfy specified code requirement(s)");
        return 3;
    }
    say(bundle + ": valid on disk");
    say(bundle + ": satisfies its Designated Requirement");
    say(bundle + ": explicit requirement satisfied");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usageError();
    if (arguments[0] == "--force") return sign(arguments);
    if (arguments[0] == "--verify") return verify(arguments);
    return usageError();
}
