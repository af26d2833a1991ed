/*
 * Gives each error kind a fixed literal as its what() text, so the noexcept call allocates
 * nothing; code is not part of that text.
 */
#include "service/ManagerClientError.h"

const char* ManagerClientError::what() const noexcept {
    switch (kind) {
        case Case::server: return "server";
        case Case::configuration: return "configuration";
        case Case::request: return "request";
        case Case::response: return "response";
        case Case::unavailable: return "unavailable";
        case Case::cancelled: return "cancelled";
    }
    return "ManagerClientError";
}
