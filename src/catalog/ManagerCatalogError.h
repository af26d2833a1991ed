/*
 * Carries one reason code as an exception, so callers can branch on `kind` instead of comparing
 * texts.
 */
#pragma once
#include <exception>

// Why the catalog verifier refused a token or its own policy.
struct ManagerCatalogError : std::exception {
    enum class Case {
        policy,
        schema,
        product,
        encoding,
        signature,
        untrustedKey,
        environment,
        expiredOrFuture,
        managerUpdateRequired,
        rollback,
        equivocation,
        checkpoint,
    };

    explicit ManagerCatalogError(Case kind) : kind(kind) {}
    Case kind;

    const char* what() const noexcept override;
    bool operator==(const ManagerCatalogError& other) const { return kind == other.kind; }
    // Lets a caller write `error == Case::rollback`; the constructor is explicit, so a Case would
    // not convert by itself.
    bool operator==(Case other) const { return kind == other; }
};
