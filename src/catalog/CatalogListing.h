#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

// The values of one catalog card.
struct CatalogListing {
    std::string id;
    std::string name;
    std::string detail;
    std::string badge;
    std::optional<std::string> page;
    bool available = false;

    bool operator==(const CatalogListing&) const = default;

    // The name shown on the card: a few products are shown under a fixed
    // name, whatever name the catalog gives them.
    std::string displayName() const;
    // The product that is given away through the user's library.
    bool freeDownload() const;

    // The listings of one view of the catalog. The product series (its
    // `bundle` group, and the Strenk line and Volmira by id) keeps the
    // catalog's order; the main catalog puts the featured products first,
    // each once, then the rest in order.
    static std::vector<CatalogListing> arrange(const std::vector<CatalogListing>& listings, bool series,
                                               const std::set<std::string>& bundle);

private:
    static bool inSeries(const CatalogListing& listing, const std::set<std::string>& bundle);
};
