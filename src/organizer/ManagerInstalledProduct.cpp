/*
 * A single table pairs each product with its raw id and display name, and the lookups read from
 * it. From product to text, the enumerator's numeric value is used directly as the row index. From
 * text to product, the rows are scanned in order for an equal id. The list of cases is copied out
 * of the same table, so its order is the table's order.
 */
#include "organizer/ManagerInstalledProduct.h"

namespace ManagerInstalledProducts {
namespace {

struct Row {
    ManagerInstalledProduct product;
    std::string_view id;
    std::string_view name;
};

// Rows must follow the order of the enum, because row() goes by position and not by the product
// field: gate is 1, so rows[1] has to be the gate row.
constexpr std::array<Row, 13> rows = {{
    {ManagerInstalledProduct::all, "all", "Todos os plugins"},
    {ManagerInstalledProduct::gate, "gate", "Orvanta Strenk Gate"},
    {ManagerInstalledProduct::deesser, "deesser", "Orvanta Strenk De Esser"},
    {ManagerInstalledProduct::analyzer, "analyzer", "Orvanta Strenk Analyzer"},
    {ManagerInstalledProduct::eq, "eq", "Orvanta Strenk EQ"},
    {ManagerInstalledProduct::compressor, "compressor", "Orvanta Strenk Compressor"},
    {ManagerInstalledProduct::limiter, "limiter", "Orvanta Strenk Limiter"},
    {ManagerInstalledProduct::pitchshifter, "pitchshifter", "Orvanta Strenk Pitch Shifter"},
    {ManagerInstalledProduct::delay, "delay", "Orvanta Strenk Delay"},
    {ManagerInstalledProduct::reverb, "reverb", "Orvanta Strenk Reverb"},
    {ManagerInstalledProduct::noisereduction, "noisereduction", "Orvanta Strenk Noise Reduction"},
    {ManagerInstalledProduct::volmira, "volmira", "Orvanta Volmira"},
    {ManagerInstalledProduct::kestrune, "kestrune", "Orvanta KESTRUNE"},
}};

// Takes declared enumerators only, values 0 to 12; the index is not range-checked.
const Row& row(ManagerInstalledProduct product) { return rows[static_cast<std::size_t>(product)]; }

}  // namespace

const std::array<ManagerInstalledProduct, 13>& allCases() {
    // Filled once, on the first call, and kept for the whole run, so the returned reference stays
    // valid.
    static const std::array<ManagerInstalledProduct, 13> cases = [] {
        std::array<ManagerInstalledProduct, 13> out{};
        for (std::size_t i = 0; i < rows.size(); ++i) out[i] = rows[i].product;
        return out;
    }();
    return cases;
}

std::string_view id(ManagerInstalledProduct product) { return row(product).id; }

std::string_view name(ManagerInstalledProduct product) { return row(product).name; }

std::optional<ManagerInstalledProduct> fromRawValue(std::string_view rawValue) {
    for (const auto& r : rows)
        if (r.id == rawValue) return r.product;
    return std::nullopt;
}

}  // namespace ManagerInstalledProducts
