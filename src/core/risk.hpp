#pragma once
// How much harm an operation can do, from low to critical: the planner rates
// actions with it and the readers show the protection of units and modules.
#include <cstdint>
#include <string_view>

namespace core {

enum class Risk : std::uint8_t { Low, Medium, High, Critical };  // ordered

// "low", "medium", "high", "critical".
std::string_view risk_name(Risk r);

}  // namespace core
