/*
 * Turns metrics samples, and at longer intervals the state of disks, services, updates, backups
 * and devices, into alerts handed to notify. check_sample takes the cached rules, runs
 * examine_sample under the lock, raises the result once the lock is released, and on some samples
 * starts run_checks as a counted task. Per-sample conditions pass through newly_raised, which
 * compares them with those that held before; periodic findings go to notify without that step.
 * Rules that look for a list in a reply report nothing when the list is missing.
 */
#include "features/alerts/checks.hpp"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/plural.hpp"
#include "core/exec_background.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "modules/backup/status.hpp"
#include "modules/changes/watch.hpp"
#include "modules/hardware/events.hpp"
#include "modules/network/usage.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/notifications/clock.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"
#include "modules/power/battery.hpp"
#include "modules/services/health.hpp"
#include "modules/storage/errors.hpp"
#include "modules/storage/usage.hpp"
#include "modules/updates/counts.hpp"

namespace alerts {
namespace fs = std::filesystem;
using core::json;
using notifications::load_rules;
using notifications::notify;
using notifications::rules_path;
using notifications::start_counted;

namespace {
constexpr std::string_view kLog = "zorq::notifications";
// Counted in samples, not in time: with a sample every two seconds, 150 of them put 300 s between
// passes.
constexpr uint64_t kPassEvery = 150;
// How recent a kernel storage message must be to raise "Storage errors detected".
constexpr std::chrono::seconds kStorageErrorWindow{600};

// A finite number under `key`; anything else is absent.
std::optional<double> number_at(const json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  // NaN and infinity count as absent too, so callers can compare and format the result without
  // checking again.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The unsigned case comes first because is_number_integer is also true for unsigned values, and
// one above the signed range would not survive the read as int64_t. A floating-point number is
// refused even when it is whole.
bool positive_integer(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>() > 0;
  if (v.is_number_integer()) return v.get<int64_t>() > 0;
  return false;
}

// An interface name is one path component of /sys/class/net.
bool plain_name(std::string_view name) {
  // The name is joined to a path. A name starting with '/' would replace the directory before it,
  // ".." would climb out of it, and a NUL would cut the path short at the system call.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Decides whether one interface counts as a working connection: not loopback, some bytes received,
// not named like a container or bridge interface, and reported "up" by the kernel. The file is
// read last, so entries that fail the cheaper tests cost no disk access.
bool active_interface(const json& iface, const core::Host& host) {
  if (!iface.is_object()) return false;
  auto name_it = iface.find("name");
  if (name_it == iface.end() || !name_it->is_string()) return false;
  const std::string& name = name_it->get_ref<const std::string&>();
  if (name == "lo" || !plain_name(name)) return false;
  auto rx = iface.find("rx_total");
  if (rx == iface.end() || !positive_integer(*rx)) return false;
  if (name.starts_with("docker") || name.starts_with("br-") || name.starts_with("veth")) return false;
  return core::util::read_trimmed(host.path("/sys/class/net") / name / "operstate") == "up";
}

void raise(const core::Host& host, const Alert& a) { notify(host, a.category, a.severity, a.title, a.body, a.module); }

// The rules as last read, kept while their file keeps its identity: a save
// replaces the file (a new inode), so a changed rule is seen at the next
// sample, yet an unchanged file is not read and parsed every two seconds.
struct RulesSlot {
  // Guards both fields below; the key must always describe the rules stored beside it.
  std::mutex mutex;
  std::string key;  // empty: nothing read yet
  std::shared_ptr<const Rules> rules;
};

// Builds a key from path, device, inode, size and modification time to the nanosecond. A missing
// file has a key as well, so its absence is remembered like any other state until a file appears.
std::string rules_identity(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return fmt::format("{}|missing", p.string());
  return fmt::format("{}|{:x}.{:x}.{}.{}.{}", p.string(), static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec));
}

std::shared_ptr<const Rules> sample_rules() {
  // Allocated once and never freed, so a thread still sampling while the process exits does not
  // find it destroyed.
  static auto* slot = new RulesSlot;
  std::string key = rules_identity(rules_path());
  std::lock_guard g(slot->mutex);
  // An empty key matches no identity, since each identity holds at least a '|'; that is how a
  // reload at the next sample is forced.
  if (slot->key != key || !slot->rules) {
    slot->rules = std::make_shared<const Rules>(load_rules());
    // A file set aside as damaged while being read is looked at again.
    slot->key = rules_identity(rules_path()) == key ? std::move(key) : std::string();
  }
  // The caller shares ownership, so its rules stay valid after the lock is released even if
  // another call replaces the slot's copy.
  return slot->rules;
}

// Of the conditions that hold now, those to raise: each one that did not
// hold at the last sample, changed severity, or was last raised a repeat
// window ago. The state keeps only the conditions that hold now, so one that
// clears and returns is raised again.
std::vector<Alert> newly_raised(CheckState& st, std::vector<Alert> level, const Rules& rules, int64_t now) {
  std::vector<Alert> raised;
  const int64_t window = notifications::repeat_window_ms(rules);
  std::map<std::string, Raised, std::less<>> holding;
  for (auto& a : level) {
    // Conditions are matched by title alone, so a title must stay the same while its condition
    // holds; changing figures belong in the body.
    auto it = st.holding.find(a.title);
    // A clock set back starts the condition afresh.
    if (it != st.holding.end() && it->second.severity == a.severity && now >= it->second.at_ms &&
        now - it->second.at_ms < window) {
      // Moving the old entry over keeps the time of the last raise, so the window does not slide
      // with each sample. With a window of 600,000 ms and a raise at 1,000,000, the sample at
      // 1,599,999 stays quiet and the one at 1,600,000 raises again.
      holding.insert(st.holding.extract(it));
      continue;
    }
    holding[a.title] = {a.severity, now};
    raised.push_back(std::move(a));
  }
  // Entries not carried over are dropped here, which is how a cleared condition is forgotten.
  st.holding = std::move(holding);
  return raised;
}

}  // namespace

// Works in two stages: the conditions that hold now are collected in `level` and filtered by
// newly_raised, then the network check, which detects a change by its own flag, adds to the result
// directly.
std::vector<Alert> examine_sample(CheckState& st, const json& sample, const Rules& rules, int64_t now,
                                  const core::Host& host) {
  std::vector<Alert> level;  // conditions that hold at this sample

  const double cpu = number_at(sample, "cpu").value_or(0);
  if (cpu >= rules.cpu_high_pct) {
    if (!st.cpu_busy_since_ms) {
      st.cpu_busy_since_ms = now;
    } else {
      // The limit keeps the multiplication by 1000 from overflowing; a longer sustain time is
      // never reached. With 30 s and a stretch begun at 10,000 ms, the condition holds from 40,000
      // ms on.
      const uint64_t sustain = rules.cpu_sustain_secs;
      const bool held = sustain <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 1000) &&
                        now - *st.cpu_busy_since_ms >= static_cast<int64_t>(sustain) * 1000;
      if (held)
        level.push_back({"cpu", "warning", "High CPU usage",
                         fmt::format("CPU above {:.0f}% for {} s (now {:.0f}%)", rules.cpu_high_pct, sustain, cpu),
                         "performance"});
    }
  } else {
    // One sample below the threshold, or without a CPU figure, ends the stretch, and the next busy
    // sample starts timing from zero.
    st.cpu_busy_since_ms.reset();
  }

  // 12 used of 16 gives 75%. A total of zero gives infinity or NaN, which the isfinite test below
  // discards; without it infinity would pass any threshold.
  const double mem = number_at(sample, "mem_used").value_or(0) / number_at(sample, "mem_total").value_or(1) * 100;
  if (std::isfinite(mem) && mem >= rules.mem_high_pct) {
    auto psi = number_at(sample, "psi_mem");
    level.push_back(
        {"memory", "warning", "High memory usage",
         psi ? fmt::format("RAM {:.0f}% used; memory pressure {}%", mem, *psi) : fmt::format("RAM {:.0f}% used", mem),
         "performance"});
  }

  if (auto t = number_at(sample, "cpu_temp"); t && *t >= rules.temp_high_c)
    level.push_back({"temperature", "critical", "High CPU temperature",
                     fmt::format("{:.0f}\u00b0C (threshold {:.0f}\u00b0C)", *t, rules.temp_high_c), "hardware"});

  if (sample.is_object()) {
    if (auto b = sample.find("battery"); b != sample.end() && b->is_object()) {
      auto p = number_at(*b, "percent");
      auto status = b->find("status");
      // A low battery counts only while it discharges. At 6% the alert is a warning and at 5%
      // critical; that change of severity makes newly_raised raise it again inside the repeat
      // window.
      if (p && *p <= rules.battery_low_pct && status != b->end() && *status == "Discharging")
        level.push_back({"battery", *p <= 5 ? "critical" : "warning", "Low battery",
                         fmt::format("{:.0f}% remaining", *p), "power"});
    }
  }

  std::vector<Alert> found = newly_raised(st, std::move(level), rules, now);

  // Stays null when the sample has no interface list, which raises nothing; an empty list is
  // different and counts as no active interface.
  const json* ifaces = nullptr;
  if (sample.is_object())
    if (auto it = sample.find("ifaces"); it != sample.end() && it->is_array()) ifaces = &*it;
  if (ifaces) {
    bool up = false;
    for (const auto& i : *ifaces)
      if (active_interface(i, host)) {
        up = true;
        break;
      }
    // Raised only on the step from up to down, so a lasting outage is reported once and a machine
    // that starts offline is not reported. The repeat window plays no part here.
    if (!up && st.network_was_up)
      found.push_back({"network", "warning", "Network disconnected", "No active network interface", "network"});
    st.network_was_up = up;
  } else {
    st.network_was_up = true;
  }
  return found;
}

// An exception is logged here rather than passed on to the sampler, so a failed check costs one
// sample's alerts and not the sampling.
void check_sample(Checks& checks, const json& sample, const core::Host& host) {
  if (!core::process::is_recorder()) return;
  try {
    const std::shared_ptr<const Rules> held = sample_rules();
    const Rules& rules = *held;
    const int64_t now = host.wall_ms();
    std::vector<Alert> found;
    uint64_t seen = 0;
    {
      // The lock covers only the sample state; it is released before notify is called and before a
      // pass is started.
      std::lock_guard g(checks.mutex);
      found = examine_sample(checks.sample, sample, rules, now, host);
      // Takes the count before the increment, so the first sample is number 0 and starts a pass at
      // once; the next passes start at 150 and 300.
      seen = checks.sample.samples_seen++;
    }
    // E-mail and webhooks are queued, so raising here never waits on them.
    for (const auto& a : found) raise(host, a);
    // Its programs only read: a shutdown ends them rather than waiting.
    if (seen % kPassEvery == 0)
      start_counted("alert check pass", [host, &pass = checks.pass] {
        // The task outlives this call, so it holds its own copy of the host but only a reference
        // to the pass state, which the owner of Checks must keep alive.
        core::exec::BackgroundRuns reads;
        run_checks(host, pass);
      });
  } catch (const std::exception& e) {
    ZLOG_WARN(kLog, "alert check of a sample failed: {}", e.what());
  }
}

std::vector<Alert> low_disk_alerts(std::span<const std::pair<std::string, double>> mounts) {
  std::vector<Alert> out;
  // The severity follows the exact figure, not the printed one: 2.96 shows as "3.0% free" and is
  // critical, while 3.0 itself is a warning. The mount in the title keeps the alerts of several
  // mounts apart.
  for (const auto& [mount, free] : mounts)
    out.push_back({"storage", free < 3 ? "critical" : "warning", fmt::format("Low disk space on {}", mount),
                   fmt::format("{:.1f}% free", free), "storage"});
  return out;
}

std::vector<Alert> restart_alerts(bool reboot_required) {
  if (!reboot_required) return {};
  return {{"updates", "info", "Restart required", "A restart is needed to finish installing updates", "updates"}};
}

std::vector<Alert> update_alerts(const json& counts) {
  auto count = [&](const char* key) { return updates::count_in(counts, key); };
  // Security updates take precedence and end the check: with 2 security and 5 APT updates only the
  // security alert is returned. A missing or zero count falls through to the general one.
  if (auto sec = count("security"); sec && *sec > 0)
    return {{"security", "warning", "Security updates available", fmt::format("{} pending", core::util::count_of(*sec, "security update")),
             "updates"}};
  const uint64_t apt = count("apt").value_or(0), snap = count("snap").value_or(0);
  if (apt == 0 && snap == 0) return {};
  return {{"updates", "info", "Updates available", updates::counts_text(counts), "updates"}};
}

std::vector<Alert> failed_service_alerts(const json& reply) {
  std::vector<Alert> out;
  auto data = reply.is_object() ? reply.find("data") : reply.end();
  if (data == reply.end() || !data->is_array()) return out;
  for (const json& u : *data) {
    auto unit = u.is_object() ? u.find("unit") : u.end();
    // An entry without a readable unit name still gives an alert, with an empty name, so a failed
    // unit is not dropped.
    std::string name = unit != u.end() && unit->is_string() ? unit->get<std::string>() : std::string();
    out.push_back(
        {"services", "warning", fmt::format("Service failed: {}", name), "Open Services to inspect logs", "services"});
  }
  return out;
}

std::vector<Alert> battery_health_alerts(const json& envelope, double threshold_pct) {
  if (!envelope.is_object()) return {};
  auto data = envelope.find("data");
  if (data == envelope.end() || !data->is_object()) return {};
  auto list = data->find("batteries");
  if (list == data->end() || !list->is_array() || list->empty()) return {};
  auto h = number_at(list->front(), "health_pct");
  // The comparison is strict: with a threshold of 80, a health of 79 is reported and 80 is not.
  // Only the first battery in the list is looked at.
  if (!h || !(*h < threshold_pct)) return {};
  return {{"battery", "warning", "Battery health degraded", fmt::format("Battery holds {:.0f}% of design capacity", *h),
           "power"}};
}

std::vector<Alert> device_alerts(const json& events) {
  std::vector<Alert> out;
  if (!events.is_array()) return out;
  // Gives an empty string for a missing or non-text field, so an incomplete event still produces
  // its note.
  auto text = [](const json& e, const char* key) {
    auto it = e.is_object() ? e.find(key) : e.end();
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& e : events)
    out.push_back({"hardware", "info", fmt::format("Device {}", text(e, "event")), text(e, "device"), "hardware"});
  return out;
}

std::vector<Alert> overdue_backup_alerts(const json& status) {
  std::vector<Alert> out;
  auto late = status.is_object() ? status.find("overdue") : status.end();
  if (late == status.end() || !late->is_array()) return out;
  for (const auto& name : *late)
    out.push_back({"backup", "warning",
                   fmt::format("Backup overdue: {}", name.is_string() ? name.get<std::string>() : ""),
                   "No successful run in 7 days", "backup"});
  return out;
}

std::vector<Alert> storage_error_alerts(const json& reply, int64_t now) {
  const json* messages = nullptr;
  if (reply.is_object())
    if (auto d = reply.find("data"); d != reply.end() && d->is_object())
      if (auto k = d->find("kernel_messages"); k != d->end() && k->is_array()) messages = &*k;
  if (!messages) return {};
  for (const json& m : *messages) {
    auto ts = m.is_object() ? m.find("ts") : m.end();
    if (ts == m.end() || !ts->is_number_integer()) continue;
    // An unsigned value above the signed range is no time of this era.
    if (ts->is_number_unsigned() && ts->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) continue;
    const int64_t t = ts->get<int64_t>();
    // Both times are in milliseconds. With now at 1,000,000 the window of 600,000 ms leaves out a
    // message at 400,000 and takes one at 400,001. The first match returns, so many errors make
    // one alert.
    if (t > now - std::chrono::milliseconds(kStorageErrorWindow).count())
      return {{"disk_health", "critical", "Storage errors detected",
               "The kernel reported disk I/O errors in the last 10 minutes. Back up your data.", "storage"}};
  }
  return {};
}

std::vector<Alert> data_usage_alerts(const json& usage, std::optional<double> limit_gb, std::string_view today) {
  if (!limit_gb || !usage.is_object()) return {};
  auto daily = usage.find("daily");
  if (daily == usage.end() || !daily->is_array()) return {};
  for (const json& day : *daily) {
    if (!day.is_object() || day.value("day", json()) != today) continue;
    // Byte counts become decimal gigabytes: 6e9 received and 5e9 sent make 11.00 GB, which exceeds
    // a limit of 10. A total equal to the limit raises nothing.
    const double gb = (number_at(day, "rx").value_or(0) + number_at(day, "tx").value_or(0)) / 1e9;
    if (!(gb > *limit_gb)) return {};
    return {{"data_usage", "warning", "Daily data usage limit exceeded",
             fmt::format("{:.2f} GB transferred today (limit {} GB)", gb, core::util::shortest_decimal(*limit_gb)),
             "network"}};
  }
  return {};
}

std::span<const PeriodicCheck> periodic_checks() {
  // The rows run in this order. The size is written out: an extra row fails to compile, but
  // removing one without lowering the number leaves a last entry whose run pointer is null. The
  // table is static, so the returned span stays valid.
  static const std::array<PeriodicCheck, 10> kChecks = {{
      // Limits itself to once per 30 minutes and raises its own notices.
      {"change watch",
       [](const Rules&, const core::Host& host, PassState& pass) {
         changes::check_and_notify(changes::machine_watch_inputs(host), pass.watch);
         return std::vector<Alert>{};
       }},
      {"low disk space",
       [](const Rules& r, const core::Host& host, PassState&) {
         auto mounts = storage::low_space_mounts(host, r.disk_free_pct);
         return low_disk_alerts(mounts);
       }},
      {"failed services", [](const Rules&, const core::Host& host,
                             PassState&) { return failed_service_alerts(services::failed_units(host).value); }},
      {"updates", [](const Rules&, const core::Host& host, PassState&) { return update_alerts(updates::cached_counts(host)); }},
      {"restart required",
       [](const Rules&, const core::Host& host, PassState&) {
         // With the error code passed in, a failed lookup counts as no restart needed instead of
         // throwing.
         std::error_code ec;
         return restart_alerts(fs::exists(host.path("/var/run/reboot-required"), ec));
       }},
      {"battery health",
       [](const Rules& r, const core::Host& host, PassState&) {
         return battery_health_alerts(power::battery(host).value, r.battery_health_pct);
       }},
      {"overdue backups",
       [](const Rules&, const core::Host& host, PassState&) {
         return overdue_backup_alerts(backup::status_summary(host));
       }},
      {"storage errors",
       [](const Rules&, const core::Host& host, PassState&) {
         // Only what the rule looks at: the kernel's messages of its window.
         const int64_t now = host.wall_ms();
         json messages = storage::recent_kernel_messages(host, kStorageErrorWindow, now);
         // Wraps the messages in the shape of a full reply, which the rule expects, and passes the
         // same `now` used for reading so both apply one window.
         return storage_error_alerts(json{{"data", {{"kernel_messages", std::move(messages)}}}}, now);
       }},
      {"daily data usage",
       [](const Rules& r, const core::Host& host, PassState&) {
         // Without a limit the usage history is not read at all.
         if (!r.data_daily_gb) return std::vector<Alert>{};
         return data_usage_alerts(network::usage_history(host), r.data_daily_gb, network::local_day(host.wall_ms()));
       }},
      {"device changes",
       [](const Rules&, const core::Host& host, PassState& pass) {
         return device_alerts(hardware::record_device_changes(host, pass.devices));
       }},
  }};
  return kChecks;
}

void run_checks(const core::Host& host, PassState& pass) {
  // Read once per pass, apart from the sampler's cached copy, so every check in the pass works
  // with the same thresholds.
  const Rules rules = load_rules();
  for (const auto& check : periodic_checks()) {
    // A check that ran into the stop may have had its programs cancelled:
    // what it found is not raised, and no further check starts.
    if (core::process::stop_requested()) return;
    // The try block sits inside the loop and also covers raising, so an exception loses the rest
    // of that check's alerts but not the checks after it.
    try {
      const std::vector<Alert> found = check.run(rules, host, pass);
      if (core::process::stop_requested()) return;
      for (const auto& a : found) raise(host, a);
    } catch (const std::exception& e) {
      ZLOG_WARN(kLog, "alert check '{}' failed: {}", check.name, e.what());
    }
  }
}

}  // namespace alerts
