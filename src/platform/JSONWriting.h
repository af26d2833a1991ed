#pragma once
#include <string>
#include <string_view>

namespace platform {

// Pieces of the canonical JSON forms that this application writes itself,
// byte for byte, rather than relying on a library's output.
namespace JSONWriting {

// A quoted JSON string: '"' and '\' escaped, control characters as \b, \f,
// \n, \r, \t or \u00XX, "/" unescaped, everything else as its own UTF-8 bytes.
std::string quote(std::string_view value);

}  // namespace JSONWriting
}  // namespace platform
