#pragma once
#include <cstdint>
#include <span>

#include "platform/PropertyListBounds.h"

namespace platform {

// Reads the markup of an XML property list the way the parser will, without
// building anything, and throws PropertyListError when it nests dictionaries
// and arrays deeper than `bounds.nesting`, holds a NUL byte, or holds markup
// that a property list has no use for (an unknown element, a document type
// with an internal subset, text between elements). The parser builds and
// frees its tree recursively, even for a document it then refuses, so depth
// must be known before it starts. Linear in the size of the bytes.
void checkXmlPropertyListShape(std::span<const std::uint8_t> bytes, const PropertyListBounds& bounds);

}  // namespace platform
