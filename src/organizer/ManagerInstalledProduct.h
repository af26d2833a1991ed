#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

// The products that the uninstall can remove. The id is what the uninstall
// script receives as its first argument; "all" means every product.
enum class ManagerInstalledProduct {
    all,
    gate,
    deesser,
    analyzer,
    eq,
    compressor,
    limiter,
    pitchshifter,
    delay,
    reverb,
    noisereduction,
    volmira,
    kestrune,
};

namespace ManagerInstalledProducts {

// Every product, in the order the picker lists them.
const std::array<ManagerInstalledProduct, 13>& allCases();

// The raw value, e.g. "all", "gate", "volmira".
std::string_view id(ManagerInstalledProduct product);

// The display name, e.g. "Todos os plugins", "Orvanta KESTRUNE".
std::string_view name(ManagerInstalledProduct product);

// Exact, case-sensitive: only the 13 ids make a product.
std::optional<ManagerInstalledProduct> fromRawValue(std::string_view rawValue);

}  // namespace ManagerInstalledProducts
