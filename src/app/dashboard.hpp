#pragma once
#include <cstddef>
#include <string_view>

#include "core/json_fwd.hpp"

namespace app {
// One widget entry of the dashboard layout: {id, order, size, visible}.
core::json dashboard_entry(std::string_view name, size_t order);
}  // namespace app
