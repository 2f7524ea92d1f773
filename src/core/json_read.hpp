#pragma once
// The reading-failure texts of values read from parsed JSON (actions, their
// operation names, the software manifest): one message, no line or column.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace core::json_read {

// How a failure names a JSON value: "null", "boolean `true`", "integer `-1`",
// "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string describe(const json& v);

std::string invalid_type(const json& v, std::string_view expected);
std::string invalid_value(const json& v, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view name, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);

// "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
// "N elements in sequence", or "1 element in sequence".
std::string elements_in_sequence(std::size_t n);

// Shortest text that reads back to the same double, laid out as the JSON
// printer lays out a float (a whole value keeps ".0").
std::string f64_text(double d);

// A failure is its message; nullopt is success.
using Err = std::optional<std::string>;

Err read_text(const json& v, std::string& out);
Err read_bool(const json& v, bool& out);
Err read_text_list(const json& v, std::vector<std::string>& out);

}  // namespace core::json_read
