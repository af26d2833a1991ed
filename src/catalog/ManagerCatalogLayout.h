#pragma once
#include <optional>
#include <vector>

// The catalog grid's arithmetic. Every function computes the same column
// count for the same width, so a card's image height always fits the grid
// that holds it. Widths are in points and finite.
namespace ManagerCatalogLayout {

inline constexpr double spacing = 24;

enum class Alignment { top };

struct Column {
    double minimum = 10;
    std::optional<double> maximum;  // none: the column may grow without bound
    double spacing = ManagerCatalogLayout::spacing;
    Alignment alignment = Alignment::top;
    bool operator==(const Column&) const = default;
};

// 1 column below 864 points, 2 below 1308, 3 from there on.
int count(double width);

// The height of a card's picture for the columns of this width, at a
// height-to-width ratio of 0.64, between 230 and 360.
double imageHeight(double width);

// `count(width)` flexible columns.
std::vector<Column> columns(double width);

}  // namespace ManagerCatalogLayout
