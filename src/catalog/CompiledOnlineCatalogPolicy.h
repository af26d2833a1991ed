#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the application trusts for online catalogs, fixed when it is built.
namespace CompiledOnlineCatalogPolicy {

inline constexpr char environment[] = "production";
inline constexpr char keyId[] = "catalog-prod-2026-01";

// {keyId: 65-byte uncompressed P-256 point}.
const std::map<std::string, std::vector<std::uint8_t>>& trustedKeys();

// The signed catalog shown until a newer one has been accepted.
const std::optional<std::string>& bundledToken();

}  // namespace CompiledOnlineCatalogPolicy
