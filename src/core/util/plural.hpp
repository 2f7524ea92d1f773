#pragma once
// A count with its noun in the singular or the plural: "1 item", "3 items".
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace core::util {

// `many` where adding "s" does not make the plural ("entry", "entries").
inline std::string count_of(uint64_t n, std::string_view one, std::string_view many = {}) {
  if (n == 1) return fmt::format("1 {}", one);
  return many.empty() ? fmt::format("{} {}s", n, one) : fmt::format("{} {}", n, many);
}

}  // namespace core::util
