/*
 * Lists the timers of both managers and ranks the system services by memory, with their average
 * CPU since boot. timers() asks each manager once and lets listing_envelope judge the two answers.
 * heavy() passes the rows of list() and the uptime to heavy_report, whose steps depend on their
 * order: rows without memory go first because the sort reads that number unchecked, and the
 * average is stored before is_heavy looks for it.
 */
#include "modules/services/health.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/util/json_members.hpp"
#include "core/util/numbers.hpp"
#include "modules/mod.hpp"
#include "modules/services/list.hpp"
#include "modules/system/overview.hpp"

namespace services {
using core::json;

namespace {

constexpr size_t kTop = 25;
// In bytes, and compared with ">", so exactly 500,000,000 is not heavy. The "threshold" text in
// heavy_report repeats both limits and has to change with them.
constexpr uint64_t kMemoryLimit = 500'000'000;
constexpr double kCpuLimit = 5.0;

using core::util::member_or_null;

// "memory" when it is a whole number of 0 or more.
std::optional<uint64_t> memory_of(const json& row) { return core::util::whole_number(member_or_null(row, "memory")); }

double cpu_usec_of(const json& row) {
  const json& c = member_or_null(row, "cpu_usec");
  return c.is_number() ? c.get<double>() : 0.0;
}

}  // namespace

json timer_rows(const json& system, const json& user) {
  json rows = json::array();
  for (auto [half, is_user] : {std::pair{&system, false}, std::pair{&user, true}}) {
    // timers() passes null for a manager that did not answer; it adds no rows.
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

core::Envelope timers(const core::Host& host) {
  const auto system = systemctl_listing(host, false, {"list-timers", "--all", "-o", "json", "--no-pager"});
  const auto user = systemctl_listing(host, true, {"list-timers", "--all", "-o", "json", "--no-pager"});
  return listing_envelope(system, user, timer_rows(system ? *system : json(), user ? *user : json()));
}

bool has_memory(const json& row) {
  auto m = memory_of(row);
  return m && *m > 0;
}

bool is_heavy(const json& row) {
  if (auto m = memory_of(row); m && *m > kMemoryLimit) return true;
  const json& cpu = member_or_null(row, "avg_cpu_pct_since_boot");
  return cpu.is_number() && cpu.get<double>() > kCpuLimit;
}

json heavy_report(const json& rows, double uptime_secs) {
  // Keeps the division below from meeting zero.
  const double u = std::max(uptime_secs, 1.0);
  std::vector<json> ranked;
  if (rows.is_array())
    for (const auto& row : rows) {
      if (!has_memory(row)) continue;
      json r = row;
      // Microseconds to seconds, then a share of the uptime: 3,600,000,000 over 36,000 s is 3,600
      // / 36,000 * 100 = 10 %. Time on several cores adds up, so it can pass 100.
      const double p = cpu_usec_of(row) / 1'000'000.0 / u * 100.0;
      const double rounded = core::util::round_to(p, 2);
      r["avg_cpu_pct_since_boot"] = std::isfinite(rounded) ? json(rounded) : json(nullptr);
      ranked.push_back(std::move(r));
    }
  // Stable, so services with equal memory keep the order they came in.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const json& a, const json& b) { return *memory_of(a) > *memory_of(b); });
  json top = json::array(), excessive = json::array();
  for (const auto& r : ranked) {
    if (is_heavy(r)) excessive.push_back(r);
    // Only "top" is cut at kTop; "excessive" takes every heavy row, and a row can be in both.
    if (top.size() < kTop) top.push_back(r);
  }
  return json{{"top", std::move(top)},
              {"excessive", std::move(excessive)},
              {"threshold", "> 500 MB memory or > 5% average CPU since boot"}};
}

core::Envelope heavy(const core::Host& host) {
  auto listed = list(host, false).value;
  // Without the list there is nothing to rank: its reason stands.
  const json& availability = core::util::member_or_null(listed, "_availability");
  if (core::util::text_member(availability, "status") != "available")
    return modules::avail(core::envelope::parse_status(core::util::text_member(availability, "status")),
                          core::util::text_member(availability, "reason"), nullptr);
  auto data = listed.find("data");
  json rows = data != listed.end() && data->is_array() ? std::move(*data) : json::array();
  return modules::ok(heavy_report(rows, modules::system::uptime_secs(host)));
}

}  // namespace services
