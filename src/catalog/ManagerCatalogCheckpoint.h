#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

// What a later verification must be given to refuse an older catalog, or a
// different catalog published under the same revision.
struct ManagerCatalogCheckpoint {
    std::string environment;
    std::int64_t revision = 0;
    // Lower-case hex SHA-256 of the accepted payload bytes.
    std::string payloadSHA256;

    bool operator==(const ManagerCatalogCheckpoint&) const = default;

    // Decodes {"environment", "revision", "payloadSHA256"}; throws
    // platform::JSONDecodingError. Values are judged by the verifier.
    static ManagerCatalogCheckpoint fromJSON(const nlohmann::json& value);
};
