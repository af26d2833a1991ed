#include "catalog/ManagerCatalogLayout.h"

#include <algorithm>
#include <cmath>

namespace ManagerCatalogLayout {

namespace {
constexpr double columnWidth = 444;  // a 420-point card plus its spacing
}

int count(double width) {
    double columns = std::trunc((std::max(width, 0.0) + spacing) / columnWidth);
    // Clamp while still a floating-point value: converting a value out of
    // the integer range would be undefined.
    if (!(columns >= 1)) return 1;
    return static_cast<int>(std::min(columns, 3.0));
}

double imageHeight(double width) {
    int n = count(width);
    double height = ((width - (n - 1) * spacing) / n - spacing) * 0.64;
    return std::min(std::max(height, 230.0), 360.0);
}

std::vector<Column> columns(double width) { return std::vector<Column>(static_cast<std::size_t>(count(width))); }

}  // namespace ManagerCatalogLayout
