/*
 * Turns device changes, due times and metric readings into automation runs. A pass loads the
 * rules, takes a snapshot of the machine, swaps it with the previous one to get event names, then
 * tests the trigger of each enabled rule. A rule that fires is held for approval, recorded as
 * skipped, or started as a background task. The previous snapshot sits in a slot shared by the
 * passes that bring none of their own, so an event is the difference between two successive looks.
 * Rules skipped because no window was there are claimed and started later by an interactive turn,
 * before that turn's own pass.
 */
#include "actions/automation/engine.hpp"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/tasks.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "actions/automation/runner.hpp"
#include "modules/automation/view.hpp"
#include "modules/backup/status.hpp"
#include "modules/metrics/live.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/storage/usage.hpp"
#include "modules/power/battery.hpp"
#include "modules/services/health.hpp"
#include "modules/updates/counts.hpp"

namespace automation {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr const char* kLog = "zorq::automation";

// The names in a folder, sorted; none when it cannot be listed.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (struct dirent* de = ::readdir(d)) {
    std::string_view n = de->d_name;
    if (n != "." && n != "..") out.emplace_back(n);
  }
  ::closedir(d);
  // readdir gives no fixed order. Callers that stop at the first match, such as the mains supply
  // search, pick the same entry each time because of this sort.
  std::sort(out.begin(), out.end());
  return out;
}

bool present(const fs::path& p) {
  // The error_code form does not throw: a path that cannot be examined counts as absent.
  std::error_code ec;
  return fs::exists(p, ec);
}

// A value that is no object, a missing key and a member that is not text all give an empty string,
// so callers can compare the result without type checks.
std::string text_of(const json& obj, const char* key) {
  if (obj.is_object())
    if (auto it = obj.find(key); it != obj.end() && it->is_string()) return it->get<std::string>();
  return {};
}

using modules::member;

// Nothing, rather than 0, for a missing or non-numeric member: a reading that failed must stay
// apart from a real zero, which could satisfy a "<" condition.
std::optional<double> number_at(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// Whole minutes between two instants, or nothing when `last_run` does not read.
std::optional<int64_t> minutes_since(const std::optional<std::string>& last_run, std::time_t now) {
  if (!last_run) return std::nullopt;
  auto t = core::util::parse_rfc3339(*last_run);
  if (!t) return std::nullopt;
  // The division truncates, so 14 min 59 s counts as 14. A last run more than a minute in the
  // future gives a negative number, which is below every check interval.
  return (static_cast<int64_t>(now) - static_cast<int64_t>(*t)) / 60;
}

// The least number of minutes between a condition rule's last run and its next check. A missing or
// fractional value (7.5) gives 15; 0 and negative values are raised to 1.
int64_t check_minutes(const json& trigger) {
  int64_t m = 15;
  if (const json* v = member(trigger, "check_minutes")) {
    if (v->is_number_integer()) {
      if (v->is_number_unsigned()) {
        auto u = v->get<uint64_t>();
        // A larger unsigned number would not fit the signed type, so the default of 15 stays.
        if (u <= static_cast<uint64_t>(INT64_MAX)) m = static_cast<int64_t>(u);
      } else {
        m = v->get<int64_t>();
      }
    }
  }
  return std::max<int64_t>(m, 1);
}

json envelope_value(core::Envelope e) { return std::move(e.value); }

// The stored mark keeps later passes quiet: tick_with passes over a rule with pending_since, so
// the request is not notified again at every pass. The rule is looked up by id because the pass
// holds its own copy, not the stored entry.
void approval_hold(const core::Host& host, const Automation& rule) {
  const std::string now = core::util::now_iso();
  (void)update([&](std::vector<Automation>& list) -> core::AppResult<void> {
    for (auto& a : list)
      if (a.id == rule.id) {
        a.pending_since = now;
        break;
      }
    return {};
  });
  notifications::notify(host, "automation", "warning", fmt::format("Approval needed: {}", rule.name),
                        "Open Automation to approve or reject this run", "automation");
}

}  // namespace

// ---- snapshot ----

std::optional<std::string> usb_device_ids(const fs::path& entry) {
  const std::string name = entry.filename().string();
  // Names such as "usb1" are root hubs, and interface entries such as "1-2:1.0" have no idVendor;
  // neither is a device someone plugged in. The port name is part of the result ("1-2:1234:abcd"),
  // so two identical devices stay distinct in the set.
  if (name.starts_with("usb") || !present(entry / "idVendor")) return std::nullopt;
  return fmt::format("{}:{}:{}", name, core::util::read_trimmed(entry / "idVendor").value_or(""),
                     core::util::read_trimmed(entry / "idProduct").value_or(""));
}

namespace {
// failed_units of a snapshot taken without asking systemd: no rule listened
// for "service_failed", so the count was not worth a systemctl run.
constexpr uint64_t kUncounted = UINT64_MAX;

DeviceSnapshot snapshot_of(const core::Host& host, bool count_failed);

// Decides whether a pass pays for a systemctl run. Disabled rules do not count, and one match is
// enough.
bool listens_for_failures(const std::vector<Automation>& rules) {
  for (const Automation& rule : rules) {
    if (!rule.enabled) continue;
    const json* type = member(*rule.trigger, "type");
    const json* ev = member(*rule.trigger, "event");
    if (type && *type == "event" && ev && *ev == "service_failed") return true;
  }
  return false;
}
}  // namespace

DeviceSnapshot take_snapshot(const core::Host& host) { return snapshot_of(host, true); }

namespace {
DeviceSnapshot snapshot_of(const core::Host& host, bool count_failed) {
  DeviceSnapshot s;
  const fs::path usb = host.path("/sys/bus/usb/devices");
  for (const auto& name : entries(usb))
    if (auto id = usb_device_ids(usb / name)) s.usb.insert(std::move(*id));

  const fs::path net = host.path("/sys/class/net");
  for (const auto& name : entries(net)) {
    // Interfaces without a "device" entry are virtual, such as bridges and tunnels. Counting them
    // or the loopback could report the network as up with every real link down.
    if (name == "lo" || !present(net / name / "device")) continue;
    if (core::util::read_trimmed(net / name / "operstate").value_or("") == "up") {
      s.net_up = true;
      break;
    }
  }

  const fs::path supplies = host.path("/sys/class/power_supply");
  for (const auto& name : entries(supplies)) {
    if (core::util::read_trimmed(supplies / name / "type").value_or("") != "Mains") continue;
    // Only the first supply of type "Mains" is looked at. Without a readable "online" file
    // ac_online is not set here, and device_events then reports no change of power.
    if (auto online = core::util::read_trimmed(supplies / name / "online")) s.ac_online = *online == "1";
    break;
  }

  if (!count_failed) {
    s.failed_units = kUncounted;
  } else if (auto r = host.run("systemctl", {"list-units", "--state=failed", "--no-legend", "--plain"},
                               std::chrono::seconds(30));
             r && r->code == 0) {
    // With --no-legend and --plain each line that is not blank stands for one unit, so counting
    // lines counts failed units.
    for (auto line : core::util::split_lines(r->out))
      if (!core::util::trim_view(line).empty()) ++s.failed_units;
  }

  if (auto mounts = core::util::read_file(host.path("/proc/mounts"))) {
    for (auto line : core::util::split_lines(*mounts)) {
      auto words = core::util::split_words(line);
      if (words.size() < 2) continue;
      // The second word of a /proc/mounts line is the mount point. The trailing slashes in the
      // prefixes matter: /mnt/data counts, /mnt itself does not.
      std::string_view point = words[1];
      if (point.starts_with("/media/") || point.starts_with("/run/media/") || point.starts_with("/mnt/"))
        s.mounts.emplace(point);
    }
  }
  return s;
}
}  // namespace

std::vector<std::string> device_events(const std::optional<DeviceSnapshot>& previous, const DeviceSnapshot& now) {
  // With nothing to compare against, devices already present are not reported as newly connected;
  // the first look gives this one event only.
  if (!previous) return {"app_started"};
  const DeviceSnapshot& was = *previous;
  // True when `after` holds something `before` lacks. Passing the sets the other way round finds
  // losses, so swapping one USB stick for another between two looks yields both USB events.
  auto gained = [](const std::set<std::string>& before, const std::set<std::string>& after) {
    return std::any_of(after.begin(), after.end(), [&](const std::string& x) { return !before.contains(x); });
  };
  std::vector<std::string> out;
  if (gained(was.usb, now.usb)) out.emplace_back("usb_connected");
  if (gained(now.usb, was.usb)) out.emplace_back("usb_disconnected");
  if (was.net_up && !now.net_up) out.emplace_back("network_down");
  if (!was.net_up && now.net_up) out.emplace_back("network_up");
  if (was.ac_online && now.ac_online) {
    if (*was.ac_online && !*now.ac_online) out.emplace_back("ac_unplugged");
    if (!*was.ac_online && *now.ac_online) out.emplace_back("ac_plugged");
  }
  // Going from 2 to 3 failed units fires, 3 to 2 does not. Both looks must have counted: the first
  // count after an uncounted look only sets the base, and an uncounted look must not pass for a
  // huge rise.
  if (now.failed_units != kUncounted && was.failed_units != kUncounted && now.failed_units > was.failed_units)
    out.emplace_back("service_failed");
  if (gained(was.mounts, now.mounts)) out.emplace_back("drive_mounted");
  return out;
}

std::vector<std::string> SnapshotSlot::swap(DeviceSnapshot now) {
  // Comparing and replacing happen under one lock, so two passes at once cannot both report the
  // same change.
  std::lock_guard lk(mutex);
  auto events = device_events(previous, now);
  previous = std::move(now);
  return events;
}

SnapshotSlot& process_snapshot() {
  static SnapshotSlot slot;
  return slot;
}

// ---- conditions ----

MetricSources MetricSources::real(const core::Host& host) {
  // The readers outlive this call, so each holds a copy of the host instead of the reference.
  // Nothing is read yet; metric_value calls the reader its metric needs.
  MetricSources s;
  s.host = host;
  // The copy in `s` can move with it: each reader gets its own.
  s.current = [host] { return metrics::current(host); };
  s.storage_usage = [host] { return envelope_value(storage::usage(host)); };
  s.battery = [host] { return envelope_value(power::battery(host)); };
  s.failed_services = [host] { return envelope_value(services::failed(host)); };
  s.backup_status = [host] { return backup::status_summary(host); };
  s.update_counts = [host] { return updates::cached_counts(host); };
  return s;
}

// An empty result means "no reading", and the rule then does not fire; an unknown metric name ends
// the same way. Processor, memory, swap, temperature and charge come from `cur`, while the other
// metrics are fetched only when asked for.
std::optional<double> metric_value(std::string_view metric, const MetricSources& src, const json& cur,
                                   std::time_t now) {
  if (metric == "cpu_pct") return number_at(cur, "cpu");
  if (metric == "mem_pct") {
    auto used = number_at(cur, "mem_used"), total = number_at(cur, "mem_total");
    if (!used || !total) return std::nullopt;
    return *used / *total * 100.0;
  }
  if (metric == "swap_pct") {
    auto total = number_at(cur, "swap_total");
    if (!total) return std::nullopt;
    // A machine without swap counts as 0 % used, which also avoids dividing by zero.
    if (!(*total > 0)) return 0.0;
    auto used = number_at(cur, "swap_used");
    if (!used) return std::nullopt;
    return *used / *total * 100.0;
  }
  if (metric == "cpu_temp") return number_at(cur, "cpu_temp");
  if (metric == "battery_pct") {
    const json* b = member(cur, "battery");
    return b ? number_at(*b, "percent") : std::nullopt;
  }
  if (metric == "disk_free_pct") {
    json usage = src.storage_usage();
    const json* data = member(usage, "data");
    if (!data || !data->is_array()) return std::nullopt;
    // The fullest filesystem decides: free shares of 40 and 7 give 7. If none is large enough to
    // count, the result stays 100 and a "below" rule keeps quiet.
    double lowest = 100.0;
    for (const json& fs : *data) {
      auto total = number_at(fs, "total");
      if (!total || !(*total > 1'000'000'000.0)) continue;
      lowest = std::min(lowest, storage::free_share(fs).value_or(0.0));
    }
    return lowest;
  }
  if (metric == "battery_health") {
    json reply = src.battery();
    const json* data = member(reply, "data");
    const json* list = data ? member(*data, "batteries") : nullptr;
    if (!list || !list->is_array() || list->empty()) return std::nullopt;
    return number_at(list->front(), "health_pct");
  }
  if (metric == "failed_services") {
    json reply = src.failed_services();
    const json* data = member(reply, "data");
    if (!data || !data->is_array()) return std::nullopt;
    return static_cast<double>(data->size());
  }
  if (metric == "reboot_required") return present(src.host.path("/var/run/reboot-required")) ? 1.0 : 0.0;
  if (metric == "backup_age_days") {
    json status = src.backup_status();
    auto last = core::util::parse_rfc3339(text_of(status, "last_success"));
    // No readable last success counts as a very old backup, so a rule such as "older than 7 days"
    // fires for a machine never backed up.
    if (!last) return 9999.0;
    // Whole hours first, then a fraction of a day: 36 h 50 min becomes 36 hours, so 1.5 days.
    const int64_t hours = (static_cast<int64_t>(now) - static_cast<int64_t>(*last)) / 3600;
    return static_cast<double>(hours) / 24.0;
  }
  if (metric == "security_updates") {
    json counts = src.update_counts();
    return number_at(counts, "security");
  }
  return std::nullopt;
}

// A missing threshold counts as 0. Any operator other than "<" and ">" means equality, with a
// small tolerance because values such as percentages are computed in floating point.
bool condition_holds(const json& trigger, double value) {
  if (std::isnan(value)) return false;
  const double threshold = number_at(trigger, "value").value_or(0.0);
  const std::string op = text_of(trigger, "op");
  if (op == "<") return value < threshold;
  if (op == ">") return value > threshold;
  return std::fabs(value - threshold) < 1e-9;
}

// ---- the pass ----

void tick(bool interactive) {
  TickContext ctx;
  tick_with(interactive, ctx);
}

void tick_with(bool interactive, const TickContext& ctx) {
  try {
    SnapshotSlot& slot = ctx.slot ? *ctx.slot : process_snapshot();
    const std::vector<Automation> rules = load();
    // Every 30 s: systemctl runs only while a rule needs its count.
    DeviceSnapshot seen = snapshot_of(ctx.host, listens_for_failures(rules));
    // The stop cancels this pass's programs: a look cut short neither becomes
    // the last snapshot nor starts a rule.
    if (core::process::stop_requested()) return;
    // Swapped in even when no rule listens for events, so the next pass compares with this look
    // and not with an older one.
    const std::vector<std::string> events = slot.swap(std::move(seen));
    const std::chrono::sys_seconds now = std::chrono::floor<std::chrono::seconds>(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ctx.host.wall_ms())));
    const std::time_t now_t = now.time_since_epoch().count();

    for (const Automation& rule : rules) {
      if (!rule.enabled) continue;
      const json& trigger = *rule.trigger;
      const json* type = member(trigger, "type");
      if (!type || !type->is_string()) continue;
      bool fires = false;
      if (*type == "event") {
        const json* ev = member(trigger, "event");
        fires =
            ev && ev->is_string() && std::find(events.begin(), events.end(), ev->get<std::string>()) != events.end();
      } else if (*type == "schedule") {
        auto next = next_due(rule, now);
        fires = next && *next <= now;
      } else if (*type == "condition") {
        auto since = minutes_since(rule.last_run, now_t);
        // Tested before any metric is read, to spare the cost. The wait runs from the last run,
        // not the last check: with 15 minutes set, a rule that ran 10 minutes ago is passed over,
        // while one that never ran is checked at every pass.
        if (since && *since < check_minutes(trigger)) continue;
        const json current = ctx.sources.current ? ctx.sources.current() : json();
        auto value = metric_value(text_of(trigger, "metric"), ctx.sources, current, now_t);
        fires = value && condition_holds(trigger, *value);
      }
      if (!fires || rule.pending_since) continue;
      // Asked again for each firing rule, since a stop may have come while metrics were read or
      // earlier rules were started.
      if (core::process::stop_requested()) return;

      // Approval comes before the window test: a rule that needs both is held, not skipped.
      if (rule.require_approval) {
        approval_hold(ctx.host, rule);
      } else if (!interactive && needs_window(text_of(*rule.action, "type"))) {
        // resume_skipped finds these rules by exactly this result and detail, so the three places
        // must change together.
        record_result(rule.id, "skipped", kAdminSkip);
      } else if (ctx.start) {
        ctx.start(rule);
      } else {
        run_as_task(rule, 0, ctx.runner);
      }
    }
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLog, "automation pass failed: {}", e.what());
  }
}

// ---- runs ----

std::string spawn_run(const Automation& rule, uint32_t attempt, const RunnerHooks& hooks) {
  // The task outlives the caller, so it captures copies of the rule and hooks. This does not mark
  // the rule as running; callers do that first.
  return core::tasks::spawn(
      fmt::format("Automation: {}", rule.name), "automation", true,
      [rule, attempt, hooks](core::tasks::TaskHandle task) { execute(std::move(task), rule, attempt, hooks); });
}

std::string run_as_task(const Automation& rule, uint32_t attempt, const RunnerHooks& hooks) {
  // Recorded before the spawn: a quick run could otherwise finish first and have its result
  // overwritten by "running".
  record_result(rule.id, "running", "");
  return spawn_run(rule, attempt, hooks);
}

void retry_later(const Automation& rule, uint32_t attempt, uint64_t delay_minutes, const RunnerHooks& hooks) {
  // Catches a failure to create the thread. The wait itself lives in a detached thread, so a
  // pending retry ends with the process.
  try {
    std::thread([rule, attempt, delay_minutes, hooks] {
      wait_before_retry(std::chrono::minutes(delay_minutes), hooks);
      run_as_task(rule, attempt + 1, hooks);
    }).detach();
  } catch (const std::exception& e) {
    ZLOG_WARN(kLog, "retry of '{}' could not be scheduled: {}", rule.name, e.what());
  }
}

std::vector<std::string> resume_skipped(bool interactive, const RunnerHooks& hooks) {
  std::vector<std::string> ids;
  if (!interactive) return ids;
  // The action is tested again because the rule may have been edited since it was skipped; one
  // that no longer needs a window is left to its trigger.
  auto held_back = [](const Automation& a) {
    return a.enabled && a.last_result == "skipped" && a.last_detail == kAdminSkip &&
           needs_window(text_of(*a.action, "type"));
  };
  // Most passes find nothing: the file is then not rewritten.
  const auto rules = load();
  if (std::none_of(rules.begin(), rules.end(), held_back)) return ids;
  std::vector<Automation> claimed;
  // Claimed under the store's lock, so two windows cannot both start one.
  auto saved = update([&](std::vector<Automation>& list) -> core::AppResult<void> {
    // Starts from an empty list, so a repeated call of this function could not claim a rule twice.
    claimed.clear();
    for (auto& a : list) {
      // Tested again on the stored list: another window may have claimed the rule since the load
      // above, and its "running" mark makes this test fail.
      if (!held_back(a)) continue;
      set_result(a, "running", "");
      claimed.push_back(a);
    }
    return {};
  });
  // Not marked, not started: a claim that was not written would start again.
  if (!saved) return ids;
  // Uses spawn_run, not run_as_task, because the claim has already written "running".
  for (const auto& rule : claimed) ids.push_back(spawn_run(rule, 0, hooks));
  return ids;
}

void scheduler_turn(bool interactive, bool recording, const RunnerHooks& hooks) {
  // Comes first and does not depend on `recording`. The pass below loads the rules afresh, so it
  // sees the claims made here.
  resume_skipped(interactive, hooks);
  if (!recording) return;
  TickContext ctx;
  ctx.runner = hooks;
  tick_with(interactive, ctx);
}

}  // namespace automation
