#pragma once
// A monitor's mode, scale and orientation changed through Mutter.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace actions::native {

// Applies the change temporarily and reads the mode back after `settle`.
core::AppResult<core::json> apply_display(const core::Host& host, const std::string& connector,
                                          const std::string& mode_id, double scale, uint32_t transform,
                                          std::chrono::milliseconds settle = std::chrono::milliseconds(800));

}  // namespace actions::native
