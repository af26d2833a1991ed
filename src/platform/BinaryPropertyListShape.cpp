/*
 * Checks a binary property list against fixed limits before anything is built from it, using a
 * depth-first walk over object indexes. The trailer is read first, since its widths, object count
 * and offset table position bound the reads that follow. objectAt then turns an index into a kind,
 * a payload position and a count, and the walk charges that object to its running totals before
 * pushing the references it holds. Visited objects are not remembered, so one referenced twice is
 * charged twice and a cycle ends at a bound. A rejected list leaves through refuse as
 * PropertyListError.
 */
#include "platform/BinaryPropertyListShape.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/PropertyListError.h"

namespace platform {
namespace {

// The last 32 bytes of the list; readTrailer takes its fields from offset 6 onwards and ignores
// the bytes before it.
constexpr std::size_t trailerSize = 32;
constexpr std::string_view signature = "bplist00";

[[noreturn]] void refuse(const char* why) { throw PropertyListError(std::string("binary property list: ") + why); }

// Does no range check, so the caller must have shown that `at + width` lies inside `bytes`. The
// width may be at most 8, or leading bytes would be shifted out. Bytes 01 02 with width 2 give
// 258.
std::uint64_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// Once readTrailer returns, both widths are 1 to 8, topObject is below objectCount, and
// offsetTable also marks the end of the area where objects may lie.
struct Trailer {
    std::size_t offsetWidth = 0;
    std::size_t referenceWidth = 0;
    std::uint64_t objectCount = 0;
    std::uint64_t topObject = 0;
    std::size_t offsetTable = 0;
};

// One object as the parser reads it: its kind, where its payload lies and,
// for containers, how many references follow.
struct Object {
    std::uint8_t kind = 0;
    std::size_t payload = 0;
    // Counted in elements, not bytes: UTF-16 units for text, pairs for a dictionary. It stays 0
    // for numbers, dates and identifiers.
    std::uint64_t count = 0;
};

// Holds a view of the bytes and a reference to the bounds, so both must outlive it.
class Walk {
public:
    Walk(std::span<const std::uint8_t> bytes, const PropertyListBounds& bounds) : bytes_(bytes), bounds_(bounds) {}

    void run() {
        readTrailer();
        struct Pending {
            std::uint64_t index;
            std::size_t depth;
            bool key;
        };
        // An explicit stack keeps deeply nested input off the call stack. The top object has depth
        // 1, so with a nesting bound of 1 it may be a container, but a container inside it is
        // refused.
        std::vector<Pending> pending{{trailer_.topObject, 1, false}};
        std::size_t visited = 0;
        std::size_t expanded = 0;
        while (!pending.empty()) {
            Pending next = pending.back();
            pending.pop_back();
            if (++visited > bounds_.objects) refuse("too many objects");
            Object object = objectAt(next.index);
            if (next.key) checkKey(object);
            // The total is within its bound before each addition, and objectAt has limited the
            // count by the size of the input, so the sum is tested before it could wrap.
            expanded += payloadBytes(object);
            if (expanded > bounds_.expandedBytes) refuse("too large once expanded");
            if (!isContainer(object.kind)) continue;
            if (next.depth > bounds_.nesting) refuse("nested too deeply");
            // A dictionary lists its keys, then its values.
            std::uint64_t references = object.kind == 0xD ? object.count * 2 : object.count;
            // Objects still waiting count too, and the test comes before the pushes, so the stack
            // cannot outgrow the bound. With a bound of 10, 3 visited and 2 waiting, a dictionary
            // of 3 pairs adds 6 references, makes 11 and is refused.
            if (visited + pending.size() + references > bounds_.objects) refuse("too many objects");
            for (std::uint64_t i = 0; i < references; ++i) {
                std::uint64_t child = bigEndian(bytes_, object.payload + i * trailer_.referenceWidth, trailer_.referenceWidth);
                // In a dictionary of 2 pairs, references 0 and 1 are marked as keys, 2 and 3 as
                // values.
                pending.push_back({child, next.depth + 1, object.kind == 0xD && i < object.count});
            }
        }
    }

private:
    void readTrailer() {
        // The smallest list accepted here is 8 + 1 + 32 = 41 bytes, which also keeps the
        // subtraction that finds the trailer from wrapping.
        if (bytes_.size() < signature.size() + 1 + trailerSize) refuse("too short");
        if (std::memcmp(bytes_.data(), signature.data(), signature.size()) != 0) refuse("no signature");
        std::size_t at = bytes_.size() - trailerSize;
        trailer_.offsetWidth = bytes_[at + 6];
        trailer_.referenceWidth = bytes_[at + 7];
        trailer_.objectCount = bigEndian(bytes_, at + 8, 8);
        trailer_.topObject = bigEndian(bytes_, at + 16, 8);
        std::uint64_t table = bigEndian(bytes_, at + 24, 8);
        if (trailer_.offsetWidth < 1 || trailer_.offsetWidth > 8) refuse("bad offset size");
        if (trailer_.referenceWidth < 1 || trailer_.referenceWidth > 8) refuse("bad reference size");
        // Every object takes at least one byte, so there cannot be more
        // objects than bytes.
        if (trailer_.objectCount == 0 || trailer_.objectCount > bytes_.size()) refuse("bad object count");
        if (trailer_.topObject >= trailer_.objectCount) refuse("bad top object");
        // The table must lie between the signature and the trailer. This is tested in 64 bits,
        // before the value is narrowed to std::size_t.
        if (table < signature.size() || table > at) refuse("bad offset table");
        // Dividing avoids a product that could overflow: 10 bytes of table with 2-byte offsets
        // hold 5 entries, so an object count of 6 is refused.
        if ((at - table) / trailer_.offsetWidth < trailer_.objectCount) refuse("offset table too short");
        trailer_.offsetTable = static_cast<std::size_t>(table);
    }

    // The count that follows a marker whose low half is 0xF: an integer
    // object of 1, 2, 4 or 8 bytes.
    std::uint64_t extendedCount(std::size_t& at) const {
        if (at >= trailer_.offsetTable) refuse("truncated count");
        std::uint8_t marker = bytes_[at];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) refuse("bad count");
        // The low half is a power of two. In 5F 10 14 the marker 10 means one byte, so the text
        // has 20 characters. `at` is left on the first payload byte.
        std::size_t width = std::size_t{1} << (marker & 0xF);
        ++at;
        if (trailer_.offsetTable - at < width) refuse("truncated count");
        std::uint64_t count = bigEndian(bytes_, at, width);
        at += width;
        return count;
    }

    // Checks the index before reading the table, and the offset before reading the marker. The
    // payload it returns lies wholly before the offset table, which is why run and checkKey read
    // it without further range checks.
    Object objectAt(std::uint64_t index) const {
        if (index >= trailer_.objectCount) refuse("reference out of range");
        std::uint64_t offset = bigEndian(bytes_, trailer_.offsetTable + static_cast<std::size_t>(index) * trailer_.offsetWidth,
                                         trailer_.offsetWidth);
        if (offset < signature.size() || offset >= trailer_.offsetTable) refuse("object offset out of range");
        std::size_t at = static_cast<std::size_t>(offset);
        std::uint8_t marker = bytes_[at++];
        Object object;
        object.kind = marker >> 4;
        std::uint8_t low = marker & 0xF;
        std::uint64_t length = 0;  // payload bytes after the marker and count
        switch (object.kind) {
        case 0x0:  // null, false, true, fill
            if (low != 0x0 && low != 0x8 && low != 0x9 && low != 0xF) refuse("unknown simple object");
            break;
        case 0x1:  // integer of 1, 2, 4, 8 or 16 bytes
            if (low > 4) refuse("bad integer size");
            length = std::uint64_t{1} << low;
            break;
        case 0x2:  // real of 4 or 8 bytes
            if (low != 2 && low != 3) refuse("bad real size");
            length = std::uint64_t{1} << low;
            break;
        case 0x3:  // date
            if (low != 3) refuse("bad date size");
            length = 8;
            break;
        case 0x8:  // identifier of 1 to 16 bytes
            length = std::uint64_t{low} + 1;
            break;
        case 0x4:  // data
        case 0x5:  // ASCII text
        case 0x6:  // UTF-16 text
        case 0xA:  // array
        case 0xC:  // set
        case 0xD: {  // dictionary
            object.count = low == 0xF ? extendedCount(at) : low;
            std::uint64_t unit = 1;
            if (object.kind == 0x6) unit = 2;
            if (object.kind == 0xA || object.kind == 0xC) unit = trailer_.referenceWidth;
            if (object.kind == 0xD) unit = 2 * trailer_.referenceWidth;
            // Tested by division before the multiplication, so a huge count cannot wrap to a small
            // length. With 20 bytes left and 2-byte references, a dictionary pair takes 4 bytes
            // and at most 5 pairs fit.
            if (object.count > (trailer_.offsetTable - at) / unit) refuse("object runs past its end");
            length = object.count * unit;
            break;
        }
        default:
            refuse("unknown object kind");
        }
        if (length > trailer_.offsetTable - at) refuse("object runs past its end");
        object.payload = at;
        return object;
    }

    static bool isContainer(std::uint8_t kind) { return kind == 0xA || kind == 0xC || kind == 0xD; }

    static std::size_t payloadBytes(const Object& object) {
        // A UTF-16 unit may become up to three bytes of UTF-8; every object
        // costs at least one.
        if (object.kind == 0x6) return static_cast<std::size_t>(object.count) * 3 + 1;
        if (object.kind == 0x4 || object.kind == 0x5) return static_cast<std::size_t>(object.count) + 1;
        // Containers cost one byte here because their children are charged when the walk reaches
        // them.
        return 1;
    }

    // Keys are text without NUL: the parser keeps them as C strings and stops
    // the process when one holds a NUL.
    void checkKey(const Object& object) const {
        if (object.kind == 0x5) {
            auto text = bytes_.subspan(object.payload, static_cast<std::size_t>(object.count));
            if (std::find(text.begin(), text.end(), 0) != text.end()) refuse("key holds a NUL");
            return;
        }
        if (object.kind == 0x6) {
            // Compared by whole unit, since a single zero byte is normal in UTF-16: the letter A
            // is 00 41.
            for (std::uint64_t i = 0; i < object.count; ++i)
                if (bigEndian(bytes_, object.payload + static_cast<std::size_t>(i) * 2, 2) == 0) refuse("key holds a NUL");
            return;
        }
        refuse("key is not text");
    }

    std::span<const std::uint8_t> bytes_;
    const PropertyListBounds& bounds_;
    Trailer trailer_;
};

}  // namespace

// Looks at the signature alone; input shorter than 8 bytes gives false.
bool isBinaryPropertyList(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

void checkBinaryPropertyListShape(std::span<const std::uint8_t> bytes, const PropertyListBounds& bounds) {
    Walk(bytes, bounds).run();
}

}  // namespace platform
