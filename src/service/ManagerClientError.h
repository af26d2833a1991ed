#pragma once
#include <exception>
#include <string>
#include <utility>

// The errors of a service call. It carries no message texts: callers choose
// their own wording.
struct ManagerClientError : std::exception {
    enum class Case { server, configuration, request, response, unavailable, cancelled };

    explicit ManagerClientError(Case kind, std::string code = {}) : kind(kind), code(std::move(code)) {}

    Case kind;
    // The service's recognised error code, for `server` only.
    std::string code;

    const char* what() const noexcept override;
    bool operator==(const ManagerClientError& other) const {
        return kind == other.kind && (kind != Case::server || code == other.code);
    }
};
