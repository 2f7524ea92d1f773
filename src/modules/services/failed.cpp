#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/json_members.hpp"
#include "modules/logs/journal.hpp"
#include "modules/mod.hpp"
#include "modules/services/health.hpp"
#include "modules/services/list.hpp"

namespace services {
using core::json;

json failed_unit(const json& record, bool user) {
  const std::string unit = core::util::text_member(record, "unit");
  json description = core::util::member_or_null(record, "description");
  auto show = systemctl(user, {"show", "-p", "Result", "-p", "ExecMainStatus", "-p", "InactiveEnterTimestamp", "--", unit});
  json recent = nullptr;
  // The journal query takes an empty unit as no unit at all: it would
  // answer with every warning of the machine.
  if (!unit.empty()) {
    const json reply = ::logs::query(json{{"unit", unit}, {"user", user}, {"lines", 5}, {"priority", "4"}}).value;
    recent = core::util::member_or_null(core::util::member_or_null(reply, "data"), "entries");
  }
  return json{{"unit", unit},
              {"description", std::move(description)},
              {"user", user},
              {"result", show && show->code == 0 ? std::move(show->out) : std::string()},
              {"recent_errors", std::move(recent)}};
}

namespace {
const std::vector<std::string> kFailedList = {"list-units", "--failed", "-o", "json", "--no-pager"};
}  // namespace

core::Envelope failed_units() {
  const auto system = systemctl_listing(false, kFailedList);
  const auto user = systemctl_listing(true, kFailedList);
  json rows = json::array();
  auto add = [&rows](const core::AppResult<json>& list, bool for_user) {
    if (list)
      for (const auto& r : *list) rows.push_back({{"unit", core::util::text_member(r, "unit")}, {"user", for_user}});
  };
  add(system, false);
  add(user, true);
  return listing_envelope(system, user, std::move(rows));
}

core::Envelope failed() {
  // Both lists first, then the per-unit reads, one run after another.
  const auto system = systemctl_listing(false, kFailedList);
  const auto user = systemctl_listing(true, kFailedList);
  json rows = json::array();
  if (system)
    for (const auto& r : *system) rows.push_back(failed_unit(r, false));
  if (user)
    for (const auto& r : *user) rows.push_back(failed_unit(r, true));
  // An unanswered manager is no evidence that nothing failed.
  return listing_envelope(system, user, std::move(rows));
}

}  // namespace services
