/*
 * Builds a catalog environment from fixed answers and the caller's own fakes, taking the trusted
 * keys from the same signer that a test uses for its tokens.
 */
#include "support/qt/OnlineCatalogTestEnvironment.h"

namespace test_support {

ManagerOnlineCatalogModel::Environment onlineCatalogEnvironment(const CatalogTokenSigner& signer,
                                                                const std::string& bundledToken,
                                                                const std::string& container,
                                                                std::shared_ptr<InMemoryKeychainAdapter> keychain,
                                                                ManagerOnlineCatalogController::Fetch fetch,
                                                                std::int64_t now) {
    ManagerOnlineCatalogModel::Environment s;
    s.policyEnvironment = "production";
    s.buildEnvironment = "production";
    s.trustedKeys = signer.trustedKeys();
    s.bundledToken = bundledToken;
    s.signatureCheck = [] { return true; };
    // The lambdas hold their own copies of `container` and `now`, so they stay valid after this
    // call returns. Moving `now` later needs a new environment.
    s.container = [container] { return std::optional<std::string>(container); };
    s.managerVersion = [] { return std::optional<std::string>("1.0.0"); };
    // The parameter is already this function's own pointer, so a test that kept its copy can still
    // look into the same keychain.
    s.keychain = std::move(keychain);
    s.fetch = std::move(fetch);
    s.clock = [now] { return now; };
    return s;
}

}  // namespace test_support
