/*
 * Copies three members of a JSON object into a checkpoint; a throw from any helper abandons the
 * local value, so no half-filled checkpoint is returned.
 */
#include "catalog/ManagerCatalogCheckpoint.h"

#include <nlohmann/json.hpp>

#include "platform/JSONDecoding.h"

ManagerCatalogCheckpoint ManagerCatalogCheckpoint::fromJSON(const nlohmann::json& value) {
    using namespace platform::JSONDecoding;
    object(value, "checkpoint");
    ManagerCatalogCheckpoint checkpoint;
    checkpoint.environment = stringMember(value, "environment");
    checkpoint.revision = int64Member(value, "revision");
    checkpoint.payloadSHA256 = stringMember(value, "payloadSHA256");
    return checkpoint;
}
