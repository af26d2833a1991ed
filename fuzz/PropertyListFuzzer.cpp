// Info.plist files are read from folders other programs write, before
// anything is signed: every byte string must give a list or the reader's
// error, and every accessor must then be safe.
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto list = platform::PropertyList::parse(std::span(data, size));
        for (const auto& key : list.keys()) {
            (void)list.contains(key);
            (void)list.string(key);
            (void)list.integer(key);
            (void)list.boolean(key);
        }
    } catch (const platform::PropertyListError&) {
    }
    return 0;
}
