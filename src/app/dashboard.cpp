/*
 * Builds the default-style layout entry for one dashboard widget: "cpu" and "network" are wide,
 * other names normal.
 */
#include "app/dashboard.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace app {
core::json dashboard_entry(std::string_view name, size_t order) {
  const bool wide = name == "cpu" || name == "network";
  return core::json{{"id", std::string(name)}, {"visible", true}, {"order", order}, {"size", wide ? "wide" : "normal"}};
}
}  // namespace app
