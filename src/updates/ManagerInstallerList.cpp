/*
 * Turns one service reply into an installer list, or throws and returns nothing partial. The order
 * of steps matters: the payload comes only from the verifier, and the disk is read only after
 * accept has passed the reply. The revision and manifest text stored at the end are what a later
 * call needs in its Memory, so that accept can compare the next reply with this one.
 */
#include "updates/ManagerInstallerList.h"

#include <map>
#include <string_view>

#include "service/ManagerHTTPTransport.h"
#include "updates/PluginUpdateError.h"
#include "updates/PluginUpdateInstalled.h"

void ManagerInstallerList::accept(const PluginUpdateReply& reply, const PluginUpdatePayload& payload,
                                  const Memory& memory) {
    if (reply.environment != "production") throw PluginUpdateError(PluginUpdateError::Case::manifest);
    // With revision 7 remembered, 6 is refused, 7 passes only with the identical payload text, and
    // 8 passes whatever its text.
    if (payload.revision < memory.revision) throw PluginUpdateError(PluginUpdateError::Case::manifest);
    if (payload.revision == memory.revision && memory.manifestPayload &&
        *memory.manifestPayload != reply.manifest.payload)
        throw PluginUpdateError(PluginUpdateError::Case::manifest);
}

ManagerUpdateRow ManagerInstallerList::inspect(const PluginUpdateRelease& release,
                                               const platform::FileSystemRoot& root) {
    // Entry i of installed describes target i of the release, so the two vectors must keep the
    // same order and length.
    ManagerUpdateRow row{release, {}};
    row.installed.reserve(release.targets.size());
    for (const auto& target : release.targets) row.installed.push_back(PluginUpdateFiles::inspect(target, root));
    return row;
}

ManagerInstallerList ManagerInstallerList::load(ManagerHTTPTransport& transport,
                                                const std::vector<std::uint8_t>& body,
                                                const PluginUpdateVerifier& verifier,
                                                const std::function<std::int64_t()>& now,
                                                const std::string& managerVersion, const Memory& memory,
                                                const platform::FileSystemRoot& root, std::stop_token stop) {
    const std::vector<std::uint8_t> bytes = transport.post(path, body, stop);
    const PluginUpdateReply reply =
        PluginUpdateReply::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const PluginUpdatePayload payload = verifier.verify(reply.manifest, now(), managerVersion);
    accept(reply, payload, memory);

    // Keyed by release id (unique in a verified manifest) before sorting.
    std::map<std::string, ManagerUpdateRow> byId;
    for (const auto& release : payload.releases) {
        // An inspection reads and hashes whole bundles; once the caller has
        // given up, the rest are not worth the disk time.
        if (stop.stop_requested()) throw PluginUpdateError(PluginUpdateError::Case::cancelled);
        byId.insert_or_assign(release.releaseId, inspect(release, root));
    }
    // The check in the loop runs before each inspection, so a stop requested during the last one
    // is caught only here.
    if (stop.stop_requested()) throw PluginUpdateError(PluginUpdateError::Case::cancelled);

    ManagerInstallerList list;
    // The rows are moved out, which leaves the map's values unusable. They arrive in release id
    // order, and the sort below sets the final order.
    for (auto& [id, row] : byId) list.rows.push_back(std::move(row));
    ManagerUpdateRow::sort(list.rows);
    list.expires = payload.expiresAt;
    list.revision = payload.revision;
    list.manifestPayload = reply.manifest.payload;
    return list;
}
