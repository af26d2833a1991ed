/*
 * Builds what the catalog screen tests run on: sample products and pictures, a temporary bundle
 * holding the picture files, and online catalog models. payload() wraps products made by
 * product(), configured() signs a payload and gives the model a fetch that blocks until it is
 * cancelled, and notConfigured() makes a model whose signature check fails.
 */
#include "CatalogScreenHarness.h"

#include <QBuffer>
#include <QPainter>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "app/ManagerBuildProfile.h"
#include "platform/Cancelled.h"
#include "support/CatalogSamples.h"
#include "support/qt/OnlineCatalogTestEnvironment.h"
#include "support/screens/ScreenTest.h"

namespace catalog_screens {

ManagerCatalogProduct product(const std::string& id, const std::string& name, const std::string& visibility) {
    // Drops the first eight characters of the id without looking at them, so orvanta.x becomes x
    // and its page /plugins/x/. A shorter id makes substr throw.
    ManagerCatalogProduct p = test_support::sampleCatalogProduct(id.substr(std::string("orvanta.").size()));
    p.name = name;
    p.version = "1.2.0";
    p.formats = {"AU", "VST3"};
    p.minimumOSVersion = "13.0.0";
    p.pagePath = "/plugins/" + id.substr(std::string("orvanta.").size()) + "/";
    p.visibility = visibility;
    return p;
}

QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 90));
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2), QColor(240, 200, 40));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void CatalogScreens::SetUp() { ::chmod(container.c_str(), 0700); }

std::unique_ptr<ManagerLanguageModel> CatalogScreens::language(const std::string& stored) {
    return test_support::languageModel(defaultsFile, stored);
}

void CatalogScreens::picture(const std::string& asset, const QByteArray& bytes) {
    // The size is passed along because PNG data contains zero bytes, at which a plain C string
    // would end.
    root.write("/Test.app/Contents/Resources/catalog-" + asset + ".png", std::string(bytes.constData(), bytes.size()));
}

ManagerCatalogPayload CatalogScreens::payload(std::vector<ManagerCatalogProduct> products) {
    ManagerCatalogPayload p = test_support::sampleCatalogPayload(signer.keyId(), 1, issued);
    p.products = std::move(products);
    return p;
}

std::unique_ptr<ManagerOnlineCatalogModel> CatalogScreens::configured(
    const std::optional<ManagerCatalogPayload>& builtIn) {
    auto s = test_support::onlineCatalogEnvironment(
        signer, builtIn ? signer.token(*builtIn) : std::string(), container, keychain,
        [fetches = fetches](std::stop_token stop) -> std::string {
            ++*fetches;
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            // Nothing notifies and the predicate stays false, so only the stop token ends the
            // wait; the cancellation is then reported as an exception. It takes
            // condition_variable_any, as the plain condition_variable has no wait with a stop
            // token.
            never.wait(lock, stop, [] { return false; });
            throw platform::Cancelled(platform::Cancelled::When::whileStreaming);
        },
        issued + 100);
    if (!builtIn) s.bundledToken.reset();
    return std::make_unique<ManagerOnlineCatalogModel>(s);
}

std::unique_ptr<ManagerOnlineCatalogModel> CatalogScreens::notConfigured() {
    auto s = test_support::onlineCatalogEnvironment(signer, signer.token(payload({product("orvanta.x", "Orvanta X")})),
                                              container, keychain, {}, issued + 100);
    // The token is properly signed, so it is the failing check and not the lack of a catalog that
    // leaves the model unconfigured.
    s.signatureCheck = [] { return false; };
    return std::make_unique<ManagerOnlineCatalogModel>(s);
}

ManagerCatalogPageSetup CatalogScreens::pageSetup(std::function<std::int64_t()> clock,
                                                  std::chrono::milliseconds period) {
    return ManagerCatalogPageSetup{ManagerBuildProfile::websiteOrigin, std::move(clock), period};
}

Catalog shippedCatalog() {
    auto catalog = Catalog::load(platform::Bundle(ORVANTA_BUNDLE_DIR));
    // Throws so that a missing catalog is reported by name instead of an empty optional being
    // used.
    if (!catalog) throw std::runtime_error("the built bundle has no Catalog.json");
    return *catalog;
}

}  // namespace catalog_screens
