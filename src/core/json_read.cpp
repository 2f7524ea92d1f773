/*
 * Words the messages for JSON values that are not what a reader expected, and reads strings,
 * booleans and lists of strings out of values. The read functions return nothing on success and a
 * message otherwise, and they touch their output only on success. A mismatch message joins what
 * describe says of the value found with the kind expected. String values and unknown variant names
 * go through redact first.
 */
#include "core/json_read.hpp"

#include <charconv>
#include <cmath>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/redact.hpp"

namespace core::json_read {

std::string describe(const json& v) {
  using T = json::value_t;
  switch (v.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case T::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case T::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case T::number_float:
      return fmt::format("floating point `{}`", f64_text(v.get<double>()));
    case T::string:
      // The string as the JSON printer escapes it; the message is shown to
      // the user, a credential in the value is not.
      return "string " + core::util::redact(v.dump(-1, ' ', false, json::error_handler_t::replace));
    // Arrays and objects are named by kind alone, so their contents stay out of the message.
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type_text(std::string_view got, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", got, expected);
}
std::string invalid_value_text(std::string_view got, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", got, expected);
}
std::string invalid_type(const json& v, std::string_view expected) { return invalid_type_text(describe(v), expected); }
std::string invalid_value(const json& v, std::string_view expected) {
  return invalid_value_text(describe(v), expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
// syntax_problem in json.cpp recognises a repeated key by the words "duplicate field"; change both
// together.
std::string duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}
std::string unknown_variant(std::string_view name, std::string_view expected) {
  return fmt::format("unknown variant `{}`, expected {}", core::util::redact(name), expected);
}
std::string invalid_length(std::size_t count, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", count, expected);
}

std::string one_of(std::span<const std::string_view> names) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Separates from the second name on: a and b give "one of `a`, `b`".
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

std::string elements_in_sequence(std::size_t n) {
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}

std::string f64_text(double d) {
  // The shortest round-trip digits, laid out as the JSON value printer lays
  // out a float: plain notation while the decimal point falls within 15 digits
  // of the first digit (or 4 zeros before it), a whole value keeping ".0";
  // exponent notation beyond.
  if (!std::isfinite(d)) {
    // Infinities and NaN have no digits or exponent to lay out, so they leave here as to_chars
    // spells them, such as "inf".
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, ec == std::errc() ? end : buf);
  }
  char buf[64];
  // Without a precision to_chars gives the shortest digits that read back as the same value, here
  // always with an exponent: 1234.5 becomes "1.2345e+03". The code below takes that apart into the
  // digits 12345 and the exponent 3.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp10 = 0;
  // from_chars accepts a minus sign but no plus, so a "+" after the "e" is stepped over.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp10);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // place of the decimal point after the first digit
  constexpr int kMinExp = -4, kMaxExp = 15;
  // Whole values: 1500 has the digits 15, so k is 2 and n is 4; two zeros and ".0" are added for
  // "1500.0". Zero has k and n both 1 and gives "0.0".
  if (k <= n && n <= kMaxExp) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= kMaxExp) {
    // The point falls inside the digits: 12345 with n = 4 is split into "1234.5".
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (kMinExp < n && n <= 0) {
    // Values below 1: 0.00012 has the digits 12 and n = -3, so three zeros follow the point.
    // 0.00001 has n = -4 and takes the exponent form, "1e-05".
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits.front();
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    const int e = n - 1;
    out += e < 0 ? "e-" : "e+";
    const int mag = e < 0 ? -e : e;
    // The exponent has at least two digits, as in "1e-05"; 1.5e20 gives "1.5e+20".
    if (mag < 10) out += '0';
    out += std::to_string(mag);
  }
  return out;
}

Err read_text(const json& v, std::string& out) {
  // The type is tested first because get_ref throws on a value of another type.
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get_ref<const std::string&>();
  return std::nullopt;
}

Err read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

Err read_text_list(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  // Collected aside and moved over at the end, so a bad element halfway leaves `out` as it was.
  // The message describes that element, not the list: ["a", 1] gives "invalid type: integer `1`,
  // expected a string".
  std::vector<std::string> items;
  items.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return invalid_type(e, "a string");
    items.push_back(e.get_ref<const std::string&>());
  }
  out = std::move(items);
  return std::nullopt;
}

}  // namespace core::json_read
