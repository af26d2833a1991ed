/*
 * Checks the status texts shown for failed list reloads and failed downloads, and those composed
 * from a release name or a list of hosts. Each failure is wrapped in an exception pointer, and the
 * wording function must tell the kinds apart from that alone. The same cancellation can be worded
 * differently by the two functions, so each has its own table.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "platform/Cancelled.h"
#include "platform/NetworkError.h"
#include "service/ManagerClientError.h"
#include "updates/ManagerUpdateStatus.h"
#include "updates/PluginUpdateError.h"

namespace {

using When = platform::Cancelled::When;

// Taking the error by its own type keeps the concrete class inside the pointer; passing it as a
// base class would slice it and lose the kind that the wording depends on.
template <typename Error>
std::exception_ptr failure(Error error) {
    return std::make_exception_ptr(std::move(error));
}

// Cancellations are worded by when they came; every other failure by kind.
TEST(ManagerUpdateStatus, WordsAFailedReloadByItsKind) {
    const std::string cancelled(ManagerUpdateStatus::listCancelled);
    const std::string notOffered(ManagerUpdateStatus::listNotOffered);
    const std::string failed(ManagerUpdateStatus::listFailed);
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string expected;
    };
    // Of the platform cancellations, only one that came while the body streamed is worded as
    // cancelled. The two codes for a list that is not offered must match as written:
    // "update_unavailable" resembles one of them but is an ordinary failure.
    const std::vector<Case> cases = {
        {"noticed by the model", failure(PluginUpdateError(PluginUpdateError::Case::cancelled)), cancelled},
        {"while the body streamed", failure(platform::Cancelled(When::whileStreaming)), cancelled},
        {"before the body", failure(platform::Cancelled(When::beforeBody)), failed},
        {"before the transfer", failure(platform::Cancelled(When::beforeTransfer)), failed},
        {"the client's own cancelled case", failure(ManagerClientError(ManagerClientError::Case::cancelled)), failed},
        {"UPDATES_UNAVAILABLE", failure(ManagerClientError(ManagerClientError::Case::server, "UPDATES_UNAVAILABLE")),
         notOffered},
        {"ROUTE_NOT_FOUND", failure(ManagerClientError(ManagerClientError::Case::server, "ROUTE_NOT_FOUND")),
         notOffered},
        {"another code", failure(ManagerClientError(ManagerClientError::Case::server, "update_unavailable")), failed},
        {"unavailable", failure(ManagerClientError(ManagerClientError::Case::unavailable)), failed},
        {"configuration", failure(ManagerClientError(ManagerClientError::Case::configuration)), failed},
        {"a refused manifest", failure(PluginUpdateError(PluginUpdateError::Case::manifest)), failed},
        {"a network failure", failure(platform::NetworkError(platform::NetworkError::Case::timedOut, 28, "t")), failed},
        {"anything else", failure(std::runtime_error("x")), failed},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(ManagerUpdateStatus::listFailure(item.error), item.expected);
    }
}

TEST(ManagerUpdateStatus, WordsAFailedDownloadByWhenItWasCancelled) {
    const std::string cancelled(ManagerUpdateStatus::downloadCancelled);
    const std::string failed(ManagerUpdateStatus::downloadFailed);
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string expected;
    };
    // The reverse of the reload table for platform cancellations: here the one before the transfer
    // is worded as cancelled, and the one while the body streamed is worded as failed. An error
    // from the file system falls into the general failure text as well.
    const std::vector<Case> cases = {
        {"before anything was sent", failure(platform::Cancelled(When::beforeTransfer)), cancelled},
        {"after the package check", failure(PluginUpdateError(PluginUpdateError::Case::cancelled)), cancelled},
        {"during the transfer", failure(platform::Cancelled(When::beforeBody)), failed},
        {"while the body streamed", failure(platform::Cancelled(When::whileStreaming)), failed},
        {"a refused package", failure(PluginUpdateError(PluginUpdateError::Case::package)), failed},
        {"an unsafe package path", failure(PluginUpdateError(PluginUpdateError::Case::unsafePath)), failed},
        {"a folder that cannot be made", failure(std::system_error(EEXIST, std::generic_category())), failed},
    };
    for (const auto& item : cases) {
        // Names the case in the output, since several cases expect the same text.
        SCOPED_TRACE(item.what);
        EXPECT_EQ(ManagerUpdateStatus::downloadFailure(item.error), item.expected);
    }
}

TEST(ManagerUpdateStatus, ComposesTheDownloadAndHostLines) {
    EXPECT_EQ(ManagerUpdateStatus::downloading("Orvanta Echo"), "Baixando Orvanta Echo\u2026");
    // Host names are joined by a comma and a space in the order given. The "e" after the last one
    // belongs to the sentence and does not join the final two names.
    EXPECT_EQ(ManagerUpdateStatus::closeHosts({"Ableton Live 12", "Logic Pro"}),
              "Pacote pronto. Feche Ableton Live 12, Logic Pro e clique em \u2018Abrir instalador\u2019.");
}

}  // namespace
