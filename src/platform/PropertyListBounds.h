#pragma once
#include <cstddef>

namespace platform {

// What a property list may take before the parser sees it. The parser
// recurses once per nesting level (a list nested a hundred thousand levels
// deep ends the process on a full stack, and each level also costs time),
// and a binary list may name one object from many places, so a small file
// can stand for a huge tree: each reference is parsed anew. Real Info.plist
// files nest a handful of levels and hold hundreds of objects.
struct PropertyListBounds {
    // Dictionaries and arrays inside one another, the top level included.
    std::size_t nesting = 128;
    // Objects of a binary list counted once per reference that reaches them.
    std::size_t objects = 262144;
    // Bytes of strings and data of a binary list counted the same way.
    std::size_t expandedBytes = 8 * 1024 * 1024;
};

}  // namespace platform
