#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/logs/journal.hpp"
#include "modules/mod.hpp"
#include "modules/services/health.hpp"
#include "modules/services/list.hpp"

namespace services {
using core::json;

namespace {

json array_or_empty(core::AppResult<json>&& r) { return r && r->is_array() ? std::move(*r) : json::array(); }

}  // namespace

json failed_unit(const json& record, bool user) {
  std::string unit;
  json description = nullptr;
  if (record.is_object()) {
    if (auto u = record.find("unit"); u != record.end() && u->is_string()) unit = u->get<std::string>();
    if (auto d = record.find("description"); d != record.end()) description = *d;
  }
  auto show = systemctl(user, {"show", "-p", "Result", "-p", "ExecMainStatus", "-p", "InactiveEnterTimestamp", "--", unit});
  json recent = nullptr;
  // The journal query takes an empty unit as no unit at all: it would
  // answer with every warning of the machine.
  if (!unit.empty()) {
    const json reply = ::logs::query(json{{"unit", unit}, {"user", user}, {"lines", 5}, {"priority", "4"}}).value;
    if (auto d = reply.find("data"); d != reply.end() && d->is_object())
      if (auto e = d->find("entries"); e != d->end()) recent = *e;
  }
  return json{{"unit", unit},
              {"description", std::move(description)},
              {"user", user},
              {"result", show ? std::move(show->stdout) : std::string()},
              {"recent_errors", std::move(recent)}};
}

core::Envelope failed() {
  // Both lists first, then the per-unit reads, one run after another.
  const json system = array_or_empty(core::exec::run_json("systemctl", {"list-units", "--failed", "-o", "json", "--no-pager"}));
  const json user =
      array_or_empty(core::exec::run_json("systemctl", {"--user", "list-units", "--failed", "-o", "json", "--no-pager"}));
  json rows = json::array();
  for (const auto& r : system) rows.push_back(failed_unit(r, false));
  for (const auto& r : user) rows.push_back(failed_unit(r, true));
  return modules::ok(std::move(rows));
}

}  // namespace services
