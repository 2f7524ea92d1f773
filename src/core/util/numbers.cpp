#include "core/util/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace core::util {

std::optional<uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_real(std::string_view text) {
  // from_chars takes no "+" of its own; a second sign after it stays refused.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  // Out of range is a number all the same: infinite, or as near 0 as it gets.
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  // "nan(chars)" is the C library's form, not a number text of the kernel's.
  if (std::isnan(v) && text.find('(') != std::string_view::npos) return std::nullopt;
  return v;
}

std::optional<double> parse_finite(std::string_view text) {
  auto v = parse_real(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string shortest_decimal(double x) {
  // Plain notation of the largest double needs 309 digits.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

double round_to(double x, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return std::round(x * scale) / scale;
}

}  // namespace core::util
