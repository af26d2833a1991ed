#pragma once
#include <exception>
#include <string>
#include <system_error>

#include "organizer/OrganizerIssue.h"

// What the user reads of a failure that the organizer did not word itself:
// the organizer's own sentence, naming the copy, then the system's own
// detail where there is one. The text of an error of another subsystem (an
// error case's name, a parser's message) never reaches a message.
namespace OrganizerFailureText {

// `sentence`, then the failure's detail, a path and its error as the system
// or the archive library words them, where it has one:
// "Não foi possível organizar X.app. /a/b: Input/output error."
std::string withDetail(std::string sentence, const std::exception& failure);

// Runs `check` and gives what it gives. A failure that is neither one of the
// organizer's own nor a fault of the system (a tool's refusal, a file the
// digest will not read, an archive that does not read back) becomes the
// organizer's `sentence`, with the detail where there is one.
template <typename Check>
auto refusing(const std::string& sentence, Check&& check) -> decltype(check()) {
    try {
        return check();
    } catch (const OrganizerIssue&) {
        throw;
    } catch (const std::system_error&) {
        throw;
    } catch (const std::exception& failure) {
        throw OrganizerIssue(withDetail(sentence, failure));
    }
}

}  // namespace OrganizerFailureText
