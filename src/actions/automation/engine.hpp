#pragma once
// The automation engine: one pass (`tick`) reads the devices, derives this
// pass's events and walks the rules, holding each due rule for approval,
// skipping it (administrator actions in the agent) or starting its run.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "actions/automation/runner.hpp"
#include "modules/automation/rules.hpp"

namespace automation {

struct DeviceSnapshot {
  std::set<std::string> usb;  // "{entry}:{idVendor}:{idProduct}"
  bool net_up = false;
  std::optional<bool> ac_online;
  uint64_t failed_units = 0;
  std::set<std::string> mounts;  // under /media/, /run/media/ or /mnt/
  bool operator==(const DeviceSnapshot&) const = default;
};

// One entry of /sys/bus/usb/devices as its identifier; nothing for root hubs
// and entries without idVendor.
std::optional<std::string> usb_device_ids(const std::filesystem::path& entry);
// The five readings of the host; systemctl is run through its runner.
DeviceSnapshot take_snapshot(const core::Host& host);
// The events between two passes, in table order; ["app_started"] on the first.
std::vector<std::string> device_events(const std::optional<DeviceSnapshot>& previous, const DeviceSnapshot& now);

// The previous pass's snapshot (one per process; tests make their own).
struct SnapshotSlot {
  std::mutex mutex;
  std::optional<DeviceSnapshot> previous;
  // Stores `now` and answers the events since the snapshot it replaces.
  std::vector<std::string> swap(DeviceSnapshot now);
};
SnapshotSlot& process_snapshot();

// Where the condition metrics come from: each answers a reply as JSON (the
// envelope's value for queries).
struct MetricSources {
  std::function<core::json()> current;          // metrics::current
  std::function<core::json()> storage_usage;    // storage::usage
  std::function<core::json()> battery;          // power::battery
  std::function<core::json()> failed_services;  // services::failed
  std::function<core::json()> backup_status;    // backup::status_summary
  std::function<core::json()> update_counts;    // updates::cached_counts
  core::Host host;                              // for /var/run/reboot-required
  static MetricSources real(const core::Host& host);
};

// The value of a condition metric, or nothing when unknown or unavailable.
// `current` is the metrics::current reply read for this rule.
std::optional<double> metric_value(std::string_view metric, const MetricSources& sources, const core::json& current,
                                   std::time_t now);
// Whether a measured value meets the trigger's "op" and "value".
bool condition_holds(const core::json& trigger, double value);

struct TickContext {
  core::Host host;  // the readings and the wall clock of the pass
  MetricSources sources = MetricSources::real(host);
  SnapshotSlot* slot = nullptr;  // the process's when null
  // Starts a run; run_as_task unless a test says otherwise.
  std::function<void(const Automation&)> start;
  // What the runs started by run_as_task reach.
  RunnerHooks runner;
};

// One pass; never fails. `interactive`: the window application.
void tick(bool interactive);
void tick_with(bool interactive, const TickContext& ctx);

// Records "running" and starts the run as the task "Automation: {name}";
// the task's id.
// `hooks` go with the run, its retries too.
std::string run_as_task(const Automation& rule, uint32_t attempt, const RunnerHooks& hooks = {});
// Starts the run's task only (the rule is already marked running).
std::string spawn_run(const Automation& rule, uint32_t attempt, const RunnerHooks& hooks = {});
// After the delay, run attempt + 1 of the rule, on a detached thread.
void retry_later(const Automation& rule, uint32_t attempt, uint64_t delay_minutes, const RunnerHooks& hooks = {});

// The window application, recorder or not: starts once every enabled rule
// with an administrator action that the agent skipped. Answers the task ids.
std::vector<std::string> resume_skipped(bool interactive, const RunnerHooks& hooks = {});
// The scheduler row: the resumption above in the window, then the pass when
// this process records.
void scheduler_turn(bool interactive, bool recording, const RunnerHooks& hooks = {});

}  // namespace automation
