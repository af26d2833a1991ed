// Texts from servers and tools are translated through the templates of the
// real English table: any text must come back, in bounded time.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/ManagerLanguage.h"
#include "platform/StringsFile.h"

namespace {

const ManagerLanguage::Translations& table() {
    static const ManagerLanguage::Translations translations = [] {
        std::ifstream in(ORVANTA_SOURCE_DIR "/resources/en.lproj/Localizable.strings", std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto entries = platform::StringsFile::parse(bytes);
        if (!entries) std::abort();
        return ManagerLanguage::Translations(*entries);
    }();
    return translations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ManagerLanguage::text(text, ManagerLanguage::english, table());
    return 0;
}
