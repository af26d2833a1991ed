/*
 * Turns catalog products into the cards a grid shows and finds a product's display name.
 * groupedCatalog takes its cards from listings, which picks one source and converts signed
 * products through listing; listing in turn draws on detail, badge and page. The functions keep no
 * state of their own, so a result depends on the arguments alone. With both sources absent,
 * listings comes back empty and productName returns the identifier.
 */
#include "catalog/ManagerCatalogListings.h"

#include "service/ManagerServiceURL.h"

namespace ManagerCatalogListings {

namespace {

constexpr char separator[] = " · ";

std::string detail(const ManagerCatalogProduct& product) {
    std::string formats;
    for (const std::string& format : product.formats) {
        if (!formats.empty()) formats += " / ";
        formats += format;
    }
    return product.version + separator + formats + separator + "macOS " + product.minimumOSVersion;
}

std::string badge(const std::string& visibility) {
    if (visibility == "coming-soon") return comingSoonBadge;
    if (visibility == "retired") return retiredBadge;
    // The verifier admits only three visibility values, so what reaches this line from a verified
    // catalog is "available".
    return availableBadge;
}

}  // namespace

std::optional<std::string> page(std::string_view websiteOrigin, std::string_view pagePath) {
    std::string address = std::string(websiteOrigin) + std::string(pagePath);
    auto url = ManagerServiceURL::parse(address);
    // Parsed on its own to give the host and port that the joined text must still have.
    auto origin = ManagerServiceURL::parse(websiteOrigin);
    if (!url || !origin) return std::nullopt;
    // A path is only ever appended to the site's address; one that turns the
    // text into credentials for another host ("@elsewhere/") or another port
    // would send the user somewhere else than the maker's site.
    if (url->scheme != "https" || url->host.empty() || url->user || url->password) return std::nullopt;
    if (url->host != origin->host || url->port != origin->port) return std::nullopt;
    return address;
}

CatalogListing listing(const ManagerCatalogProduct& product, std::string_view websiteOrigin) {
    // Only an exact "available" asks for a page, and page may still refuse the path; the card then
    // stays available with no address.
    bool available = product.visibility == "available";
    return CatalogListing{product.productId,
                          product.name,
                          detail(product),
                          badge(product.visibility),
                          available ? page(websiteOrigin, product.pagePath) : std::nullopt,
                          available};
}

std::vector<CatalogListing> listings(const std::optional<Catalog>& catalog,
                                     const std::optional<VerifiedManagerCatalog>& snapshot,
                                     std::string_view websiteOrigin) {
    std::vector<CatalogListing> result;
    // An accepted snapshot wins outright, even over a longer presentation catalog; the two are
    // never merged.
    if (snapshot) {
        for (const ManagerCatalogProduct& product : snapshot->payload.products)
            result.push_back(listing(product, websiteOrigin));
    } else if (catalog) {
        for (const Catalog::Product& product : catalog->products)
            result.push_back(
                CatalogListing{product.productId, product.name, presentationDetail, presentationBadge, std::nullopt, true});
    }
    return result;
}

std::vector<CatalogListing> groupedCatalog(const std::optional<Catalog>& catalog,
                                           const std::optional<VerifiedManagerCatalog>& snapshot, bool series,
                                           std::string_view websiteOrigin) {
    // The series' bundle group always comes from the presentation catalog:
    // the signed catalog carries no offers.
    std::set<std::string> bundle = catalog ? catalog->bundleGroup() : std::set<std::string>{};
    return CatalogListing::arrange(listings(catalog, snapshot, websiteOrigin), series, bundle);
}

std::string productName(std::string_view id, const std::optional<Catalog>& catalog,
                        const std::optional<VerifiedManagerCatalog>& snapshot) {
    // Unlike in listings, a snapshot does not end the search: an identifier it lacks goes on to
    // the presentation catalog.
    if (snapshot) {
        for (const ManagerCatalogProduct& product : snapshot->payload.products)
            if (product.productId == id) return product.name;
    }
    if (catalog) {
        for (const Catalog::Product& product : catalog->products)
            if (product.productId == id) return product.name;
    }
    return std::string(id);
}

}  // namespace ManagerCatalogListings
