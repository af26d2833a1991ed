#include "catalog/ManagerCatalogProduct.h"

#include <nlohmann/json.hpp>

#include "platform/JSONDecoding.h"

ManagerCatalogProduct ManagerCatalogProduct::fromJSON(const nlohmann::json& value) {
    using namespace platform::JSONDecoding;
    object(value, "product");
    ManagerCatalogProduct product;
    product.productId = stringMember(value, "productId");
    product.name = stringMember(value, "name");
    product.version = stringMember(value, "version");
    product.platform = stringMember(value, "platform");
    product.architectures = stringArrayMember(value, "architectures");
    product.formats = stringArrayMember(value, "formats");
    product.minimumOSVersion = stringMember(value, "minimumOSVersion");
    product.pagePath = stringMember(value, "pagePath");
    product.visibility = stringMember(value, "visibility");
    return product;
}
