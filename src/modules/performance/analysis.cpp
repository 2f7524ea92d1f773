/*
 * Turns readings of the machine into findings along two separate paths that share no state. The
 * first takes a metrics sample as JSON, holds it against fixed limits and collects one finding per
 * limit exceeded. The second reads the per-CPU files under sysfs through the host's path mapping,
 * sorts the rows, counts limited CPUs and throttle events, and wraps the result in an envelope
 * whose status says how much could be read. Readings that are missing do not fail either path:
 * they skip a check or show up as null.
 */
#include "modules/performance/analysis.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/plural.hpp"
#include "modules/metrics/live.hpp"

namespace performance {
namespace fs = std::filesystem;
using metrics::current;
using core::json;

namespace {

// Non-objects, absent keys, nulls and strings all give nullopt, so a check on a missing reading is
// skipped instead of throwing from get().
std::optional<double> number(const json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

json finding(std::string_view severity, std::string_view area, std::string evidence, std::string_view advice) {
  return json{{"severity", severity}, {"area", area}, {"evidence", std::move(evidence)}, {"recommendation", advice}};
}

json text_or_null(const std::optional<std::string>& s) { return s ? json(*s) : json(); }

constexpr std::string_view kNoCounters =
    "Thermal throttle counters are not exposed by this CPU/driver; only frequency limits are shown";

}  // namespace

json bottleneck_findings(const json& m) {
  json out = json::array();
  // The const operator[] of the JSON library requires the key to exist, so contains() has to come
  // first.
  const json* per_core = m.is_object() && m.contains("per_core") ? &m["per_core"] : nullptr;
  // A sample without its processors is read as one, never as none.
  const double cpus =
      per_core && per_core->is_array() && !per_core->empty() ? static_cast<double>(per_core->size()) : 1;
  // Stays 0 when the sample has no usable load, and as cpus is at least 1 the load check below
  // then cannot fire.
  double load1 = 0;
  if (m.is_object())
    if (auto it = m.find("load"); it != m.end() && it->is_array() && !it->empty() && it->front().is_number())
      load1 = it->front().get<double>();
  const double mem_total = number(m, "mem_total").value_or(0);
  const double mem_used = number(m, "mem_used").value_or(0);

  // The limits are strict while the text is rounded: 90.0 gives no finding, and 90.4 gives one
  // that reads "CPU at 90%".
  if (auto cpu = number(m, "cpu"); cpu && *cpu > 90)
    out.push_back(finding("warning", "CPU", fmt::format("CPU at {:.0f}%", *cpu),
                          "Check Top CPU processes; consider lowering priority (nice) of background jobs."));
  // With 8 CPUs the limit is 12, so a load of 12.00 passes and 12.50 is reported.
  if (load1 > cpus * 1.5)
    out.push_back(finding("warning", "CPU", fmt::format("Load average {:.2f} exceeds {} cores \u00d7 1.5", load1, cpus),
                          "More runnable tasks than CPUs; tasks are queuing."));
  if (auto psi = number(m, "psi_mem"); psi && *psi > 10)
    out.push_back(finding("warning", "Memory", fmt::format("Memory pressure (PSI avg10) {:.1f}%", *psi),
                          "Tasks are stalling waiting for memory. Close memory-heavy applications or add RAM/swap."));
  if (auto psi = number(m, "psi_io"); psi && *psi > 20)
    out.push_back(finding("warning", "Disk", fmt::format("I/O pressure (PSI avg10) {:.1f}%", *psi),
                          "Processes are waiting on storage. See Disk-intensive processes."));
  // Testing the total first keeps a missing mem_total, read as 0, out of the division.
  if (mem_total > 0 && mem_used / mem_total > 0.9)
    out.push_back(finding("warning", "Memory", fmt::format("RAM {:.0f}% used", mem_used / mem_total * 100),
                          "Memory nearly exhausted; the system may start swapping heavily."));
  if (m.is_object()) {
    auto total = m.find("swap_total");
    // An integer above 0, however the reader typed it.
    const bool has_swap = total != m.end() && total->is_number_integer() &&
                          (total->is_number_unsigned() ? total->get<uint64_t>() > 0 : total->get<int64_t>() > 0);
    if (has_swap) {
      // A missing swap_used counts as 0 and gives no finding. With 8 GiB of swap, 6.5 GiB used is
      // 0.81 and is reported.
      double used = number(m, "swap_used").value_or(0);
      if (used / total->get<double>() > 0.8)
        out.push_back(finding("warning", "Swap", "Swap more than 80% used",
                              "Consider closing applications or enlarging swap."));
    }
    if (auto disks = m.find("disks"); disks != m.end() && disks->is_array()) {
      for (const json& d : *disks) {
        auto util = number(d, "util");
        // Written as a negated comparison so that NaN is skipped too. An entry that is not an
        // object has no util and stops here, which the find("name") below relies on.
        if (!util || !(*util > 90)) continue;
        auto name = d.find("name");
        std::string n = name != d.end() && name->is_string() ? name->get<std::string>() : "";
        out.push_back(finding("warning", "Disk", fmt::format("{} busy {:.0f}% of the time", n, *util),
                              "Disk is saturated."));
      }
    }
  }
  // The higher limit is tested first so that one temperature gives at most one finding: 95 is
  // critical, 85 a warning, and 80 exactly gives none.
  if (auto t = number(m, "cpu_temp")) {
    if (*t > 90)
      out.push_back(finding("critical", "Thermal", fmt::format("CPU at {:.0f}\u00b0C", *t),
                            "Check cooling: vents, fans, thermal paste. Sustained heat causes throttling."));
    else if (*t > 80)
      out.push_back(finding("warning", "Thermal", fmt::format("CPU at {:.0f}\u00b0C", *t),
                            "Running hot; performance may be throttled."));
  }
  // Has to stay after every check, since an empty array is what tells that none of them fired.
  if (out.empty())
    out.push_back(finding("ok", "System", "No resource is currently saturated", "No action needed."));
  return out;
}

json bottlenecks(const core::Host& host) { return bottleneck_findings(current(host)); }

// "cpu12" gives 12, "cpucpu3" 3 and "cpu+7" 7; "cpu", "cpu4x" and a number too large for 32 bits
// all give 0.
uint32_t cpu_index_key(std::string_view cpu) {
  while (cpu.starts_with("cpu")) cpu.remove_prefix(3);
  // std::from_chars does not accept a leading plus, so one is removed here; a second one fails the
  // digit test below.
  if (cpu.starts_with('+')) cpu.remove_prefix(1);
  if (cpu.empty() || cpu.front() < '0' || cpu.front() > '9') return 0;
  uint32_t v = 0;
  // An overflow shows in ec, trailing text in end falling short of the input; both must be checked
  // to accept whole numbers alone.
  auto [end, ec] = std::from_chars(cpu.data(), cpu.data() + cpu.size(), v);
  return ec == std::errc() && end == cpu.data() + cpu.size() ? v : 0;
}

core::Envelope throttling(const core::Host& host) {
  const fs::path base = host.path("/sys/devices/system/cpu");
  struct CoreRow {
    std::string cpu;
    std::array<std::optional<std::string>, 7> files;
  };
  // The position is the link between this list, kKeys and CoreRow::files. The code below also uses
  // slots 1, 2 and 6 by number, so a reordering must change all of these together.
  static constexpr std::array<std::string_view, 7> kFiles = {
      "cpufreq/scaling_cur_freq",   "cpufreq/scaling_max_freq",
      "cpufreq/cpuinfo_max_freq",   "cpufreq/scaling_governor",
      "cpufreq/energy_performance_preference", "thermal_throttle/core_throttle_count",
      "thermal_throttle/package_throttle_count"};
  static constexpr std::array<std::string_view, 7> kKeys = {"cur_khz",  "max_khz", "hw_max_khz", "governor",
                                                            "epp",      "core_throttle", "package_throttle"};
  std::vector<CoreRow> rows;
  std::error_code ec;
  // With the error_code overloads a missing directory does not throw: the loop is skipped, rows
  // stays empty and the status becomes Unsupported.
  fs::directory_iterator it(base, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Keeps "cpu0" and "cpu12" but drops siblings such as "cpufreq" and "cpuidle". The size test
    // is needed because all_of is true for the empty rest of a bare "cpu".
    if (!name.starts_with("cpu") || name.size() == 3 ||
        !std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    CoreRow row{name, {}};
    for (size_t i = 0; i < kFiles.size(); ++i) row.files[i] = core::util::read_trimmed(it->path() / kFiles[i]);
    rows.push_back(std::move(row));
  }
  // Directory order is unspecified, and sorting by number puts cpu2 before cpu10, which sorting by
  // text would not.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CoreRow& a, const CoreRow& b) { return cpu_index_key(a.cpu) < cpu_index_key(b.cpu); });

  size_t limited = 0;
  uint64_t package = 0;
  bool any_counter = false;
  json cores = json::array();
  for (const auto& r : rows) {
    // The trimmed texts are compared, not numbers. A CPU that has neither file compares equal and
    // is not counted as limited.
    if (r.files[1] != r.files[2]) ++limited;
    if (r.files[6]) {
      any_counter = true;
      // The largest count is kept instead of a sum, so CPUs reading 3, 5 and 5 give 5, not 13.
      // Text that is no number leaves it unchanged.
      if (auto v = core::util::parse_u64(*r.files[6])) package = std::max(package, *v);
    }
    json row{{"cpu", r.cpu}};
    for (size_t i = 0; i < kKeys.size(); ++i) row[std::string(kKeys[i])] = text_or_null(r.files[i]);
    cores.push_back(std::move(row));
  }
  json findings = json::array();
  if (limited > 0)
    findings.push_back(
        fmt::format("{} a scaling_max_freq below the hardware maximum (power profile or thermal policy limit).",
                    core::util::count_of(limited, "core has", "cores have")));
  if (package > 0)
    findings.push_back(
        fmt::format("Package thermal throttling has occurred {} since boot.", core::util::count_of(package, "time")));
  // The AMD file is read when the Intel one gives nothing; without either, the mode is null.
  auto pstate = core::util::read_trimmed(base / "intel_pstate/status");
  if (!pstate) pstate = core::util::read_trimmed(base / "amd_pstate/status");
  json data{{"cores", std::move(cores)},
            {"findings", std::move(findings)},
            {"pstate", text_or_null(pstate)},
            {"no_turbo", text_or_null(core::util::read_trimmed(base / "intel_pstate/no_turbo"))}};
  // One readable package counter is enough for Available, even if its value is 0. The data goes
  // out with every status, so the frequency rows still reach the caller without counters.
  if (any_counter) return core::envelope::avail(core::envelope::Status::Available, "", std::move(data));
  return core::envelope::avail(rows.empty() ? core::envelope::Status::Unsupported : core::envelope::Status::Partial,
                               kNoCounters, std::move(data));
}

}  // namespace performance
