#pragma once
// The wire vocabulary of the action model: the reading-failure texts shared by
// every reader of action values (actions, operation names, the software
// manifest) and the compact JSON text writer's primitives.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace actions::wire {

// How a reading failure names a JSON value: "null", "boolean `true`",
// "integer `-1`", "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string describe(const core::json& v);

std::string invalid_type(const core::json& v, std::string_view expected);
std::string invalid_value(const core::json& v, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view name, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);

// "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
std::string one_of(std::span<const std::string> names);
// "N elements in sequence", or "1 element in sequence".
std::string elements_in_sequence(std::size_t n);

// A failure is its message; nullopt is success.
using Err = std::optional<std::string>;

Err read_text(const core::json& v, std::string& out);
Err read_bool(const core::json& v, bool& out);
Err read_text_list(const core::json& v, std::vector<std::string>& out);

// Compact text: a JSON string with only '"', '\\' and control characters
// escaped; everything else, non-ASCII included, as it is.
void append_string(std::string& out, std::string_view s);
// A compact JSON array of strings.
void append_string_list(std::string& out, const std::vector<std::string>& items);
// Shortest text that reads back to the same double; whole values keep ".0";
// not finite gives "null".
void append_f64(std::string& out, double d);
std::string f64_text(double d);

}  // namespace actions::wire
