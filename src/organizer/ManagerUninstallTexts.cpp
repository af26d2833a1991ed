/*
 * Composes the uninstall screen's questions and turns the outcome of a run into one status text.
 * That status stays in the source language: status picks or shortens it, and shown later splits it
 * into lines and translates each through the caller's function.
 */
#include "organizer/ManagerUninstallTexts.h"

#include "platform/Unicode.h"

namespace ManagerUninstallTexts {

std::string confirmationTitle(ManagerInstalledProduct product) {
    return "Desinstalar " + std::string(ManagerInstalledProducts::name(product)) + "?";
}

std::string confirmationAction(const std::set<std::string>& formats) {
    // std::set orders by plain character comparison: AAX, AU, VST3.
    std::string joined;
    for (const auto& format : formats) {
        if (!joined.empty()) joined += ", ";
        joined += format;
    }
    return "Desinstalar " + joined;
}

std::string status(const std::optional<platform::AdministratorReply>& reply) {
    if (!reply) return preparationFailed;
    // An error outranks any output. The cancelled number is tested first because a dismissed
    // prompt is the user's choice and must not read as a failed uninstall.
    if (reply->error) {
        if (reply->error->number == platform::administratorCancelledNumber) return "Autorização cancelada.";
        std::string message = reply->error->message ? *reply->error->message : std::string(failureFallback);
        return failurePrefix + platform::Unicode::prefix(message, messageLimit);
    }
    // An empty output counts as none: the screen must never go blank after
    // a run.
    if (!reply->text || reply->text->empty()) return completed;
    return *reply->text;
}

// Line breaks are kept and never reach translate. A trailing break yields one more, empty piece:
// "a\n" calls translate with "a" and then with "".
std::string shown(std::string_view status, const std::function<std::string(std::string_view)>& translate) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = status.find('\n', start);
        out += translate(status.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

}  // namespace ManagerUninstallTexts
