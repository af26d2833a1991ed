#pragma once
#include <array>
#include <cstddef>

namespace platform {

template <typename Text>
struct JoinedTextSize;
template <std::size_t N>
struct JoinedTextSize<char[N]> {
    static constexpr std::size_t value = N - 1;
};
template <std::size_t N>
struct JoinedTextSize<std::array<char, N>> {
    static constexpr std::size_t value = N - 1;
};

// Texts (string literals, or earlier results) joined at compile time into
// one NUL-terminated array, so a constant made of other constants is written
// once: joinedText(teamIdentifier, ".", bundleIdentifier).
template <typename... Parts>
consteval std::array<char, (JoinedTextSize<Parts>::value + ... + 0) + 1> joinedText(const Parts&... parts) {
    std::array<char, (JoinedTextSize<Parts>::value + ... + 0) + 1> text{};
    std::size_t at = 0;
    auto append = [&](const auto& part, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) text[at++] = part[i];
    };
    (append(parts, JoinedTextSize<Parts>::value), ...);
    text[at] = '\0';
    return text;
}

}  // namespace platform
