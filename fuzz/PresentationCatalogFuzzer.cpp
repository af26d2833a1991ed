// The presentation catalog: any bytes give a catalog or nothing.
#include "catalog/Catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto catalog = Catalog::decode(std::span(data, size));
    if (catalog) (void)catalog->bundleGroup();
    return 0;
}
