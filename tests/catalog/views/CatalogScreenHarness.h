#pragma once
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ManagerLanguageModel.h"
#include "catalog/Catalog.h"
#include "catalog/ManagerCatalogPayload.h"
#include "catalog/ManagerOnlineCatalogModel.h"
#include "catalog/views/ManagerCatalogPage.h"
#include "platform/Bundle.h"
#include "support/CatalogTokenSigner.h"
#include "support/InMemoryKeychainAdapter.h"
#include "support/TempRoot.h"

namespace catalog_screens {

inline constexpr std::int64_t issued = 1'800'000'000;

// A signed product as the service would list it.
ManagerCatalogProduct product(const std::string& id, const std::string& name,
                              const std::string& visibility = "available");

// A picture of `size` in two colours, as PNG bytes.
QByteArray png(QSize size = QSize(640, 400));

// What every catalog screen test stands on: a private folder with a bundle
// for the card pictures and a defaults file, the language, and online
// catalog models built around a catalog signed in the test.
class CatalogScreens : public ::testing::Test {
protected:
    test_support::TempRoot root;
    std::string defaultsFile = root.at("/defaults.ini");
    std::string container = root.makeFolder("/container");
    platform::Bundle bundle{root.makeFolder("/Test.app")};
    std::shared_ptr<test_support::InMemoryKeychainAdapter> keychain =
        std::make_shared<test_support::InMemoryKeychainAdapter>();
    test_support::CatalogTokenSigner signer{"catalog-test-1"};
    // Fetches that stop only when their task is cancelled, so a refresh
    // stays busy as long as the test wants.
    std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);

    void SetUp() override;

    std::unique_ptr<ManagerLanguageModel> language(const std::string& stored = "pt-BR");

    // Writes "catalog-<asset>.png" into the bundle's resources.
    void picture(const std::string& asset, const QByteArray& bytes);

    // A payload with these products, issued at `issued` and valid one day.
    ManagerCatalogPayload payload(std::vector<ManagerCatalogProduct> products);

    // A configured model whose built-in catalog is `builtIn` (a snapshot at
    // once), or none; its service never answers.
    std::unique_ptr<ManagerOnlineCatalogModel> configured(const std::optional<ManagerCatalogPayload>& builtIn);
    // A model of a build without the maker's signature: no snapshot, not
    // configured.
    std::unique_ptr<ManagerOnlineCatalogModel> notConfigured();

    // The page's setup: the build's web site, and `clock`.
    ManagerCatalogPageSetup pageSetup(std::function<std::int64_t()> clock = [] { return issued + 100; },
                                      std::chrono::milliseconds period = std::chrono::seconds(30));
};

// The presentation catalog shipped with the application.
Catalog shippedCatalog();

}  // namespace catalog_screens
