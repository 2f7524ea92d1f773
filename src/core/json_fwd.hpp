#pragma once
// Headers that only pass JSON values around include this instead of the full
// library header, which costs seconds per translation unit.
#include <nlohmann/json_fwd.hpp>

namespace core {
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
}  // namespace core
