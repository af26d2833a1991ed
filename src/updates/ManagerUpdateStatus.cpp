#include "updates/ManagerUpdateStatus.h"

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

}  // namespace ManagerUpdateStatus
