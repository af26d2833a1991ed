#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/ManagerCatalogCheckpoint.h"
#include "catalog/ManagerCatalogStorageError.h"
#include "catalog/ManagerCatalogTransactionGate.h"
#include "catalog/ManagerCatalogVerifier.h"
#include "catalog/ManagerSecureStateStore.h"
#include "catalog/VerifiedManagerCatalog.h"

// Keeps the last accepted signed catalog of this machine in one secure state
// slot. Every read re-verifies the stored token and requires the stored
// bytes in their canonical form; every new token is verified against the
// stored checkpoint before it replaces the record, and the write is read
// back. All of it runs inside the transaction gate.
//
// Besides ManagerCatalogStorageError, the errors of the secure state store,
// of the verifier, of the JSON decoder and of the gate pass through.
class ManagerCatalogProtectedStore {
public:
    struct Record {
        std::int64_t schema = 1;
        std::string token;
        std::int64_t acceptedAt = 0;
        ManagerCatalogCheckpoint checkpoint;
        bool operator==(const Record&) const = default;
    };

    static constexpr char slot[] = "catalog.snapshot.v1";
    static constexpr std::size_t maximumRecordBytes = ManagerCatalogVerifier::maximumTokenBytes + 4096;

    // "prod." or "dev." + SHA-256 of "catalog-state-v1|<environment>|<service
    // origin>"; throws `unavailable` for any other environment.
    static std::string storageNamespace(const std::string& environment);

    // The stored bytes: sorted keys at every level, slashes unescaped, no
    // white space.
    static std::vector<std::uint8_t> encode(const Record& record);

    ManagerCatalogProtectedStore(std::shared_ptr<ManagerSecureStateStore> storage,
                                 std::shared_ptr<ManagerCatalogTransactionGate> gate, ManagerCatalogVerifier verifier);

    // The stored verified catalog, or nothing when the slot is empty.
    std::optional<VerifiedManagerCatalog> restore(std::int64_t now);
    // Verifies `token` against the stored checkpoint, stores it and reads it
    // back; returns the newly stored verified catalog.
    VerifiedManagerCatalog accept(std::string_view token, std::int64_t now);

private:
    // The stored record and its verified catalog; only inside the gate.
    std::optional<std::pair<Record, VerifiedManagerCatalog>> record(std::int64_t now);

    std::shared_ptr<ManagerSecureStateStore> storage_;
    std::shared_ptr<ManagerCatalogTransactionGate> gate_;
    ManagerCatalogVerifier verifier_;
};
