/*
 * Builds a service configuration from the bytes of a file, or throws and leaves no object behind.
 * The constructor works in stages: the size limit, decode into a plain Decoded value, the checks
 * on schema, environment, URL and products, the canonical re-encoding, and then the keys. After
 * decoding, the checks work on Decoded, and the byte comparison ties it back to the input, which
 * catches members that decode passes over. The keys are checked but not stored.
 */
#include "service/ManagerServiceConfiguration.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string_view>

#include "platform/P256.h"
#include "platform/Unicode.h"
#include "service/ManagerBase64URL.h"
#include "service/ManagerCanonicalJSON.h"
#include "service/ManagerClientError.h"
#include "service/ManagerServiceOrigin.h"
#include "service/ManagerServiceURL.h"

namespace {

[[noreturn]] void refuse() { throw ManagerClientError(ManagerClientError::Case::configuration); }

// The parser stores non-negative integers as unsigned, and is_number_integer is true for those
// too, hence the two branches. 9223372036854775807 passes and 9223372036854775808 does not, so a
// later get<std::int64_t>() cannot wrap.
bool isInteger(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// The five members with the types the file must give them.
struct Decoded {
    std::int64_t schema = 0;
    std::string environment;
    std::string baseURL;
    std::map<std::string, std::string> trustedKeys;
    std::map<std::string, std::int64_t> products;
};

Decoded decode(std::span<const std::uint8_t> data) {
    nlohmann::json document;
    try {
        // Where a name is repeated the parser keeps one member, so the re-encoded text is shorter
        // than the input and the constructor refuses the file.
        document = nlohmann::json::parse(data.begin(), data.end());
    } catch (const nlohmann::json::exception&) {
        refuse();
    }
    if (!document.is_object()) refuse();
    // Returns a reference into document, so document must stay unchanged while the results are in
    // use.
    auto member = [&document](const char* name) -> const nlohmann::json& {
        auto found = document.find(name);
        if (found == document.end()) refuse();
        return *found;
    };
    Decoded decoded;
    const auto& schema = member("schema");
    if (!isInteger(schema)) refuse();
    decoded.schema = schema.get<std::int64_t>();
    const auto& environment = member("environment");
    if (!environment.is_string()) refuse();
    decoded.environment = environment.get<std::string>();
    const auto& baseURL = member("baseURL");
    if (!baseURL.is_string()) refuse();
    decoded.baseURL = baseURL.get<std::string>();
    const auto& trustedKeys = member("trustedKeys");
    if (!trustedKeys.is_object()) refuse();
    for (const auto& [name, value] : trustedKeys.items()) {
        if (!value.is_string()) refuse();
        decoded.trustedKeys[name] = value.get<std::string>();
    }
    const auto& products = member("products");
    if (!products.is_object()) refuse();
    for (const auto& [name, value] : products.items()) {
        if (!isInteger(value)) refuse();
        decoded.products[name] = value.get<std::int64_t>();
    }
    return decoded;
}

// Cuts the eight characters of the scheme off the constant, which must therefore begin with it.
std::string serviceHost() {
    std::string_view origin = managerServiceOrigin;
    constexpr std::string_view scheme = "https://";
    return std::string(origin.substr(scheme.size()));
}

}  // namespace

ManagerServiceConfiguration::ManagerServiceConfiguration(std::span<const std::uint8_t> productionData,
                                                         const std::optional<TrustedKeys>& buildTrustedKeys) {
    if (productionData.size() > maximumSize) refuse();
    Decoded decoded = decode(productionData);
    if (decoded.schema != 1) refuse();
    if (decoded.environment != "production") refuse();

    auto url = ManagerServiceURL::parse(decoded.baseURL);
    if (!url) refuse();
    // An empty query or fragment still counts as present, so a bare "?" or "#" at the end is
    // refused as well.
    if (url->user || url->password || !url->path.empty() || url->query || url->fragment) refuse();

    if (decoded.products.empty() || decoded.products.size() > 64) refuse();
    for (const auto& [name, value] : decoded.products) {
        if (!platform::Unicode::fullMatch("orvanta[.][a-z0-9-]{1,64}", name)) refuse();
        if (value != 1) refuse();
    }

    if (decoded.baseURL != managerServiceOrigin) refuse();
    // Since the text already equals the constant, this also tests the constant: with a port in it,
    // serviceHost() would return host and port together and no longer match url->host.
    if (url->scheme != "https" || url->host != serviceHost() || url->port) refuse();

    // The file must be exactly the canonical form of what it says: no second
    // spelling of the same configuration can carry the build's digest.
    nlohmann::json canonical = {
        {"schema", decoded.schema},
        {"environment", decoded.environment},
        {"baseURL", decoded.baseURL},
        {"trustedKeys", decoded.trustedKeys},
        {"products", decoded.products},
    };
    const std::string encoded = ManagerCanonicalJSON::write(canonical);
    // The sizes must be compared first: std::equal reads as many input bytes as encoded has and
    // would run past a shorter input. The cast lets a character above 0x7F match its byte where
    // char is signed.
    if (encoded.size() != productionData.size() ||
        !std::equal(encoded.begin(), encoded.end(), productionData.begin(),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; }))
        refuse();

    if (!buildTrustedKeys) refuse();
    TrustedKeys keys;
    for (const auto& [name, text] : decoded.trustedKeys) keys[name] = ManagerBase64URL::decodeURL(text, 65);
    // Names and bytes must both match, so the checks below apply to the build's map too. An empty
    // map on both sides passes here and is refused next.
    if (keys != *buildTrustedKeys) refuse();

    if (keys.empty() || keys.size() > 8) refuse();
    for (const auto& [name, key] : keys) {
        if (!platform::Unicode::fullMatch("[A-Za-z0-9_-]{1,64}", name)) refuse();
        // 65 bytes are the 0x04 mark of an uncompressed point followed by two coordinates of 32
        // bytes each.
        if (key.size() != 65 || key[0] != 0x04 || !platform::P256::validPublicKey(key)) refuse();
    }

    baseURL_ = decoded.baseURL;
    products_ = std::move(decoded.products);
    environment_ = "production";
}
