#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/FileWrites.h"
#include "platform/HttpMessage.h"
#include "platform/HttpSession.h"
#include "updates/PluginUpdateRecords.h"

// Fetches one installer package from the maker's service and hands back a
// file that already has exactly the release's size and SHA-256 digest, in
// the caller's private folder, named "<UPPER-CASE UUID>.pkg", mode 0400.
//
// Single use: one object sends one request and refuses a second fetch.
//
// The body streams straight into a hidden file in `directory` while it is
// hashed, so memory stays the same whatever the package's size. The reply is
// judged as soon as its head arrives (status 200, from exactly the endpoint,
// "application/octet-stream", a declared length of exactly `release.size`)
// and no byte beyond `release.size` is ever written. A package that does not
// conform never appears in `directory`: the hidden file is removed and the
// folder is left as it was.
//
//   PluginUpdateDownload download(folder, release, [](double f) { ... });
//   std::string package = download.fetch(body, stop);   // blocks
//
// Errors:
// - PluginUpdateError::Case::unavailable: a second fetch on the same object
//   (nothing is sent);
// - PluginUpdateError::Case::package: a reply or file that does not conform
//   (wrong status, address, content type, declared or actual length, digest);
// - platform::Cancelled: the stop token was triggered. `beforeTransfer` means
//   nothing was sent; the other cases mean the transfer had begun and was
//   broken off;
// - platform::NetworkError: the transfer failed below HTTP (time-outs too);
// - std::system_error: the folder or the file could not be opened, written,
//   protected or renamed.
class PluginUpdateDownload {
public:
    // Called on the fetching thread (never the GUI thread) after each piece of
    // the body is written, with the fraction received so far (0...1).
    using Progress = std::function<void(double fraction)>;

    static constexpr char path[] = "/api/manager/installers/download";
    // The one address packages come from: the build's service origin and the
    // path above. Not taken from the service configuration.
    static std::string endpoint();
    // Opening the connection (through any proxy, up to the end of the
    // server's TLS handshake) and silence each limited to 60 seconds, the
    // whole transfer to 30 minutes.
    static platform::HttpSessionConfiguration sessionConfiguration();
    // The body that asks for `release`'s package: its id, version and
    // digest, as one JSON object with sorted keys.
    static std::vector<std::uint8_t> requestBody(const PluginUpdateRelease& release);

    // What tests put in place of the real parts; the application never
    // passes any.
    struct Seams {
        // A trusted CA, loopback routing, a proxy.
        platform::HttpTestHooks hooks;
        // Shorter limits, so that a test of a limit does not last minutes.
        platform::HttpSessionConfiguration session = sessionConfiguration();
        // The calls that write the package, put it on the disk and name it
        // (the real ones when null); it must outlive the fetch.
        const platform::FileWrites* files = nullptr;
    };

    // `directory` must exist and be private to the user (the caller makes
    // it). `hooks` are for tests only (trusted CA, loopback routing).
    PluginUpdateDownload(std::string directory, PluginUpdateRelease release, Progress progress,
                         platform::HttpTestHooks hooks = {});
    PluginUpdateDownload(std::string directory, PluginUpdateRelease release, Progress progress, Seams seams);

    PluginUpdateDownload(const PluginUpdateDownload&) = delete;
    PluginUpdateDownload& operator=(const PluginUpdateDownload&) = delete;

    // POSTs `body` (a JSON object naming the release) to the endpoint and
    // waits until the package is complete and checked; returns the package's
    // path inside `directory`. A stop request from any thread ends the wait at
    // once, whenever it comes; once the whole body has arrived and checked
    // out, the package is kept and returned. Exactly one result (a path or an
    // error) comes back from the one call that was admitted.
    std::string fetch(const std::vector<std::uint8_t>& body, std::stop_token stop);

    // Accepts a reply head only when it can carry the package: status 200,
    // from exactly endpoint(), a Content-Type of exactly
    // "application/octet-stream" (one header, no parameters, same case) and
    // a declared length of exactly `size`. Throws package otherwise.
    static void checkHead(const platform::HttpHead& head, std::int64_t size);

private:
    std::string directory_;
    PluginUpdateRelease release_;
    Progress progress_;
    Seams seams_;
    std::atomic<bool> started_{false};
};
