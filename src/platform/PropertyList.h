#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PropertyListBounds.h"
#include "platform/PropertyListError.h"

namespace platform {

// A property list whose top level is a dictionary, as bundles keep their
// Info.plist. Read through libplist; immutable once read.
class PropertyList {
public:
    // The largest Info.plist read from a bundle: real ones take a few
    // kilobytes, and the file is read before anything in the bundle has been
    // checked.
    static constexpr std::size_t largestInfoPlist = 1024 * 1024;

    // Parses XML or binary property-list bytes, after checking that their
    // shape stays within `bounds`. Throws PropertyListError.
    static PropertyList parse(std::span<const std::uint8_t> bytes, const PropertyListBounds& bounds = {});
    // Reads the file at `path` (no-follow, at most `limit` bytes) and parses
    // it. Throws std::system_error or std::length_error from reading, and
    // PropertyListError.
    static PropertyList read(const std::string& path, std::size_t limit);

    bool contains(std::string_view key) const;
    // The value at `key` when it is a string; nothing when it is missing or
    // of another type.
    std::optional<std::string> string(std::string_view key) const;
    // The value at `key` when it is an integer that fits in 64 bits.
    std::optional<std::int64_t> integer(std::string_view key) const;
    // The value at `key` when it is a boolean.
    std::optional<bool> boolean(std::string_view key) const;
    // The top-level keys, in byte order.
    std::vector<std::string> keys() const;

private:
    struct Node;
    explicit PropertyList(std::shared_ptr<const Node> root);
    std::shared_ptr<const Node> root_;
};

}  // namespace platform
