#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ManagerServiceConfigurationDevelopment;

// The validated service configuration: where the maker's web service lies.
// It exists only as the result of a successful parse, never half-built.
class ManagerServiceConfiguration {
public:
    using TrustedKeys = std::map<std::string, std::vector<std::uint8_t>>;

    // Largest configuration file accepted, in bytes.
    static constexpr std::size_t maximumSize = 16384;

    // Parses and validates the bytes of a production file against the build's
    // map of key identifiers to 65-byte public keys. Throws
    // ManagerClientError(configuration), ManagerBase64URLError for a key text
    // that is not strict base64url, or std::invalid_argument from the
    // canonical writer.
    ManagerServiceConfiguration(std::span<const std::uint8_t> productionData,
                                const std::optional<TrustedKeys>& buildTrustedKeys);

    // The service origin exactly as the file wrote it ("https://" + host,
    // no port, no path, not even "/").
    const std::string& baseURL() const { return baseURL_; }
    const std::map<std::string, std::int64_t>& products() const { return products_; }
    const std::string& environment() const { return environment_; }

private:
    // Only the development initializer of the tests builds one otherwise.
    friend struct ManagerServiceConfigurationDevelopment;
    ManagerServiceConfiguration() = default;

    std::string baseURL_;
    std::map<std::string, std::int64_t> products_;
    std::string environment_;
};
