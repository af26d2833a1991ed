#include "catalog/ManagerOnlineCatalogModel.h"

#include <QMetaObject>
#include <QPointer>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerSecureStorageSignature.h"
#include "catalog/CompiledOnlineCatalogPolicy.h"
#include "catalog/KeychainSecureStateStore.h"
#include "catalog/ManagerCatalogError.h"
#include "catalog/ManagerCatalogProtectedStore.h"
#include "catalog/ManagerCatalogTransactionGate.h"
#include "catalog/ManagerCatalogVerifier.h"
#include "platform/ApplicationGroupContainer.h"
#include "platform/Bundle.h"
#include "platform/Cancelled.h"
#include "platform/PropertyList.h"

namespace {

const char statusNotConfigured[] = "Catálogo embutido. Consulta online não configurada neste build.";
const char statusConfigured[] = "Catálogo online configurado.";
const char statusUnavailable[] = "Catálogo online indisponível. O catálogo embutido continua em uso.";
const char statusTestConfigured[] = "Catálogo online de teste configurado.";
const char statusSearching[] = "Procurando novidades no catálogo…";
const char statusInterrupted[] = "Consulta interrompida. Catálogo anterior preservado.";
const char statusUpdateRequired[] = "Este catálogo exige uma atualização do Manager. Catálogo anterior preservado.";
const char statusFailed[] = "Não foi possível atualizar. Catálogo anterior preservado.";

std::string acceptedStatus(const VerifiedManagerCatalog& catalog) {
    return "Catálogo atualizado · " + std::to_string(catalog.payload.products.size()) +
           " plugins. Confira as novidades no catálogo.";
}

}  // namespace

ManagerOnlineCatalogSetup ManagerOnlineCatalogSetup::application() {
    ManagerOnlineCatalogSetup setup;
    setup.policyEnvironment = CompiledOnlineCatalogPolicy::environment;
    setup.trustedKeys = CompiledOnlineCatalogPolicy::trustedKeys();
    setup.bundledToken = CompiledOnlineCatalogPolicy::bundledToken();
    setup.buildEnvironment = ManagerBuildProfile::production ? "production" : "development";
    setup.signatureCheck = [] { return hasManagerSecureStorageSignature(); };
    setup.container = [] { return platform::applicationGroupContainer(ManagerBuildProfile::groupIdentifier); };
    setup.managerVersion = []() -> std::optional<std::string> {
        try {
            auto info = platform::PropertyList::read(platform::Bundle::main().infoPlist(), 1024 * 1024);
            return info.string("CFBundleShortVersionString");
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return setup;
}

ManagerOnlineCatalogModel::ManagerOnlineCatalogModel(const ManagerOnlineCatalogSetup& setup, QObject* parent)
    : QObject(parent), status_(statusNotConfigured) {
    if (setup.clock) clock_ = setup.clock;
    // The chain is built only for the environment this build accepts, and
    // only when the running application carries the maker's signature.
    if (setup.policyEnvironment != setup.buildEnvironment) return;
    if (!setup.signatureCheck || !setup.signatureCheck()) return;
    auto container = setup.container ? setup.container() : std::nullopt;
    if (!container) return;
    auto version = setup.managerVersion ? setup.managerVersion() : std::nullopt;
    if (!version) return;

    std::optional<ManagerCatalogVerifier> verifier;
    try {
        verifier.emplace(setup.buildEnvironment, *version, setup.trustedKeys);
    } catch (const std::exception&) {
        status_ = statusUnavailable;
        return;
    }
    if (setup.bundledToken) {
        try {
            snapshot_ = verifier->verify(*setup.bundledToken, clock_(), std::nullopt);
        } catch (const std::exception&) {
            // An expired or unusable built-in token simply shows nothing.
        }
    }
    std::shared_ptr<ManagerCatalogProtectedStore> store;
    try {
        auto storageNamespace = ManagerCatalogProtectedStore::storageNamespace(setup.buildEnvironment);
        std::shared_ptr<ManagerSecureStateStore> keychain =
            KeychainSecureStateStore::productionNamespace(storageNamespace, setup.keychain);
        auto gate = std::make_shared<ManagerCatalogTransactionGate>(
            ManagerCatalogTransactionGate::prepareDirectory(*container));
        store = std::make_shared<ManagerCatalogProtectedStore>(keychain, gate, *verifier);
    } catch (const std::exception&) {
        status_ = statusUnavailable;
        return;
    }
    ManagerOnlineCatalogController::Fetch fetch = setup.fetch;
    if (!fetch) {
        reader_ = std::make_unique<ManagerCatalogHTTPReader>();
        fetch = [reader = reader_.get()](std::stop_token stop) { return reader->fetchCandidate(stop); };
    }
    controller_ = std::make_shared<ManagerOnlineCatalogController>(store, std::move(fetch));
    status_ = statusConfigured;
}

ManagerOnlineCatalogModel::ManagerOnlineCatalogModel(std::shared_ptr<ManagerOnlineCatalogController> controller,
                                                     QObject* parent)
    : QObject(parent), status_(statusTestConfigured), controller_(std::move(controller)) {}

ManagerOnlineCatalogModel::~ManagerOnlineCatalogModel() {
    // The worker must be gone before the reader and the controller it uses.
    if (task_.joinable()) {
        task_.request_stop();
        if (reader_) reader_->close();
        task_.join();
    }
}

void ManagerOnlineCatalogModel::setSnapshot(std::optional<VerifiedManagerCatalog> snapshot) {
    snapshot_ = std::move(snapshot);
    emit snapshotChanged();
}

void ManagerOnlineCatalogModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void ManagerOnlineCatalogModel::setStatus(std::string status) {
    if (status_ == status) return;
    status_ = std::move(status);
    emit statusChanged();
}

namespace {

using Self = QPointer<ManagerOnlineCatalogModel>;

// Runs `change` on the GUI thread, in posting order, if the model still
// lives. Workers hold only this pointer, never the model itself.
void post(const Self& self, std::function<void(ManagerOnlineCatalogModel&)> change) {
    ManagerOnlineCatalogModel* model = self.data();
    if (model == nullptr) return;
    QMetaObject::invokeMethod(
        model, [self, change = std::move(change)] {
            if (self) change(*self);
        },
        Qt::QueuedConnection);
}

}  // namespace

void ManagerOnlineCatalogModel::launch(std::function<void(std::stop_token)> work) {
    // The previous task has already reported its end (busy was false); this
    // only reaps its thread.
    task_ = std::jthread([work = std::move(work)](std::stop_token stop) { work(stop); });
}

void ManagerOnlineCatalogModel::start() {
    if (started_ || busy_ || !controller_) return;
    started_ = true;
    setBusy(true);
    launch([self = Self(this), controller = controller_, clock = clock_](std::stop_token stop) {
        std::optional<VerifiedManagerCatalog> restored;
        try {
            restored = controller->restore(clock());
        } catch (const platform::Cancelled&) {
            post(self, [](ManagerOnlineCatalogModel& model) { model.setBusy(false); });
            return;
        } catch (const std::exception&) {
            // The refresh below meets the same failure and reports it.
        }
        if (stop.stop_requested()) {
            post(self, [](ManagerOnlineCatalogModel& model) { model.setBusy(false); });
            return;
        }
        if (restored) post(self, [restored](ManagerOnlineCatalogModel& model) { model.setSnapshot(restored); });
        post(self, [](ManagerOnlineCatalogModel& model) { model.setStatus(statusSearching); });
        updateSnapshot(self, *controller, clock, stop);
        post(self, [](ManagerOnlineCatalogModel& model) { model.setBusy(false); });
    });
}

void ManagerOnlineCatalogModel::refresh() {
    if (busy_ || !controller_) return;
    setBusy(true);
    launch([self = Self(this), controller = controller_, clock = clock_](std::stop_token stop) {
        updateSnapshot(self, *controller, clock, stop);
        post(self, [](ManagerOnlineCatalogModel& model) { model.setBusy(false); });
    });
}

void ManagerOnlineCatalogModel::cancel() {
    if (task_.joinable()) task_.request_stop();
}

void ManagerOnlineCatalogModel::updateSnapshot(const QPointer<ManagerOnlineCatalogModel>& self,
                                               ManagerOnlineCatalogController& controller,
                                               const std::function<std::int64_t()>& clock, std::stop_token stop) {
    std::string status;
    try {
        auto accepted = controller.refresh(stop, clock);
        if (stop.stop_requested()) {
            // Stored all the same; shown after the next start-up.
            status = statusInterrupted;
        } else {
            post(self, [accepted](ManagerOnlineCatalogModel& model) {
                model.setSnapshot(accepted);
                model.setStatus(acceptedStatus(accepted));
            });
            return;
        }
    } catch (const platform::Cancelled&) {
        status = statusInterrupted;
    } catch (const ManagerCatalogError& error) {
        status = error.kind == ManagerCatalogError::Case::managerUpdateRequired ? statusUpdateRequired : statusFailed;
    } catch (const std::exception&) {
        status = statusFailed;
    }
    post(self, [status](ManagerOnlineCatalogModel& model) { model.setStatus(status); });
}
