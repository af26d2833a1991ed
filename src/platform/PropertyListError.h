#pragma once
#include <stdexcept>

namespace platform {

// The bytes are not a property list in any format this platform reads (XML
// or binary), its top level is not a dictionary, or its shape is beyond what
// the reader accepts (too deep, too many objects once references are
// followed).
struct PropertyListError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace platform
