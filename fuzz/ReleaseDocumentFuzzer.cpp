// The manager's public release description from the web site: decoded, then
// judged against a few running versions.
#include "platform/JSONDecoding.h"
#include "updates/ManagerPublicRelease.h"
#include "updates/PluginUpdateError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto release = ManagerPublicRelease::decode(std::span(data, size));
        for (const char* installed : {"1.0.0", "2.1", "9999.9999.9999.9999"}) {
            try {
                auto outcome = release.result(installed, "40", "13.4.1", "x86_64");
                if (outcome.message.empty()) __builtin_trap();
            } catch (const PluginUpdateError&) {
            }
        }
    } catch (const platform::JSONDecodingError&) {
    }
    return 0;
}
