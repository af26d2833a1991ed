/*
 * Builds the online catalog chain, runs its work on a worker and turns each outcome into a
 * snapshot, a busy flag and a Portuguese status line. The constructor goes from policy through
 * verifier, store and fetch to a controller; if a step before that fails, controller_ stays null
 * and start() and refresh() do nothing. Otherwise those two set busy first and hand a task to
 * tasks_, which calls the controller and reaches the model only through posted closures. Busy thus
 * admits one task at a time, and the task's last post clears it.
 */
#include "catalog/ManagerOnlineCatalogModel.h"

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
// Unlike the first text, this one means that the build and signature tests passed but the verifier
// or the store could not be set up.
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

ManagerOnlineCatalogModel::Environment ManagerOnlineCatalogModel::Environment::system() {
    // keychain and fetch stay empty here, which makes the constructor fall back to the system
    // keychain and to its own catalog reader.
    Environment environment;
    environment.policyEnvironment = CompiledOnlineCatalogPolicy::environment;
    environment.trustedKeys = CompiledOnlineCatalogPolicy::trustedKeys();
    environment.bundledToken = CompiledOnlineCatalogPolicy::bundledToken();
    environment.buildEnvironment = ManagerBuildProfile::production ? "production" : "development";
    // The checks are passed as functions so that none of them runs when the constructor has
    // already stopped at an environment mismatch.
    environment.signatureCheck = [] { return hasManagerSecureStorageSignature(); };
    environment.container = [] { return platform::applicationGroupContainer(ManagerBuildProfile::groupIdentifier); };
    environment.managerVersion = []() -> std::optional<std::string> {
        try {
            auto info = platform::PropertyList::read(platform::Bundle::main().infoPlist(), platform::PropertyList::largestInfoPlist);
            return info.string("CFBundleShortVersionString");
        } catch (const std::exception&) {
            // A missing or unreadable property list counts as no version, which leaves the model
            // unconfigured instead of failing the start-up.
            return std::nullopt;
        }
    };
    return environment;
}

ManagerOnlineCatalogModel::ManagerOnlineCatalogModel(const Environment& environment, QObject* parent)
    : QObject(parent), status_(statusNotConfigured) {
    // An empty clock must not replace the default, since calling an empty std::function throws.
    if (environment.clock) clock_ = environment.clock;
    // The chain is built only for the environment this build accepts, and
    // only when the running application carries the maker's signature.
    if (environment.policyEnvironment != environment.buildEnvironment) return;
    // An absent check counts as a failed one. This return and the ones for container and version
    // keep the "not configured" status.
    if (!environment.signatureCheck || !environment.signatureCheck()) return;
    auto container = environment.container ? environment.container() : std::nullopt;
    if (!container) return;
    auto version = environment.managerVersion ? environment.managerVersion() : std::nullopt;
    if (!version) return;

    std::optional<ManagerCatalogVerifier> verifier;
    try {
        // Throws on a bad environment, version or key set. The optional lets the verifier be built
        // inside the try and still be used after it.
        verifier.emplace(environment.buildEnvironment, *version, environment.trustedKeys);
    } catch (const std::exception&) {
        status_ = statusUnavailable;
        return;
    }
    if (environment.bundledToken) {
        try {
            // No checkpoint is passed, so the built-in token is not measured against the stored
            // one. The snapshot is set directly, without a signal, because nothing can be
            // connected during construction. It stays in place if the store setup below fails.
            snapshot_ = verifier->verify(*environment.bundledToken, clock_(), std::nullopt);
        } catch (const std::exception&) {
            // An expired or unusable built-in token simply shows nothing.
        }
    }
    std::shared_ptr<ManagerCatalogProtectedStore> store;
    try {
        auto storageNamespace = ManagerCatalogProtectedStore::storageNamespace(environment.buildEnvironment);
        std::shared_ptr<ManagerSecureStateStore> keychain =
            KeychainSecureStateStore::productionNamespace(storageNamespace, environment.keychain);
        auto gate = std::make_shared<ManagerCatalogTransactionGate>(
            ManagerCatalogTransactionGate::prepareDirectory(*container));
        store = std::make_shared<ManagerCatalogProtectedStore>(keychain, gate, *verifier);
    } catch (const std::exception&) {
        status_ = statusUnavailable;
        return;
    }
    ManagerOnlineCatalogController::Fetch fetch = environment.fetch;
    if (!fetch) {
        reader_ = std::make_unique<ManagerCatalogHTTPReader>();
        // The closure holds a bare pointer, so reader_ must outlive every task that can call it.
        // The member order and the destructor see to that.
        fetch = [reader = reader_.get()](std::stop_token stop) { return reader->fetchCandidate(stop); };
    }
    controller_ = std::make_shared<ManagerOnlineCatalogController>(store, std::move(fetch));
    status_ = statusConfigured;
}

// Leaves snapshot_ and reader_ empty and clock_ on the system clock; the given controller brings
// its own fetch.
ManagerOnlineCatalogModel::ManagerOnlineCatalogModel(std::shared_ptr<ManagerOnlineCatalogController> controller,
                                                     QObject* parent)
    : QObject(parent), status_(statusTestConfigured), controller_(std::move(controller)) {}

ManagerOnlineCatalogModel::~ManagerOnlineCatalogModel() {
    // Closing the reader wakes a fetch at once; tasks_, the last member,
    // then joins the worker before the reader and the controller go.
    tasks_.stopAll();
    // reader_ is null when the fetch was supplied or the chain was never built.
    if (reader_) reader_->close();
}

void ManagerOnlineCatalogModel::setSnapshot(std::optional<VerifiedManagerCatalog> snapshot) {
    snapshot_ = std::move(snapshot);
    // Emitted on every call, even for an equal catalog, whereas the two setters below stay silent
    // when nothing changes.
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

void ManagerOnlineCatalogModel::start() {
    // started_ is set only after these tests, so a call turned away because a manual refresh is
    // running can be repeated later.
    if (started_ || busy_ || !controller_) return;
    started_ = true;
    setBusy(true);
    // The closure takes its own controller pointer and clock rather than this, so the worker
    // touches no model member directly. task_ then refers to the newest task, the one cancel() has
    // to reach.
    task_ = tasks_.start([controller = controller_, clock = clock_](std::stop_token stop, const Tasks::Post& post) {
        std::optional<VerifiedManagerCatalog> restored;
        try {
            restored = controller->restore(clock());
        } catch (const platform::Cancelled&) {
            post([](ManagerOnlineCatalogModel& model) { model.setBusy(false); });
            return;
        } catch (const std::exception&) {
            // The refresh below meets the same failure and reports it.
        }
        if (stop.stop_requested()) {
            // The status has not moved to "searching" yet, so clearing busy is enough.
            post([](ManagerOnlineCatalogModel& model) { model.setBusy(false); });
            return;
        }
        // Posted before the fetch, so the stored catalog need not wait for the network. When
        // nothing was restored, the built-in snapshot is left alone.
        if (restored) post([restored](ManagerOnlineCatalogModel& model) { model.setSnapshot(restored); });
        post([](ManagerOnlineCatalogModel& model) { model.setStatus(statusSearching); });
        updateSnapshot(post, *controller, clock, stop);
        // Comes after the result has been posted. updateSnapshot turns standard exceptions into a
        // status, so a failed refresh still gets here and releases busy.
        post([](ManagerOnlineCatalogModel& model) { model.setBusy(false); });
    });
}

void ManagerOnlineCatalogModel::refresh() {
    // started_ plays no part here, so this can run repeatedly, even before start(). The controller
    // checks the stored record again but discards it, so only a newly accepted catalog is
    // published.
    if (busy_ || !controller_) return;
    setBusy(true);
    task_ = tasks_.start([controller = controller_, clock = clock_](std::stop_token stop, const Tasks::Post& post) {
        updateSnapshot(post, *controller, clock, stop);
        post([](ManagerOnlineCatalogModel& model) { model.setBusy(false); });
    });
}

// Only a request: busy_ stays true until the worker notices it and posts the change. With no task
// running it has no effect on later ones, because each start replaces task_.
void ManagerOnlineCatalogModel::cancel() { task_.request_stop(); }

void ManagerOnlineCatalogModel::updateSnapshot(const Tasks::Post& post, ManagerOnlineCatalogController& controller,
                                               const std::function<std::int64_t()>& clock, std::stop_token stop) {
    std::string status;
    try {
        auto accepted = controller.refresh(stop, clock);
        // Catches a stop that came after the controller's own last test, while the store was
        // accepting the token.
        if (stop.stop_requested()) {
            // Stored all the same; shown after the next start-up.
            status = statusInterrupted;
        } else {
            // Snapshot and status travel in one closure, so the GUI thread applies them together
            // and no other posted change falls between them.
            post([accepted](ManagerOnlineCatalogModel& model) {
                model.setSnapshot(accepted);
                model.setStatus(acceptedStatus(accepted));
            });
            return;
        }
    } catch (const platform::Cancelled&) {
        status = statusInterrupted;
    } catch (const ManagerCatalogError& error) {
        // Only this kind gets its own text, because the user can resolve it by updating the
        // application.
        status = error.kind == ManagerCatalogError::Case::managerUpdateRequired ? statusUpdateRequired : statusFailed;
    } catch (const std::exception&) {
        // Also covers the controller's busy error and whatever the fetch or the keychain throws as
        // a standard exception.
        status = statusFailed;
    }
    // Reached only after an interruption or a failure. The snapshot is not touched, which is what
    // these texts promise.
    post([status](ManagerOnlineCatalogModel& model) { model.setStatus(status); });
}
