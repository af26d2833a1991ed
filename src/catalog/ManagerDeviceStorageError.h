#pragma once
#include <exception>

// Failures of the secure state store. The descriptions are for developers;
// screens show their own status lines.
struct ManagerDeviceStorageError : std::exception {
    enum class Case {
        invalidNamespace,
        invalidSlot,
        dataTooLarge,
        accessUnavailable,
        storageUnavailable,
        invalidStoredItem,
    };

    explicit ManagerDeviceStorageError(Case kind) : kind(kind) {}
    Case kind;

    const char* what() const noexcept override;
    bool operator==(const ManagerDeviceStorageError& other) const { return kind == other.kind; }
    bool operator==(Case other) const { return kind == other; }
};
