/*
 * Looks the requested kind up in a fixed list by exact comparison, so other case, stray spaces and
 * the empty string are all refused.
 */
#include "modules/logs/diagnostic.hpp"

#include <algorithm>
#include <array>

namespace logs {

namespace {
constexpr std::array<std::string_view, 7> kKinds = {"cpu", "memory", "storage", "network", "hardware", "packages", "full"};
}

core::AppResult<void> check_diagnostic_kind(std::string_view kind) {
  if (std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end()) return {};
  return core::AppError::make(core::ErrorCode::InvalidInput, "Unknown diagnostic");
}

}  // namespace logs
