#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/Catalog.h"
#include "catalog/CatalogListing.h"
#include "catalog/VerifiedManagerCatalog.h"

// What the catalog section lists, and the product names other screens show.
// The verified online catalog, once one is accepted, replaces the
// presentation catalog's products; the presentation catalog still names the
// products of the series bundle and names what the online catalog lacks.
namespace ManagerCatalogListings {

inline constexpr char presentationDetail[] = "Confira disponibilidade e formatos na biblioteca.";
inline constexpr char presentationBadge[] = "CATÁLOGO";
inline constexpr char comingSoonBadge[] = "EM PREPARAÇÃO";
inline constexpr char retiredBadge[] = "ARQUIVADO";
inline constexpr char availableBadge[] = "CONHEÇA O PLUGIN";

// The listings of the series view (`series` true) or of the main view, in
// the order the grid shows them. `websiteOrigin` is the maker's web site,
// under which the product pages lie.
std::vector<CatalogListing> groupedCatalog(const std::optional<Catalog>& catalog,
                                           const std::optional<VerifiedManagerCatalog>& snapshot, bool series,
                                           std::string_view websiteOrigin);

// One listing per product of the source in use, before arranging.
std::vector<CatalogListing> listings(const std::optional<Catalog>& catalog,
                                     const std::optional<VerifiedManagerCatalog>& snapshot,
                                     std::string_view websiteOrigin);

// A signed product as its card shows it.
CatalogListing listing(const ManagerCatalogProduct& product, std::string_view websiteOrigin);

// The page of a product on the web site: the origin followed by the path,
// when that text is an https address on the web site's own host; else none.
std::optional<std::string> page(std::string_view websiteOrigin, std::string_view pagePath);

// The name of a product: the online catalog's, else the presentation
// catalog's, else the identifier itself.
std::string productName(std::string_view id, const std::optional<Catalog>& catalog,
                        const std::optional<VerifiedManagerCatalog>& snapshot);

}  // namespace ManagerCatalogListings
