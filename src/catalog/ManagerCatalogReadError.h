#pragma once
#include <exception>

// Why the catalog reader refused what the service sent.
struct ManagerCatalogReadError : std::exception {
    enum class Case {
        response,  // not the expected address, status, content type or length
        encoding,  // empty, oversized, not UTF-8, or not a catalog token
    };

    explicit ManagerCatalogReadError(Case kind) : kind(kind) {}
    Case kind;

    const char* what() const noexcept override {
        return kind == Case::response ? "catalog response refused" : "catalog body refused";
    }
    bool operator==(const ManagerCatalogReadError& other) const { return kind == other.kind; }
};
