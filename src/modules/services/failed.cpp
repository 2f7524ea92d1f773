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

json failed_unit(const core::Host& host, const json& record, bool user) {
  const std::string unit = core::util::text_member(record, "unit");
  json description = core::util::member_or_null(record, "description");
  auto show = systemctl(host, user,
                        {"show", "-p", "Result", "-p", "ExecMainStatus", "-p", "InactiveEnterTimestamp", "--", unit});
  json recent = nullptr;
  // The journal query takes an empty unit as no unit at all: it would
  // answer with every warning of the machine.
  if (!unit.empty()) {
    const json reply = ::logs::query(host, json{{"unit", unit}, {"user", user}, {"lines", 5}, {"priority", "4"}}).value;
    recent = core::util::member_or_null(core::util::member_or_null(reply, "data"), "entries");
  }
  return json{{"unit", unit},
              {"description", std::move(description)},
              {"user", user},
              {"result", show && show->code == 0 ? std::move(show->out) : std::string()},
              {"recent_errors", std::move(recent)}};
}

namespace {
// Both managers' failed units, the system's first, each row made by `row`
// (record, user) once both lists are in. An unanswered manager is no
// evidence that nothing failed: the envelope says so.
template <class Row>
core::Envelope failed_listing(const core::Host& host, Row row) {
  const std::vector<std::string> args = {"list-units", "--failed", "-o", "json", "--no-pager"};
  const auto system = systemctl_listing(host, false, args);
  const auto user = systemctl_listing(host, true, args);
  json rows = json::array();
  if (system)
    for (const auto& r : *system) rows.push_back(row(r, false));
  if (user)
    for (const auto& r : *user) rows.push_back(row(r, true));
  return listing_envelope(system, user, std::move(rows));
}
}  // namespace

core::Envelope failed_units(const core::Host& host) {
  return failed_listing(host, [](const json& r, bool user) {
    return json{{"unit", core::util::text_member(r, "unit")}, {"user", user}};
  });
}

core::Envelope failed(const core::Host& host) {
  return failed_listing(host, [&](const json& r, bool user) { return failed_unit(host, r, user); });
}

}  // namespace services
