#pragma once
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

// One entry of the signed catalog, as the payload carries it.
struct ManagerCatalogProduct {
    std::string productId;
    std::string name;
    std::string version;
    std::string platform;
    std::vector<std::string> architectures;
    std::vector<std::string> formats;
    std::string minimumOSVersion;
    std::string pagePath;
    std::string visibility;

    bool operator==(const ManagerCatalogProduct&) const = default;

    // Decodes a JSON object whose keys are the field names; throws
    // platform::JSONDecodingError. Values are not judged here.
    static ManagerCatalogProduct fromJSON(const rapidjson::Value& value);
};
