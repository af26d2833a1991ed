#pragma once
#include <cstddef>
#include <exception>
#include <functional>
#include <string_view>

// The one error of the installers and updates subsystem. Cases carry no
// payload: the updates model words each of them as a status line.
struct PluginUpdateError : std::exception {
    enum class Case { manifest, unavailable, incompatible, unsafePath, package, hostRunning, newerInstalled, cancelled };

    Case kind;

    PluginUpdateError(Case kind) : kind(kind) {}  // NOLINT: implicit so a case converts where an error is expected

    // The case's name ("manifest", "unsafePath", ...).
    static std::string_view name(Case kind) noexcept;
    const char* what() const noexcept override;

    bool operator==(const PluginUpdateError& other) const { return kind == other.kind; }
};

template <>
struct std::hash<PluginUpdateError> {
    std::size_t operator()(const PluginUpdateError& error) const noexcept {
        return std::hash<int>()(static_cast<int>(error.kind));
    }
};
