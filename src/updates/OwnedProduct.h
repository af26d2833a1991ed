#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "updates/ManagerUpdateRow.h"
#include "updates/PluginUpdateRecords.h"

// One product that the user can install on this Mac, as the products screen
// lists it, with the choice of its installer package.
struct OwnedProduct {
    // The identity of a product generation.
    struct ID {
        std::string product;
        std::int64_t major = 0;
        // Canonically equivalent product texts are equal.
        bool operator==(const ID& other) const;
    };

    // What installing the product means with the current installer list.
    struct Installation {
        enum class Case {
            inspect,        // the best package must not be installed now; `text` says why
            download,       // the best package installs this product alone
            confirmBundle,  // the best package installs other products too
            unavailable,    // no compatible package carries this product
        };
        Case kind = Case::unavailable;
        std::string text;                    // inspect: the row's action text
        std::optional<ManagerUpdateRow> row;  // download and confirmBundle

        static Installation inspect(std::string text) { return {Case::inspect, std::move(text), std::nullopt}; }
        static Installation download(ManagerUpdateRow row) { return {Case::download, {}, std::move(row)}; }
        static Installation confirmBundle(ManagerUpdateRow row) { return {Case::confirmBundle, {}, std::move(row)}; }
        static Installation unavailable() { return {}; }

        bool operator==(const Installation&) const = default;
    };

    using Compatible = std::function<bool(const PluginUpdateRelease&)>;
    using ProductName = std::function<std::string(const std::string& productId)>;

    ID id;
    std::string name;

    // The best compatible row that carries this product generation: the
    // package for the fewest products, then the newest version, then the
    // smallest release id. None when no compatible row carries it.
    std::optional<ManagerUpdateRow> package(const std::vector<ManagerUpdateRow>& rows,
                                            const Compatible& compatible) const;

    // Looks at the best package only: a lower-ranked row that could be
    // installed does not count.
    Installation installation(const std::vector<ManagerUpdateRow>& rows, const Compatible& compatible) const;

    // The products of the presentation catalog, one entry per product and
    // major version (where the first of them stands), named by
    // `productName`, in the order of `sorted`. Empty without a catalog.
    static std::vector<OwnedProduct> list(const std::optional<Catalog>& catalog, const ProductName& productName,
                                          const std::string& locale = {});

    // Stable sort by name as the system's file browser orders names (in
    // `locale`, empty for the process's), then by product id, then by major.
    // Two different names that the collation calls equal ("alpha" and
    // "Alpha") are ordered by their bytes, so the order stays strict and
    // weak, as a sort requires.
    static void sort(std::vector<OwnedProduct>& products, const std::string& locale = {});

    // The number of distinct products a release installs.
    static std::size_t productCount(const PluginUpdateRelease& release);
};

template <>
struct std::hash<OwnedProduct::ID> {
    std::size_t operator()(const OwnedProduct::ID& id) const noexcept;
};
