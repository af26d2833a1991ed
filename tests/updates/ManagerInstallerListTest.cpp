/*
 * Loads installer lists from replies signed during the test and checks how a late cancellation
 * ends and what an accepted list keeps. ManifestSigner signs a sample payload, a small transport
 * hands it back as bytes, and a verifier built from the same signer's point accepts it. Installed
 * files are looked up under an empty temporary root.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "service/ManagerHTTPTransport.h"
#include "support/ManifestSigner.h"
#include "support/TempRoot.h"
#include "updates/ManagerInstallerList.h"
#include "updates/PluginUpdateError.h"

namespace {

// One fixed clock reading serves both the payload and load(), so the result does not depend on the
// day the test runs.
constexpr std::int64_t now = 1800000000;

// Answers with a fixed reply and, like a user pressing "Cancelar" while the
// reply arrives, asks the caller to stop once it has answered.
class CancellingTransport final : public ManagerHTTPTransport {
public:
    // Keeps a reference to the source, which therefore has to outlive the transport.
    CancellingTransport(std::string reply, std::stop_source& source) : reply_(std::move(reply)), source_(source) {}
    std::vector<std::uint8_t> post(const std::string& path, const std::vector<std::uint8_t>&, std::stop_token) override {
        paths.push_back(path);
        // The stop comes before the return, yet the reply is still handed over whole. load() thus
        // holds a good answer and a stopped token together.
        source_.request_stop();
        return {reply_.begin(), reply_.end()};
    }
    std::vector<std::string> paths;

private:
    std::string reply_;
    std::stop_source& source_;
};

TEST(ManagerInstallerList, ACancellationAfterTheReplyEndsTheLoadAsCancelled) {
    test_support::ManifestSigner signer;
    test_support::TempRoot root;
    std::stop_source source;
    CancellingTransport transport(signer.reply(test_support::samplePayload(now, 2)), source);
    PluginUpdateVerifier verifier(signer.point());
    try {
        ManagerInstallerList::load(transport, {}, verifier, [] { return now; }, "1.0.0", {},
                                   platform::FileSystemRoot(root.path()), source.get_token());
        // FAIL() returns from the test and throws nothing, so the handler below does not see it.
        FAIL() << "a cancelled load returned";
    } catch (const PluginUpdateError& error) {
        EXPECT_EQ(error, PluginUpdateError(PluginUpdateError::Case::cancelled));
    }
    // Exactly one request was made; the cancelled load did not ask again.
    EXPECT_EQ(transport.paths, std::vector<std::string>{"/api/manager/installers/list"});
}

TEST(ManagerInstallerList, RemembersTheRevisionAndThePayloadTextItAccepted) {
    test_support::ManifestSigner signer;
    test_support::TempRoot root;
    std::stop_source unused;
    nlohmann::json payload = test_support::samplePayload(now, 2);
    // Set before signing, because the signature has to cover the changed payload.
    payload["revision"] = 7;
    struct PlainTransport final : ManagerHTTPTransport {
        std::string reply;
        std::vector<std::uint8_t> post(const std::string&, const std::vector<std::uint8_t>&, std::stop_token) override {
            return {reply.begin(), reply.end()};
        }
    } transport;
    transport.reply = signer.reply(payload);
    auto list = ManagerInstallerList::load(transport, {}, PluginUpdateVerifier(signer.point()), [] { return now; },
                                           "1.0.0", {}, platform::FileSystemRoot(root.path()), unused.get_token());
    EXPECT_EQ(list.revision, 7);
    // With the fixed clock this is 1800086400.
    EXPECT_EQ(list.expires, now + 86400);
    // Compares the payload as signed text, not as parsed JSON, so a list that wrote it out anew in
    // another form would fail.
    EXPECT_EQ(list.manifestPayload, signer.envelopeFor(payload).payload);
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[0].installed.size(), 1u);
    // The temporary root holds no plug-in, so the target counts as missing.
    EXPECT_EQ(list.rows[0].installed[0].state, PluginUpdateState::missing);
}

}  // namespace
