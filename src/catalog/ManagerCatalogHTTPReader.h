#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "catalog/ManagerCatalogReadError.h"
#include "platform/HttpSession.h"

// Fetches the current signed catalog token from the service as plain text.
// It does not verify the token (the protected store does); it only makes
// sure that what comes back is one token's worth of UTF-8 from the exact
// catalog address, so a hostile or broken answer costs at most one token's
// bytes.
class ManagerCatalogHTTPReader {
public:
    static constexpr std::size_t maximumBytes = 393216;

    // `hooks` route the service host to a test server; the application
    // passes none.
    explicit ManagerCatalogHTTPReader(platform::HttpTestHooks hooks = {});
    ~ManagerCatalogHTTPReader();
    ManagerCatalogHTTPReader(const ManagerCatalogHTTPReader&) = delete;
    ManagerCatalogHTTPReader& operator=(const ManagerCatalogHTTPReader&) = delete;

    // GETs the token. Throws ManagerCatalogReadError, platform::NetworkError,
    // or platform::Cancelled when `stop` is requested or the reader is closed.
    std::string fetchCandidate(std::stop_token stop = {});

    // Cancels running fetches; the reader cannot fetch afterwards.
    void close();

    // The service origin followed by "/api/plugins/catalog/v1".
    static const std::string& endpoint();
    static platform::HttpRequest makeRequest();
    // Throws ManagerCatalogReadError::response.
    static void validate(const platform::HttpHead& head);
    // Throws ManagerCatalogReadError::encoding; returns the text unchanged.
    static std::string decode(const std::vector<std::uint8_t>& body);

private:
    platform::HttpSession session_;
    std::mutex mutex_;
    bool closed_ = false;
    std::set<std::stop_source*> running_;
};
