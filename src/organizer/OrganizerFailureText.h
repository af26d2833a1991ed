#pragma once
#include <exception>
#include <string>

// What the user reads of a failure that the organizer did not word itself:
// the organizer's own sentence, naming the copy, then the system's own
// detail where there is one. The text of an error of another subsystem (an
// error case's name, a parser's message) never reaches a message.
namespace OrganizerFailureText {

// `sentence`, then the failure's detail, a path and its error as the system
// or the archive library words them, where it has one:
// "Não foi possível organizar X.app. /a/b: Input/output error."
std::string withDetail(std::string sentence, const std::exception& failure);

}  // namespace OrganizerFailureText
