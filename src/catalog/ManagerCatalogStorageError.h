#pragma once
#include <exception>

// Failures of the catalog protected store and its transaction gate.
struct ManagerCatalogStorageError : std::exception {
    enum class Case { unavailable, busy, invalidRecord, invalidDirectory, invalidLockFile };

    explicit ManagerCatalogStorageError(Case kind) : kind(kind) {}
    Case kind;

    const char* what() const noexcept override;
    bool operator==(const ManagerCatalogStorageError& other) const { return kind == other.kind; }
    bool operator==(Case other) const { return kind == other; }
};
