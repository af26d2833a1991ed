#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The canonical byte form of JSON that is stored, hashed or compared byte for
// byte: one line without white space, the members of every object in
// ascending key order (below), strings with "/" left unescaped, integers in
// plain decimal. A file is only accepted when it equals this form of its own
// decoded content, so two different byte strings can never mean the same
// configuration.
namespace ManagerCanonicalJSON {

// Key order: runs of decimal digits compare by numeric value, letters compare
// without regard to case, and keys that are still equal then compare by
// their exact bytes, so the order is total ("a2" < "a10", "B" == "b" until the
// final tie-break, where "B" < "b").
int compareKeys(std::string_view left, std::string_view right);
inline bool keyLess(std::string_view left, std::string_view right) { return compareKeys(left, right) < 0; }

// Writes a value in canonical form. Floating-point numbers have no
// canonical form and are refused with std::invalid_argument.
std::string write(const nlohmann::json& value);

}  // namespace ManagerCanonicalJSON
