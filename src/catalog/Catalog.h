#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace platform {
class Bundle;
}

// The presentation catalog shipped in the application bundle: the maker's
// products with their display names, and the offers that group them. It is
// unsigned, so nothing in it is ever trusted for installing.
struct Catalog {
    struct Product {
        std::string productId;
        std::string name;
        std::int64_t licenseMajor = 0;
        bool operator==(const Product&) const = default;
    };

    struct Offer {
        struct Grant {
            std::string productId;
            std::int64_t major = 0;
            bool operator==(const Grant&) const = default;
        };
        std::string offerId;
        std::string name;
        std::vector<Grant> grants;
        bool operator==(const Offer&) const = default;
    };

    std::vector<Product> products;
    std::vector<Offer> offers;
    bool operator==(const Catalog&) const = default;

    // Largest file accepted, in bytes.
    static constexpr std::size_t maximumSize = 32768;
    // The offer whose grants form the product series' bundle group.
    static constexpr char completeBundle[] = "complete-bundle-v2";

    // Decodes the file's bytes. Every key is required with its exact JSON
    // type (null never passes), unknown keys are ignored; anything else,
    // including one bad entry or an oversized file, gives no catalog at all.
    static std::optional<Catalog> decode(std::span<const std::uint8_t> data);

    // Reads "Catalog.json" from the bundle's resources and decodes it. A
    // missing or unreadable file gives no catalog; nothing is reported.
    static std::optional<Catalog> load(const platform::Bundle& bundle);

    // The product ids granted by the first offer named `completeBundle`;
    // empty when there is none.
    std::set<std::string> bundleGroup() const;
};
