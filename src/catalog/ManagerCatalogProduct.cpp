/*
 * Fills a product from the strings and string lists of one JSON object, refusing a value of
 * another type before reading members.
 */
#include "catalog/ManagerCatalogProduct.h"

#include "platform/JSONReading.h"

ManagerCatalogProduct ManagerCatalogProduct::fromJSON(const platform::JSONReading::Value& value) {
    using namespace platform::JSONReading;
    if (!value.IsObject()) throw platform::JSONDecodingError("product: expected an object");
    ManagerCatalogProduct product;
    product.productId = stringMember(value, "productId");
    product.name = stringMember(value, "name");
    product.version = stringMember(value, "version");
    product.platform = stringMember(value, "platform");
    // Both lists must keep their carried order: the verifier rebuilds the text from them, and
    // swapped entries would fail its byte comparison.
    product.architectures = stringArrayMember(value, "architectures");
    product.formats = stringArrayMember(value, "formats");
    product.minimumOSVersion = stringMember(value, "minimumOSVersion");
    product.pagePath = stringMember(value, "pagePath");
    product.visibility = stringMember(value, "visibility");
    return product;
}
