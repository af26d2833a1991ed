#pragma once
#include <cstdint>
#include <span>

#include "platform/PropertyListBounds.h"

namespace platform {

// True when `bytes` begin with the binary property-list signature.
bool isBinaryPropertyList(std::span<const std::uint8_t> bytes);

// Walks the object graph of a binary property list ("bplist00") without
// building it, following every reference as the parser will, and throws
// PropertyListError when the list is malformed (trailer, offsets, sizes or
// references out of range, an object kind the reader does not take), nests
// deeper than `bounds.nesting`, expands to more than `bounds.objects` objects
// or `bounds.expandedBytes` bytes, or has a dictionary key that is not a
// string or holds a NUL character. Memory and time stay within the bounds
// whatever the bytes are.
void checkBinaryPropertyListShape(std::span<const std::uint8_t> bytes, const PropertyListBounds& bounds);

}  // namespace platform
