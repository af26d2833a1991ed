#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/ManagerUpdateRow.h"
#include "updates/OwnedProduct.h"
#include "updates/PluginUpdateRecords.h"

// What the window's install flow decides and says once the installer list
// has been reloaded for a product: download the product's package at once,
// ask before a package that installs other products too, or only say why
// nothing is installed. Portuguese source texts; the display translates them.
namespace ManagerInstallFlow {

inline constexpr std::string_view configurationMissing =
    "A lista de instaladores não pode ser consultada nesta versão do Manager.";
inline constexpr std::string_view productGone = "Este produto não está mais na lista de produtos.";
inline constexpr std::string_view changedOrExpired =
    "O pacote mudou ou a consulta venceu. Confira os produtos novamente.";
inline constexpr std::string_view unavailablePrefix = "O serviço ainda não oferece um pacote compatível para ";

// The confirmation asked before a package that installs several products.
inline constexpr std::string_view alertTitle = "Instalar pacote com vários produtos?";
inline constexpr std::string_view alertInstall = "Instalar pacote";
inline constexpr std::string_view alertCancel = "Cancelar";

// The next step for a product.
struct Step {
    enum class Kind {
        download,  // download `row` (after the re-check of `current`)
        confirm,   // ask first, then download `row`
        status,    // only show `status`
    };
    Kind kind = Kind::status;
    std::optional<ManagerUpdateRow> row;
    std::string status;

    bool operator==(const Step&) const = default;
};

// The step for the product `requested` of the freshly computed `products`
// over the freshly loaded `rows`. The names in the status lines are those of
// `products`, so a product renamed meanwhile is named as the list now shows
// it.
Step decide(const std::vector<OwnedProduct>& products, const OwnedProduct::ID& requested,
            const std::vector<ManagerUpdateRow>& rows, const OwnedProduct::Compatible& compatible);

// The row of the current list that a download may start from: the list is
// still fresh, the row is still listed, and its release is equal in every
// field to the one the user saw (a new version or digest is a different
// package). None otherwise; the flow then shows `changedOrExpired`.
std::optional<ManagerUpdateRow> current(bool fresh, const std::vector<ManagerUpdateRow>& rows,
                                        const ManagerUpdateRow& row);

// The confirmation's message: the release's name, a line feed, then the
// names of the products it installs, each once, in plain Unicode order,
// joined by ", ". Canonically equivalent names count as one.
std::string alertMessage(const PluginUpdateRelease& release, const OwnedProduct::ProductName& productName);

}  // namespace ManagerInstallFlow
