#include "catalog/ManagerCatalogProtectedStore.h"

#include <nlohmann/json.hpp>

#include "app/ManagerBuildProfile.h"
#include "platform/JSONDecoding.h"
#include "platform/JSONText.h"
#include "platform/Sha256.h"

namespace {

using Error = ManagerCatalogStorageError;
using Bytes = std::vector<std::uint8_t>;

// The last `now` that the verifier accepts.
constexpr std::int64_t latestNow = 253402300499;
// How far the clock may stand before the acceptance time.
constexpr std::int64_t allowance = 300;

ManagerCatalogProtectedStore::Record decodeRecord(const Bytes& bytes) {
    using namespace platform::JSONDecoding;
    nlohmann::json value = parse(bytes);
    object(value, "record");
    ManagerCatalogProtectedStore::Record record;
    record.schema = int64Member(value, "schema");
    record.token = stringMember(value, "token");
    record.acceptedAt = int64Member(value, "acceptedAt");
    record.checkpoint = ManagerCatalogCheckpoint::fromJSON(member(value, "checkpoint"));
    return record;
}

}  // namespace

std::string ManagerCatalogProtectedStore::storageNamespace(const std::string& environment) {
    if (environment != "development" && environment != "production") throw Error(Error::Case::unavailable);
    std::string digest = platform::sha256Hex(std::string_view(
        "catalog-state-v1|" + environment + "|" + std::string(ManagerBuildProfile::serviceOrigin)));
    return (environment == "production" ? "prod." : "dev.") + digest;
}

std::vector<std::uint8_t> ManagerCatalogProtectedStore::encode(const Record& record) {
    auto quote = [](std::string_view text) { return platform::jsonQuoted(text, false); };
    std::string text = "{\"acceptedAt\":" + std::to_string(record.acceptedAt) +
                       ",\"checkpoint\":{\"environment\":" + quote(record.checkpoint.environment) +
                       ",\"payloadSHA256\":" + quote(record.checkpoint.payloadSHA256) +
                       ",\"revision\":" + std::to_string(record.checkpoint.revision) +
                       "},\"schema\":" + std::to_string(record.schema) + ",\"token\":" + quote(record.token) + "}";
    return Bytes(text.begin(), text.end());
}

ManagerCatalogProtectedStore::ManagerCatalogProtectedStore(std::shared_ptr<ManagerSecureStateStore> storage,
                                                           std::shared_ptr<ManagerCatalogTransactionGate> gate,
                                                           ManagerCatalogVerifier verifier)
    : storage_(std::move(storage)), gate_(std::move(gate)), verifier_(std::move(verifier)) {}

std::optional<std::pair<ManagerCatalogProtectedStore::Record, VerifiedManagerCatalog>>
ManagerCatalogProtectedStore::record(std::int64_t now) {
    std::optional<Bytes> stored = storage_->read(slot);
    if (!stored) return std::nullopt;
    if (stored->empty() || stored->size() > maximumRecordBytes) throw Error(Error::Case::invalidRecord);

    Record record = decodeRecord(*stored);
    // A clock set back more than the allowance before the acceptance time
    // makes the record unusable until the clock catches up.
    if (record.schema != 1 || record.acceptedAt < 0 || now < 0 || now > latestNow ||
        record.acceptedAt > now + allowance)
        throw Error(Error::Case::invalidRecord);
    // One byte form only, so nothing can ride along in the slot unseen.
    if (encode(record) != *stored) throw Error(Error::Case::invalidRecord);

    // Verified at its acceptance time: a catalog that has since expired still
    // restores, as long as it was valid when accepted.
    VerifiedManagerCatalog verified = verifier_.verify(record.token, record.acceptedAt, record.checkpoint);
    if (!(verified.checkpoint == record.checkpoint)) throw Error(Error::Case::invalidRecord);
    return std::make_pair(std::move(record), std::move(verified));
}

std::optional<VerifiedManagerCatalog> ManagerCatalogProtectedStore::restore(std::int64_t now) {
    return gate_->locked([&]() -> std::optional<VerifiedManagerCatalog> {
        auto stored = record(now);
        if (!stored) return std::nullopt;
        return std::move(stored->second);
    });
}

VerifiedManagerCatalog ManagerCatalogProtectedStore::accept(std::string_view token, std::int64_t now) {
    return gate_->locked([&]() -> VerifiedManagerCatalog {
        // A stored record that fails its tests blocks every later acceptance,
        // so a tampered slot cannot be used to reset the rollback checkpoint.
        auto stored = record(now);
        std::optional<ManagerCatalogCheckpoint> checkpoint;
        if (stored) checkpoint = stored->first.checkpoint;
        VerifiedManagerCatalog verified = verifier_.verify(token, now, checkpoint);

        Record next{1, std::string(token), now, verified.checkpoint};
        Bytes bytes = encode(next);
        if (bytes.size() > maximumRecordBytes) throw Error(Error::Case::invalidRecord);
        storage_->write(bytes, slot);
        std::optional<Bytes> readBack = storage_->read(slot);
        if (!readBack || *readBack != bytes) throw Error(Error::Case::unavailable);
        return verified;
    });
}
