#pragma once
#include <string>
#include <string_view>

namespace platform {

// One JSON string literal, quotes included, as the records' byte forms are
// written: the quotation mark, the backslash and control characters escaped
// (\b \f \n \r \t, others as \u00xx), a solidus escaped as "\/" only when
// asked, everything else as raw UTF-8.
std::string jsonQuoted(std::string_view text, bool escapeSolidus);

}  // namespace platform
