/*
 * Parses property-list bytes into a libplist tree and answers typed lookups by key from it.
 * Parsing checks the size, then the shape, and only then calls libplist, so input outside the
 * bounds never reaches the library. Every lookup goes through one helper, and the typed ones give
 * the same empty answer for a missing key and for a value of another type. Copies of a list share
 * one tree, which is freed with the last of them.
 */
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/BinaryPropertyListShape.h"
#include "platform/Files.h"
#include "platform/XmlPropertyListShape.h"

namespace platform {

// Sole owner of the parsed tree: freeing the root frees every value below it. Pointers to entries
// are borrowed and must not be freed or outlive this node.
struct PropertyList::Node {
    plist_t value = nullptr;
    explicit Node(plist_t value) : value(value) {}
    ~Node() { plist_free(value); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

namespace {

plist_t item(plist_t dictionary, std::string_view key) {
    // A key with a NUL in it can name no entry; the C interface would cut it
    // short and find another one.
    if (key.find('\0') != std::string_view::npos) return nullptr;
    // The string copy supplies the terminating NUL that a string_view does not promise. The
    // returned entry still belongs to the dictionary.
    return plist_dict_get_item(dictionary, std::string(key).c_str());
}

}  // namespace

PropertyList::PropertyList(std::shared_ptr<const Node> root) : root_(std::move(root)) {}

PropertyList PropertyList::parse(std::span<const std::uint8_t> bytes, const PropertyListBounds& bounds) {
    if (bytes.empty()) throw PropertyListError("empty property list");
    // libplist takes a 32-bit length; without this test the cast below would cut a size of 2^32 +
    // 10 down to 10 and parse only a fragment.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw PropertyListError("property list too large");
    // The parser takes the binary form by its signature and everything else
    // as XML; the same test picks the check.
    if (isBinaryPropertyList(bytes))
        checkBinaryPropertyListShape(bytes, bounds);
    else
        checkXmlPropertyListShape(bytes, bounds);
    plist_t parsed = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &parsed);
    if (parsed == nullptr) throw PropertyListError("not a property list");
    // The tree gets its owner before the type check, so the throw on the next line frees it.
    auto node = std::make_shared<const Node>(parsed);
    if (plist_get_node_type(parsed) != PLIST_DICT) throw PropertyListError("property list is not a dictionary");
    return PropertyList(std::move(node));
}

PropertyList PropertyList::read(const std::string& path, std::size_t limit) {
    // The file is held to the default shape bounds; `limit` restricts only its size in bytes.
    return parse(readFile(path, limit));
}

bool PropertyList::contains(std::string_view key) const { return item(root_->value, key) != nullptr; }

std::optional<std::string> PropertyList::string(std::string_view key) const {
    plist_t value = item(root_->value, key);
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(value, &length);
    if (text == nullptr) return std::nullopt;
    // The stored length, not the first NUL, ends the text: "a\0b" is not "a".
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<std::int64_t> PropertyList::integer(std::string_view key) const {
    plist_t value = item(root_->value, key);
    // The type is tested before the getter runs, so `number` is never returned still holding its
    // initial 0.
    if (value == nullptr || plist_get_node_type(value) != PLIST_UINT) return std::nullopt;
    std::uint64_t number = 0;
    plist_get_uint_val(value, &number);
    // libplist keeps negative integers in two's complement.
    return static_cast<std::int64_t>(number);
}

std::optional<bool> PropertyList::boolean(std::string_view key) const {
    plist_t value = item(root_->value, key);
    if (value == nullptr || plist_get_node_type(value) != PLIST_BOOLEAN) return std::nullopt;
    std::uint8_t flag = 0;
    plist_get_bool_val(value, &flag);
    return flag != 0;
}

// The iterator and each key are allocated by libplist and freed here; the values stay with the
// dictionary.
std::vector<std::string> PropertyList::keys() const {
    std::vector<std::string> out;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root_->value, &iterator);
    if (iterator == nullptr) return out;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root_->value, iterator, &key, &value);
        // A null value marks the end of the dictionary. The key is normally null then too, and
        // free accepts that.
        if (value == nullptr) {
            std::free(key);
            break;
        }
        if (key != nullptr) out.emplace_back(key);
        std::free(key);
    }
    std::free(iterator);
    // The iterator follows the dictionary's own order, so sorting makes the result independent of
    // how the file was written.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace platform
