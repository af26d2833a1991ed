// The English table is a bundle resource; a damaged one must give nothing,
// never a crash, and what it gives must make a usable translation table.
#include "app/ManagerLanguage.h"
#include "platform/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = platform::StringsFile::parse(std::span(data, size));
    if (!entries) return 0;
    ManagerLanguage::Translations table(*entries);
    for (const auto& [key, value] : *entries) (void)table.translate(key);
    return 0;
}
