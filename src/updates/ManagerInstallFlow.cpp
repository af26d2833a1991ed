/*
 * Makes the decisions of an installation without carrying any of them out: each function works
 * from its arguments and returns a value. decide turns a requested product into a download, a
 * confirmation or a status line. current tests whether a row still stands in a given list, and
 * alertMessage words the text that names a release and its products. No state is kept between
 * calls, so the answers are only as recent as the rows passed in.
 */
#include "updates/ManagerInstallFlow.h"

#include <algorithm>
#include <utility>

#include "platform/Unicode.h"

namespace ManagerInstallFlow {

namespace {

Step status(std::string text) { return Step{Step::Kind::status, std::nullopt, std::move(text)}; }

}  // namespace

Step decide(const std::vector<OwnedProduct>& products, const OwnedProduct::ID& requested,
            const std::vector<ManagerUpdateRow>& rows, const OwnedProduct::Compatible& compatible) {
    auto product = std::find_if(products.begin(), products.end(),
                                [&requested](const OwnedProduct& candidate) { return candidate.id == requested; });
    if (product == products.end()) return status(std::string(productGone));

    OwnedProduct::Installation installation = product->installation(rows, compatible);
    switch (installation.kind) {
        case OwnedProduct::Installation::Case::download:
            // Download and confirm steps carry the row to act on; status steps carry only text.
            return Step{Step::Kind::download, std::move(installation.row), {}};
        case OwnedProduct::Installation::Case::confirmBundle:
            return Step{Step::Kind::confirm, std::move(installation.row), {}};
        case OwnedProduct::Installation::Case::unavailable:
            return status(std::string(unavailablePrefix) + product->name + ".");
        case OwnedProduct::Installation::Case::inspect:
            return status(product->name + " · " + installation.text);
    }
    return status(std::string(productGone));
}

std::optional<ManagerUpdateRow> current(bool fresh, const std::vector<ManagerUpdateRow>& rows,
                                        const ManagerUpdateRow& row) {
    if (!fresh) return std::nullopt;
    auto listed = std::find_if(rows.begin(), rows.end(),
                               [&row](const ManagerUpdateRow& candidate) { return candidate.id() == row.id(); });
    // The same id is not enough: a row whose release has changed yields nothing. On success the
    // listed row is returned, not the caller's copy.
    if (listed == rows.end() || !(listed->release == row.release)) return std::nullopt;
    return *listed;
}

std::string alertMessage(const PluginUpdateRelease& release, const OwnedProduct::ProductName& productName) {
    // Keyed by the composed form: byte order of UTF-8 is scalar-value order,
    // and canonically equivalent names meet as one key.
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& target : release.targets) {
        std::string name = productName(target.productId);
        // A name without a composed form serves as its own key. The key is only for sorting and
        // comparing; the message shows the name as productName gave it.
        std::string key = platform::Unicode::canonical(name).value_or(name);
        names.emplace_back(std::move(key), std::move(name));
    }
    // unique drops only neighbours, so equal keys must first be brought together. The stable sort
    // keeps them in target order, so the first target's spelling survives.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const auto& left, const auto& right) { return left.first == right.first; }),
                names.end());

    // For release "R" with the names "B", "A", "B" the result is "R", a line break and "A, B".
    // Without targets it ends at the line break.
    std::string message = release.name + "\n";
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) message += ", ";
        message += names[index].second;
    }
    return message;
}

}  // namespace ManagerInstallFlow
