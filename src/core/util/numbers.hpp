#pragma once
// Numbers in the forms the kernel and tools write them, and rounding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::util {

// Decimal digits with an optional leading "+"; nothing for a sign, any other
// character, an empty text or a value past 2^64 - 1.
std::optional<uint64_t> parse_u64(std::string_view text);
// A decimal real: optional sign, digits with an optional fraction and
// exponent (".5" and "5." included), or inf/nan words. No white space.
std::optional<double> parse_real(std::string_view text);
// parse_real, finite values only.
std::optional<double> parse_finite(std::string_view text);

// The shortest digits that read back as x, never in exponent form: 2.0
// gives "2", 1.25 "1.25"; "nan", "inf" and "-inf" for the others.
std::string shortest_decimal(double x);

// x rounded to `decimals` places, halves away from zero.
double round_to(double x, int decimals);

// a - b, or 0 when the counter went backwards.
constexpr uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

}  // namespace core::util
