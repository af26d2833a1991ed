#pragma once
#include <array>
#include <optional>
#include <string_view>

// A section of the window. The cases are in the order of their tabs; the raw
// value is also the section's identifier.
class ManagerSection {
public:
    enum Case { products, catalog, updates };

    constexpr ManagerSection(Case value) : value_(value) {}

    static const std::array<ManagerSection, 3> allCases;
    // The section of exactly "products", "catalog" or "updates"; nothing for
    // any other text (letter case counts).
    static std::optional<ManagerSection> fromRawValue(std::string_view rawValue);

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The Portuguese title; it passes through the language when drawn.
    std::string_view title() const;
    // The name of the section's symbol image.
    std::string_view symbol() const;

    friend constexpr bool operator==(ManagerSection, ManagerSection) = default;

private:
    Case value_;
};

inline constexpr std::array<ManagerSection, 3> ManagerSection::allCases = {
    ManagerSection::products, ManagerSection::catalog, ManagerSection::updates};
