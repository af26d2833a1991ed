#pragma once
#include <exception>

// The online catalog controller's own failure: a refresh was asked for while
// another one was running.
struct ManagerOnlineCatalogError : std::exception {
    enum class Case { busy };
    Case kind = Case::busy;
    const char* what() const noexcept override { return "a catalog refresh is already running"; }
    bool operator==(const ManagerOnlineCatalogError& other) const { return kind == other.kind; }
};
