/*
 * Turns a catalog into a sorted list of product generations and chooses the installer row for one
 * of them. The list drops repeated entries before it is sorted. For a single product, the rows are
 * filtered and ranked, and the winner's state and product count then decide the outcome. Product
 * ids are matched by canonical spelling throughout, so equivalent spellings count as one product.
 * No state is kept between calls: rows and the compatibility test come from the caller each time.
 */
#include "updates/OwnedProduct.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "platform/Unicode.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

// Canonical (NFC) spelling, so that equivalent texts compare and hash
// alike; ill-formed text is kept as it is.
std::string canonical(const std::string& text) {
    auto normal = platform::Unicode::canonical(text);
    return normal ? *normal : text;
}

// Id and major must match on the same target; a release with product A at major 1 and product B at
// major 2 does not carry A at major 2.
bool carries(const PluginUpdateRelease& release, const OwnedProduct::ID& id) {
    for (const PluginUpdateTarget& target : release.targets) {
        if (target.major == id.major && platform::Unicode::canonicallyEqual(target.productId, id.product)) return true;
    }
    return false;
}

}  // namespace

bool OwnedProduct::ID::operator==(const ID& other) const {
    // Identical bytes settle the match without normalizing either text.
    return major == other.major && (product == other.product || canonical(product) == canonical(other.product));
}

std::size_t std::hash<OwnedProduct::ID>::operator()(const OwnedProduct::ID& id) const noexcept {
    // Hashes the canonical text because equality compares it; hashing the raw bytes would put
    // equal ids into different buckets.
    std::size_t seed = std::hash<std::string>{}(canonical(id.product));
    seed ^= std::hash<std::int64_t>{}(id.major) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}

std::size_t OwnedProduct::productCount(const PluginUpdateRelease& release) {
    std::set<std::string> products;
    // The major is left out, so targets A 1, A 2 and B 1 count as two products.
    for (const PluginUpdateTarget& target : release.targets) products.insert(canonical(target.productId));
    return products.size();
}

std::optional<ManagerUpdateRow> OwnedProduct::package(const std::vector<ManagerUpdateRow>& rows,
                                                      const Compatible& compatible) const {
    struct Candidate {
        // Points into the caller's rows, so a candidate must not outlive them; the winner is
        // returned as a copy.
        const ManagerUpdateRow* row;
        std::size_t products;
        std::string id;
    };
    std::vector<Candidate> kept;
    for (const ManagerUpdateRow& row : rows) {
        if (compatible(row.release) && carries(row.release, id)) {
            kept.push_back({&row, productCount(row.release), canonical(row.release.releaseId)});
        }
    }
    if (kept.empty()) return std::nullopt;
    // A one-product package at 1.0 ranks before a two-product package at 2.0, since the version
    // matters only between equal counts.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        if (a.products != b.products) return a.products < b.products;
        int newer = PluginUpdateVerifier::compare(a.row->release.version, b.row->release.version);
        if (newer != 0) return newer > 0;
        return a.id < b.id;
    });
    return *kept.front().row;
}

OwnedProduct::Installation OwnedProduct::installation(const std::vector<ManagerUpdateRow>& rows,
                                                      const Compatible& compatible) const {
    auto best = package(rows, compatible);
    if (!best) return Installation::unavailable();
    // Tested before the product count, so a bundle that cannot be installed now gives its action
    // text and asks for no confirmation.
    if (!best->actionable()) return Installation::inspect(std::string(best->action()));
    if (productCount(best->release) <= 1) return Installation::download(std::move(*best));
    return Installation::confirmBundle(std::move(*best));
}

void OwnedProduct::sort(std::vector<OwnedProduct>& products, const std::string& locale) {
    platform::Unicode::StandardCollator collator(locale);
    struct Keyed {
        std::string collation;
        std::string name;
        std::string product;
        std::int64_t major;
        OwnedProduct value;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(products.size());
    for (OwnedProduct& product : products) {
        // Braced initializers run left to right, so the keys are read before the last one moves
        // the product away.
        keyed.push_back({collator.sortKey(product.name), canonical(product.name), canonical(product.id.product),
                         product.id.major, std::move(product)});
    }
    // One lexicographic key per entry: the collation first; where it calls
    // two names equal, the names' own bytes, then the id, then the major.
    // Canonically equal names have equal bytes here, so they fall through to
    // the id as equal names must.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.collation, a.name, a.product, a.major) < std::tie(b.collation, b.name, b.product, b.major);
    });
    products.clear();
    for (Keyed& entry : keyed) products.push_back(std::move(entry.value));
}

std::vector<OwnedProduct> OwnedProduct::list(const std::optional<Catalog>& catalog, const ProductName& productName,
                                             const std::string& locale) {
    std::vector<OwnedProduct> products;
    if (!catalog) return products;
    for (const Catalog::Product& product : catalog->products) {
        ID key{product.productId, product.licenseMajor};
        // A linear search keeps catalog order and the first entry's spelling of the id.
        bool seen = std::any_of(products.begin(), products.end(), [&](const OwnedProduct& p) { return p.id == key; });
        if (!seen) products.push_back(OwnedProduct{key, productName(product.productId)});
    }
    sort(products, locale);
    return products;
}
