#include "modules/services/health.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/numbers.hpp"
#include "modules/mod.hpp"
#include "modules/services/list.hpp"
#include "modules/system/overview.hpp"

namespace services {
using core::json;

namespace {

constexpr size_t kTop = 25;
constexpr uint64_t kMemoryLimit = 500'000'000;
constexpr double kCpuLimit = 5.0;

json array_or_empty(core::AppResult<json>&& r) { return r && r->is_array() ? std::move(*r) : json::array(); }

const json* member_of(const json& row, const char* key) {
  if (!row.is_object()) return nullptr;
  auto it = row.find(key);
  return it != row.end() ? &*it : nullptr;
}

// "memory" when it is a whole number of 0 or more.
std::optional<uint64_t> memory_of(const json& row) {
  const json* m = member_of(row, "memory");
  if (!m) return std::nullopt;
  if (m->is_number_unsigned()) return m->get<uint64_t>();
  if (m->is_number_integer() && m->get<int64_t>() >= 0) return static_cast<uint64_t>(m->get<int64_t>());
  return std::nullopt;
}

double cpu_usec_of(const json& row) {
  const json* c = member_of(row, "cpu_usec");
  return c && c->is_number() ? c->get<double>() : 0.0;
}

}  // namespace

json timer_rows(const json& system, const json& user) {
  json rows = json::array();
  for (auto [half, is_user] : {std::pair{&system, false}, std::pair{&user, true}}) {
    if (!half->is_array()) continue;
    for (json t : *half) {
      // systemctl writes objects only; anything else cannot carry "user".
      if (!t.is_object()) continue;
      t["user"] = is_user;
      rows.push_back(std::move(t));
    }
  }
  return rows;
}

core::Envelope timers() {
  json system = array_or_empty(core::exec::run_json("systemctl", {"list-timers", "--all", "-o", "json", "--no-pager"}));
  json user = array_or_empty(
      core::exec::run_json("systemctl", {"--user", "list-timers", "--all", "-o", "json", "--no-pager"}));
  return modules::ok(timer_rows(system, user));
}

bool has_memory(const json& row) {
  auto m = memory_of(row);
  return m && *m > 0;
}

bool is_heavy(const json& row) {
  if (auto m = memory_of(row); m && *m > kMemoryLimit) return true;
  const json* cpu = member_of(row, "avg_cpu_pct_since_boot");
  return cpu && cpu->is_number() && cpu->get<double>() > kCpuLimit;
}

json heavy_report(const json& rows, double uptime_secs) {
  const double u = std::max(uptime_secs, 1.0);
  std::vector<json> ranked;
  if (rows.is_array())
    for (const auto& row : rows) {
      if (!has_memory(row)) continue;
      json r = row;
      const double p = cpu_usec_of(row) / 1'000'000.0 / u * 100.0;
      const double rounded = core::util::round_to(p, 2);
      r["avg_cpu_pct_since_boot"] = std::isfinite(rounded) ? json(rounded) : json(nullptr);
      ranked.push_back(std::move(r));
    }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const json& a, const json& b) { return *memory_of(a) > *memory_of(b); });
  json top = json::array(), excessive = json::array();
  for (const auto& r : ranked) {
    if (is_heavy(r)) excessive.push_back(r);
    if (top.size() < kTop) top.push_back(r);
  }
  return json{{"top", std::move(top)},
              {"excessive", std::move(excessive)},
              {"threshold", "> 500 MB memory or > 5% average CPU since boot"}};
}

core::Envelope heavy() {
  auto listed = list(false).value;
  auto data = listed.find("data");
  json rows = data != listed.end() && data->is_array() ? std::move(*data) : json::array();
  return modules::ok(heavy_report(rows, modules::system::uptime_secs()));
}

}  // namespace services
