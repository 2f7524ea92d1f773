#pragma once
// Reading another module's or program's JSON, whose shape is not ours to
// trust: a member that is missing, or a value that is no object, reads as
// null rather than throwing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"

namespace core::util {

// The member `key` of an object; a shared null for anything else.
const json& member_or_null(const json& v, std::string_view key);
// The member `key` when it is a text; the empty text otherwise.
std::string text_member(const json& v, std::string_view key);
// A JSON whole number of 0 or more; nothing for any other value.
std::optional<uint64_t> whole_number(const json& v);

}  // namespace core::util
