/*
 * Builds the JSON record that the compliance checks share, and counts records by status so that a
 * report can state its totals.
 */
#include "features/compliance/records.hpp"

#include <nlohmann/json.hpp>

namespace compliance {

core::json check_record(std::string_view id, std::string_view check, std::string_view status, std::string detail,
                        std::string_view fix) {
  core::json r = core::json::object();
  r["id"] = std::string(id);
  r["check"] = std::string(check);
  r["status"] = std::string(status);
  r["detail"] = std::move(detail);
  r["fix"] = std::string(fix);
  return r;
}

// Compares exactly and with case, so "Pass" does not count as "pass"; input that is not an array
// counts as 0.
size_t count_status(const core::json& records, std::string_view status) {
  if (!records.is_array()) return 0;
  size_t n = 0;
  for (const auto& r : records) {
    if (!r.is_object()) continue;
    auto it = r.find("status");
    if (it != r.end() && it->is_string() && it->get_ref<const std::string&>() == status) ++n;
  }
  return n;
}

}  // namespace compliance
