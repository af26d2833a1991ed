#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Bundle;
}

// The pictures and descriptions of the catalog cards. Neither comes from the
// catalogs: a table compiled in maps each known product to a picture
// shipped in the bundle and a Portuguese description.
namespace CatalogArtwork {

struct Entry {
    std::string asset;
    std::string description;
    bool operator==(const Entry&) const = default;
};

// The brand prefix that the table's keys leave out.
inline constexpr char brandPrefix[] = "orvanta.";
// The description of a product the table does not know.
inline constexpr char fallbackDescription[] = "Conheça esta ferramenta da Orvanta.";
// The largest picture file read, in bytes.
inline constexpr std::size_t maximumPictureBytes = 16 * 1024 * 1024;

// Product identifier without its brand prefix -> picture and description.
const std::map<std::string, Entry>& artwork();

// The row of a product: as many leading characters as the brand prefix has
// (user-perceived characters, not bytes) are dropped, without checking what
// they are, and the rest is looked up.
std::optional<Entry> entry(std::string_view productID);

// The resource name of an asset's picture: "catalog-<asset>.png".
std::string pictureResource(const std::string& asset);

// The bytes of a product's picture in the bundle: nothing without a row, or
// when the file is missing or is a link (never followed), cannot be read or
// is larger than maximumPictureBytes.
std::optional<std::vector<std::uint8_t>> pictureData(std::string_view productID, const platform::Bundle& bundle);

}  // namespace CatalogArtwork
