// What the catalog reader accepts from the service: the reply head's tests
// and the body's decoding. The input is three lines (the content type, the
// status, the announced length) and then the body.
#include <charconv>

#include "catalog/ManagerCatalogHTTPReader.h"

namespace {

std::string_view line(std::string_view& input) {
    auto end = input.find('\n');
    std::string_view first = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return first;
}

template <typename Number>
Number number(std::string_view text) {
    Number value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    platform::HttpHead head;
    head.url = ManagerCatalogHTTPReader::endpoint();
    head.headers.push_back({"Content-Type", std::string(line(input))});
    head.status = number<long>(line(input));
    head.expectedLength = number<std::int64_t>(line(input));
    try {
        ManagerCatalogHTTPReader::validate(head);
    } catch (const ManagerCatalogReadError&) {
    }
    std::vector<std::uint8_t> body(input.begin(), input.end());
    try {
        std::string token = ManagerCatalogHTTPReader::decode(body);
        if (token.size() != body.size()) __builtin_trap();
    } catch (const ManagerCatalogReadError&) {
    }
    return 0;
}
