#pragma once
// Values as gsettings and gdbus print them (GVariant text form), read back
// into plain values so that no reply carries the notation itself.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace core::util {

// 'text' and "text" (escapes undone) as text; true/false as booleans; numbers
// with or without a type word ("uint32 30", "int64 -1", "2.5") as numbers;
// arrays and tuples ("['a', 'b']", "@as []", "(1, 2)") as arrays of those.
// What is none of these (a variant, a dictionary, a stray word) comes back as
// the trimmed text.
nlohmann::json gvariant_value(std::string_view text);

}  // namespace core::util
