/*
 * Decides which catalog cards belong to a view, in what order, and under which name. arrange()
 * splits the listings with inSeries() and, for the main catalog, moves the featured ids to the
 * front. All these choices go by product id, not by the name in the listing.
 */
#include "catalog/CatalogListing.h"

#include <array>
#include <string_view>

namespace {

constexpr char freeProduct[] = "orvanta.kestrune";

// Shown first in the main catalog, in this order.
constexpr std::array<std::string_view, 3> featured = {"orvanta.kestrune", "orvanta.mordane", "orvanta.tallowin"};

bool isFeatured(const std::string& id) {
    for (std::string_view f : featured) {
        if (id == f) return true;
    }
    return false;
}

}  // namespace

std::string CatalogListing::displayName() const {
    if (id == "orvanta.kestrune") return "Kestrune";
    if (id == "orvanta.mordane") return "Mordane";
    if (id == "orvanta.tallowin") return "Brellin";
    return name;
}

// The id alone is not enough: the listing must also be marked available.
bool CatalogListing::freeDownload() const { return available && id == freeProduct; }

bool CatalogListing::inSeries(const CatalogListing& listing, const std::set<std::string>& bundle) {
    // rfind() with position 0 tests just the start of the id, so "orvanta.strenk-eq" matches while
    // "orvanta.strenk" without the hyphen does not.
    return bundle.count(listing.id) != 0 || listing.id.rfind("orvanta.strenk-", 0) == 0 ||
           listing.id == "orvanta.volmira";
}

std::vector<CatalogListing> CatalogListing::arrange(const std::vector<CatalogListing>& listings, bool series,
                                                    const std::set<std::string>& bundle) {
    std::vector<CatalogListing> kept;
    for (const CatalogListing& listing : listings) {
        if (inSeries(listing, bundle) == series) kept.push_back(listing);
    }
    if (series) return kept;

    std::vector<CatalogListing> result;
    // Takes the first listing for each featured id. For senmora, tallowin, kestrune, tallowin and
    // an empty bundle, this pass gives kestrune, tallowin; the next one adds senmora and skips the
    // second tallowin.
    for (std::string_view id : featured) {
        for (const CatalogListing& listing : kept) {
            if (listing.id == id) {
                result.push_back(listing);
                break;
            }
        }
    }
    for (const CatalogListing& listing : kept) {
        if (!isFeatured(listing.id)) result.push_back(listing);
    }
    return result;
}
