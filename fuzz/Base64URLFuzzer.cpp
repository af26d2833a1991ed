// Strict base64url decoding: whatever decodes must re-encode to the very same
// text, since the decoder exists to refuse every other spelling.
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/ManagerBase64URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the byte limit, so small limits are reached too.
    const std::int64_t maximum = data[0] % 2 == 0 ? 1 << 20 : data[0] / 2;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        auto bytes = ManagerBase64URL::decodeURL(text, maximum);
        if (static_cast<std::int64_t>(bytes.size()) > maximum) std::abort();
        if (ManagerBase64URL::encodeURL(bytes) != text) std::abort();
    } catch (const ManagerBase64URLError&) {
    }
    return 0;
}
