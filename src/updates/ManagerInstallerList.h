#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/FileSystemRoot.h"
#include "updates/ManagerUpdateRow.h"
#include "updates/PluginUpdateRecords.h"
#include "updates/PluginUpdateVerifier.h"

class ManagerHTTPTransport;

// One accepted installer list: the rows in display order and what the model
// remembers of the manifest they came from.
struct ManagerInstallerList {
    std::vector<ManagerUpdateRow> rows;
    std::int64_t expires = 0;
    std::int64_t revision = 0;
    // The envelope's payload text exactly as received.
    std::string manifestPayload;

    // The service path of the installer list.
    static constexpr char path[] = "/api/manager/installers/list";

    // What the model remembers of the manifest it accepted last (revision 0
    // and no payload before the first).
    struct Memory {
        std::int64_t revision = 0;
        std::optional<std::string> manifestPayload;
    };

    // Refuses, with PluginUpdateError::Case::manifest, a reply that is not for
    // production, a verified payload older than the one accepted before
    // (rollback), or the same revision with different content (a service
    // showing different users different lists under one revision).
    static void accept(const PluginUpdateReply& reply, const PluginUpdatePayload& payload, const Memory& memory);

    // Every target of the release inspected in target order.
    static ManagerUpdateRow inspect(const PluginUpdateRelease& release, const platform::FileSystemRoot& root);

    // Posts `body` to the list path, decodes and verifies the reply at the
    // time `now()` gives (read once, after the reply arrived), applies
    // `accept` and inspects every release, one at a time. Errors pass through
    // unchanged; a stop requested during the inspections throws
    // PluginUpdateError::Case::cancelled once the running inspection ends.
    static ManagerInstallerList load(ManagerHTTPTransport& transport, const std::vector<std::uint8_t>& body,
                                     const PluginUpdateVerifier& verifier, const std::function<std::int64_t()>& now,
                                     const std::string& managerVersion, const Memory& memory,
                                     const platform::FileSystemRoot& root, std::stop_token stop);
};
