/*
 * Fetches the published release description and decides whether it offers something newer than the
 * running manager. The head is checked against the exact feed address, the body is decoded for
 * types only, and the values are judged later in result. That judgement first throws on any broken
 * rule and then returns the first status line that applies, so the order of its tests decides what
 * the user reads. The package address leaves this code only through the last of those returns.
 */
#include "updates/ManagerPublicRelease.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>

#include "app/ManagerBuildProfile.h"
#include "platform/JSONDecoding.h"
#include "updates/PluginUpdateError.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

[[noreturn]] void invalid() { throw PluginUpdateError(PluginUpdateError::Case::manifest); }

// A whole decimal number in 64 bits, with one optional leading sign; nothing
// else around it (no space, no second sign).
std::optional<std::int64_t> integer(std::string_view text) {
    // from_chars accepts a minus sign but not a plus, so the plus is removed by hand. Without the
    // second test, "+-5" would be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text such as "12a", and the error test refuses a number beyond
    // 64 bits, such as 9223372036854775808.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string label(std::string_view version, std::string_view build) {
    return std::string(version) + " (build " + std::string(build) + ")";
}

}  // namespace

std::string ManagerPublicRelease::feed() { return std::string(ManagerBuildProfile::websiteOrigin) + path; }

std::string ManagerPublicRelease::folder() {
    std::string address = feed();
    // Keeps everything up to and including the last slash, since result appends the file name
    // directly to this text.
    return address.substr(0, address.rfind('/') + 1);
}

ManagerPublicRelease ManagerPublicRelease::decode(std::span<const std::uint8_t> json) {
    using namespace platform::JSONDecoding;
    const nlohmann::json document = parse(json);
    const nlohmann::json& value = object(document, "release description");
    // Only presence and type are settled here. A description with a wrong product or schema number
    // still decodes and is refused by result.
    ManagerPublicRelease release;
    release.schemaVersion = int64Member(value, "schemaVersion");
    release.product = stringMember(value, "product");
    release.platform = stringMember(value, "platform");
    release.version = stringMember(value, "version");
    release.build = stringMember(value, "build");
    release.minimumOSVersion = stringMember(value, "minimumOSVersion");
    release.supportedArchitectures = stringArrayMember(value, "supportedArchitectures");
    release.url = stringMember(value, "url");
    return release;
}

void ManagerPublicRelease::checkHead(const platform::HttpHead& head) {
    if (head.status != 200 || head.url != feed()) throw PluginUpdateError(PluginUpdateError::Case::unavailable);
}

ManagerPublicRelease ManagerPublicRelease::fetch(std::stop_token stop, platform::HttpTestHooks hooks) {
    const platform::HttpSession session({std::chrono::seconds(15), std::chrono::seconds(15)}, std::move(hooks));
    const platform::HttpRequest request{"GET", feed(), {}, {}};
    const platform::HttpLimit limit{maximumBytes,
                                    std::make_exception_ptr(PluginUpdateError(PluginUpdateError::Case::manifest))};
    const platform::HttpReply reply = session.fetch(request, limit, &checkHead, stop);
    return decode(reply.body);
}

// Works on the decoded fields alone, without network or disk, so the same inputs give the same
// outcome.
ManagerPublicRelease::Outcome ManagerPublicRelease::result(std::string_view installed,
                                                           std::string_view installedBuild, std::string_view os,
                                                           std::string_view arch) const {
    if (schemaVersion != 1) invalid();
    if (product != "Orvanta Plugins Manager") invalid();
    if (platform != "macOS") invalid();
    if (!PluginUpdateVerifier::version(version)) invalid();
    if (!PluginUpdateVerifier::version(minimumOSVersion)) invalid();
    if (!PluginUpdateVerifier::version(installed)) invalid();
    // Nine digits at most keep the number well inside 64 bits, and digits alone keep signs and
    // slashes out of the file name built below.
    if (!PluginUpdateVerifier::matches(build, "^[0-9]{1,9}$")) invalid();
    const std::optional<std::int64_t> publishedNumber = integer(build);
    // The installed build is held to no pattern, only to being a whole number. An empty text gives
    // no value and ends in the manifest error.
    const std::optional<std::int64_t> installedNumber = integer(installedBuild);
    if (!publishedNumber || !installedNumber) invalid();
    // The package may only lie in the feed's own folder, under the name that
    // the description's version and build give it: no other host, folder,
    // file or query can be offered to the user.
    if (url != folder() + "Orvanta-Plugins-Manager-" + version + "-build" + build + ".pkg") invalid();

    const std::string installedLabel = label(installed, installedBuild);
    const std::string publishedLabel = label(version, build);
    // The version decides first and the build only breaks a tie: published 2.1.0 build 40 is newer
    // than installed 2.0.9 build 90.
    const int order = PluginUpdateVerifier::compare(version, installed);

    // For example, installed 1.4.0 build 52 against published 1.4.0 build 50 ends here.
    if (order < 0 || (order == 0 && *publishedNumber < *installedNumber))
        return {"A versão instalada, " + installedLabel + ", é mais recente que a publicada, " + publishedLabel + ".",
                std::nullopt};
    // Comes before the processor and system tests, so an up-to-date manager is told so even when
    // the published package would not fit this computer.
    if (order == 0 && *publishedNumber == *installedNumber)
        return {"Você está com a versão atual, " + installedLabel + ".", std::nullopt};
    if (std::find(supportedArchitectures.begin(), supportedArchitectures.end(), arch) == supportedArchitectures.end())
        return {"A versão " + publishedLabel + " é incompatível com este processador.", std::nullopt};
    if (PluginUpdateVerifier::compare(os, minimumOSVersion) == -1)
        return {"A versão " + publishedLabel + " requer macOS " + minimumOSVersion + " ou posterior.", std::nullopt};
    // Reached only by a higher version, or the same version with a higher build, that also fits
    // the processor and the system.
    return {"Instalada: " + installedLabel + " · Disponível: " + publishedLabel, url};
}
