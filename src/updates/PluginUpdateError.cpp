/*
 * Gives each error case a fixed text that `what()` returns as well; the bare `data()` pointer
 * works as a C string because each name is a whole string literal.
 */
#include "updates/PluginUpdateError.h"

std::string_view PluginUpdateError::name(Case kind) noexcept {
    switch (kind) {
    case Case::manifest: return "manifest";
    case Case::unavailable: return "unavailable";
    case Case::incompatible: return "incompatible";
    case Case::unsafePath: return "unsafePath";
    case Case::package: return "package";
    case Case::hostRunning: return "hostRunning";
    case Case::newerInstalled: return "newerInstalled";
    case Case::cancelled: return "cancelled";
    }
    return "unknown";
}

const char* PluginUpdateError::what() const noexcept { return name(kind).data(); }
