/*
 * Quotes strings through jsonQuoted, leaving the solidus as it is.
 */
#include "platform/JSONWriting.h"

#include "platform/JSONText.h"

namespace platform::JSONWriting {

std::string quote(std::string_view value) { return jsonQuoted(value, false); }

}  // namespace platform::JSONWriting
