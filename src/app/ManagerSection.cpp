/*
 * Maps each window section to its text forms and back; fromRawValue compares against rawValue() of
 * every case, so the two directions cannot drift apart.
 */
#include "app/ManagerSection.h"

std::optional<ManagerSection> ManagerSection::fromRawValue(std::string_view rawValue) {
    for (ManagerSection section : allCases)
        if (section.rawValue() == rawValue) return section;
    return std::nullopt;
}

std::string_view ManagerSection::rawValue() const {
    switch (value_) {
        case products: return "products";
        case catalog: return "catalog";
        case updates: return "updates";
    }
    // Reached only when value_ holds none of the three cases, which then counts as products.
    return "products";
}

std::string_view ManagerSection::title() const {
    switch (value_) {
        case products: return "Meus produtos";
        case catalog: return "Catálogo";
        case updates: return "Instalar e atualizar";
    }
    return "";
}

std::string_view ManagerSection::symbol() const {
    switch (value_) {
        case products: return "shippingbox";
        case catalog: return "square.grid.2x2";
        case updates: return "arrow.down.circle";
    }
    return "";
}
