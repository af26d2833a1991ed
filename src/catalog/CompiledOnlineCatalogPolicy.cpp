/*
 * Wraps values fixed at build time in function-local statics, built on first use and shared by
 * reference afterwards.
 */
#include "catalog/CompiledOnlineCatalogPolicy.h"

#include "BuildKeys.h"

// Defined by the build, in the built-in catalog library.
namespace built_in_catalog {
extern const char token[];
}

namespace CompiledOnlineCatalogPolicy {

const std::map<std::string, std::vector<std::uint8_t>>& trustedKeys() {
    static const std::map<std::string, std::vector<std::uint8_t>> keys{
        {keyId, std::vector<std::uint8_t>(build_keys::catalogPoint.begin(), build_keys::catalogPoint.end())},
    };
    return keys;
}

const std::optional<std::string>& bundledToken() {
    static const std::optional<std::string> token = [] () -> std::optional<std::string> {
        // Reads up to the first zero byte, so the token must be zero-terminated; an empty one is
        // reported as absent.
        std::string text(built_in_catalog::token);
        if (text.empty()) return std::nullopt;
        return text;
    }();
    return token;
}

}  // namespace CompiledOnlineCatalogPolicy
