/*
 * Builds the status lines that contain names and turns caught exceptions into fixed status lines.
 * Both failure functions rethrow the given exception to sort it by type, and whatever they do not
 * single out ends in the general failure line after the try block.
 */
#include "updates/ManagerUpdateStatus.h"

#include "platform/Cancelled.h"
#include "service/ManagerClientError.h"
#include "updates/PluginUpdateError.h"

namespace ManagerUpdateStatus {

std::string downloading(std::string_view releaseName) {
    std::string text = "Baixando ";
    text.append(releaseName);
    text.append("…");
    return text;
}

std::string closeHosts(const std::vector<std::string>& hosts) {
    std::string text = "Pacote pronto. Feche ";
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (i > 0) text.append(", ");
        text.append(hosts[i]);
    }
    text.append(" e clique em ‘Abrir instalador’.");
    return text;
}

std::string listFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PluginUpdateError& caught) {
        // Any other kind leaves the handler without returning and reaches listFailed below.
        if (caught.kind == PluginUpdateError::Case::cancelled) return std::string(listCancelled);
    } catch (const platform::Cancelled& caught) {
        if (caught.when == platform::Cancelled::When::whileStreaming) return std::string(listCancelled);
    } catch (const ManagerClientError& caught) {
        // The code is compared only for errors of the server case; the same text in another case
        // still gives listFailed.
        if (caught.kind == ManagerClientError::Case::server &&
            (caught.code == "ROUTE_NOT_FOUND" || caught.code == "UPDATES_UNAVAILABLE"))
            return std::string(listNotOffered);
    } catch (...) {
    }
    return std::string(listFailed);
}

std::string downloadFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PluginUpdateError& caught) {
        if (caught.kind == PluginUpdateError::Case::cancelled) return std::string(downloadCancelled);
    } catch (const platform::Cancelled& caught) {
        // The opposite choice to listFailure(): here whileStreaming falls through to
        // downloadFailed, and beforeTransfer counts as cancelled.
        if (caught.when == platform::Cancelled::When::beforeTransfer) return std::string(downloadCancelled);
    } catch (...) {
    }
    return std::string(downloadFailed);
}

}  // namespace ManagerUpdateStatus
