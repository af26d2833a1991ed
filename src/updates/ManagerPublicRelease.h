#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpMessage.h"
#include "platform/HttpSession.h"

// The manager's public release description, published on the maker's web
// site. Decoded strictly (every key required, unknown keys ignored, no
// repaired types) and only then judged by `result`, which compares it with
// the running manager. Nothing is downloaded: the package address is only
// offered to the user.
struct ManagerPublicRelease {
    std::int64_t schemaVersion = 0;
    std::string product;
    std::string platform;
    std::string version;
    std::string build;
    std::string minimumOSVersion;
    std::vector<std::string> supportedArchitectures;
    std::string url;

    bool operator==(const ManagerPublicRelease&) const = default;

    static constexpr char path[] = "/plugins/downloads/manager-release.json";
    // A description is small; a larger body is refused before it is held.
    static constexpr std::size_t maximumBytes = 32768;

    // The document's fixed address: the build's web-site origin and `path`.
    static std::string feed();
    // The feed's folder, ending in "/plugins/downloads/": installer packages
    // lie only here.
    static std::string folder();

    // Decodes the JSON bytes. Throws platform::JSONDecodingError.
    static ManagerPublicRelease decode(std::span<const std::uint8_t> json);

    // GETs the feed in a fresh session (15 seconds at most) and decodes it.
    // Throws PluginUpdateError::Case::unavailable for a reply that is not
    // status 200 from exactly the feed address (redirects are never followed),
    // manifest for a body over `maximumBytes`, platform::JSONDecodingError,
    // and the transfer's own errors (platform::NetworkError,
    // platform::Cancelled). `hooks` are for tests only.
    static ManagerPublicRelease fetch(std::stop_token stop, platform::HttpTestHooks hooks = {});

    // Judges a reply head the way fetch does; throws unavailable.
    static void checkHead(const platform::HttpHead& head);

    struct Outcome {
        // A Portuguese status line (translated when shown).
        std::string message;
        // The installer package's address, offered only for an installable
        // newer release.
        std::optional<std::string> download;

        bool operator==(const Outcome&) const = default;
    };

    // Compares the description with the running manager: its version and
    // build texts, the operating system's version (major.minor.patch) and the
    // processor's name. Throws PluginUpdateError::Case::manifest when the
    // description breaks a rule or the running version or build cannot be
    // read as such.
    Outcome result(std::string_view installed, std::string_view installedBuild, std::string_view os,
                   std::string_view arch) const;
};
