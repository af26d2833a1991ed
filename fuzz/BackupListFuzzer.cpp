// The backup list travels as JSON from the privileged run to the restore
// screen. Whatever reads back must write the same list again.
#include "organizer/OrganizerBackup.h"
#include "platform/JSONDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto backups = OrganizerBackup::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!(OrganizerBackup::fromJSON(OrganizerBackup::json(backups)) == backups)) __builtin_trap();
    } catch (const platform::JSONDecodingError&) {
    }
    return 0;
}
