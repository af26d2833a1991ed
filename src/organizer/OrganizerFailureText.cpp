#include "organizer/OrganizerFailureText.h"

#include <system_error>

#include "platform/Archive.h"

namespace OrganizerFailureText {
namespace {

std::string detail(const std::exception& failure) {
    // The program gives each error of the system, and each of the archive
    // library, the path it worked on as its own text: "<path>: <error>".
    if (dynamic_cast<const std::system_error*>(&failure) || dynamic_cast<const platform::ArchiveError*>(&failure))
        return failure.what();
    return {};
}

}  // namespace

std::string withDetail(std::string sentence, const std::exception& failure) {
    const std::string shown = detail(failure);
    if (!shown.empty()) sentence += " " + shown + (shown.ends_with('.') ? "" : ".");
    return sentence;
}

}  // namespace OrganizerFailureText
