// The organization plan travels as JSON from the preview to the organize
// screen, and its token binds what the user confirmed. Whatever reads back
// must write the same plan again.
#include "organizer/OrganizationPlan.h"
#include "platform/JSONDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto plan = OrganizationPlan::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)plan.actionable();
        (void)plan.token();
        if (!(OrganizationPlan::fromJSON(plan.json()) == plan)) __builtin_trap();
    } catch (const platform::JSONDecodingError&) {
    }
    return 0;
}
