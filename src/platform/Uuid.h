#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A fresh random (version 4) UUID in the canonical text form: 36 characters,
// upper-case hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens.
std::string randomUUID();

// The canonical upper-case form of a UUID text written in either case, or
// nothing when the text is not a UUID of that form.
std::optional<std::string> canonicalUUID(std::string_view text);

}  // namespace platform
