/*
 * Turns the bytes of a JSON file into a Catalog, or into nothing at all. load() reads the file and
 * hands its bytes to decode(), which checks the size, parses strictly and lets decodeRoot() copy
 * the values out. The small helpers each check one JSON type and throw Refused, so decodeRoot()
 * needs no error paths of its own, and decode() turns that throw into an empty optional.
 * bundleGroup() works later, on the decoded offers.
 */
#include "catalog/Catalog.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <limits>

#include "platform/Bundle.h"
#include "platform/Files.h"

namespace {

using nlohmann::json;

// Thrown inside the decoder only; every failure ends as "no catalog".
struct Refused {};

// The reference points into the parsed tree, so it is valid while `root` in decode() lives. find()
// gives end() on a value that is not an object, which therefore ends as Refused too.
const json& member(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) throw Refused{};
    return *found;
}

const json& object(const json& value) {
    if (!value.is_object()) throw Refused{};
    return value;
}

std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) throw Refused{};
    return value.get<std::string>();
}

// Whole numbers only: 2.5, 2.0, "2" and numbers beyond 64 bits are refused.
std::int64_t integer(const json& object, const char* key) {
    const json& value = member(object, key);
    // The unsigned test must come first: is_number_integer() is also true for unsigned values, and
    // reading those directly as signed would let 9223372036854775808 wrap to a negative number
    // instead of being refused.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Refused{};
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw Refused{};
}

const json& array(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) throw Refused{};
    return value;
}

// Fills a local catalog, so a throw at the last grant discards everything read before it. Empty
// arrays pass, entries keep file order, and duplicates or grants naming an unlisted product are
// kept as they are.
Catalog decodeRoot(const json& root) {
    object(root);
    Catalog catalog;
    for (const json& entry : array(root, "products")) {
        object(entry);
        catalog.products.push_back({text(entry, "productId"), text(entry, "name"), integer(entry, "licenseMajor")});
    }
    for (const json& entry : array(root, "offers")) {
        object(entry);
        Catalog::Offer offer{text(entry, "offerId"), text(entry, "name"), {}};
        for (const json& grant : array(entry, "grants")) {
            object(grant);
            offer.grants.push_back({text(grant, "productId"), integer(grant, "major")});
        }
        catalog.offers.push_back(std::move(offer));
    }
    return catalog;
}

}  // namespace

std::optional<Catalog> Catalog::decode(std::span<const std::uint8_t> data) {
    // A file of exactly 32768 bytes still passes. Empty data passes here too, but fails in the
    // parser and so gives no catalog.
    if (data.size() > maximumSize) return std::nullopt;
    try {
        // Strict parse: malformed UTF-8 and trailing garbage are refused, and
        // comments are not JSON.
        json root = json::parse(data.begin(), data.end(), nullptr, true, false);
        return decodeRoot(root);
    } catch (const Refused&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<Catalog> Catalog::load(const platform::Bundle& bundle) {
    std::vector<std::uint8_t> data;
    try {
        data = platform::readFile(bundle.resource("Catalog.json"), maximumSize);
    } catch (const std::exception&) {
        // Missing, unreadable or larger than the limit: no catalog.
        return std::nullopt;
    }
    return decode(data);
}

std::set<std::string> Catalog::bundleGroup() const {
    std::set<std::string> group;
    for (const Offer& offer : offers) {
        // Compares the text, not pointers. Grant majors play no part, and the set merges repeated
        // ids: grants for a, b and a give {a, b}.
        if (offer.offerId != completeBundle) continue;
        for (const Offer::Grant& grant : offer.grants) group.insert(grant.productId);
        break;
    }
    return group;
}
