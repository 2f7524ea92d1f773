#pragma once
// The alert checks: each metrics sample is looked at as it is taken, and
// every 150th sample starts a pass of the slower periodic checks on a thread
// of its own. Only the recorder (the holder of agent.lock) raises them, so
// one process per machine reports each condition.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/alerts.hpp"
#include "modules/changes/watch.hpp"
#include "modules/hardware/events.hpp"

namespace alerts {

using core::store::Rules;

// One finding, raised through notify.
struct Alert {
  std::string category;
  std::string severity;
  std::string title;
  std::string body;
  std::string module;
  bool operator==(const Alert&) const = default;
};

// When a condition that still holds was last raised, and at which severity.
struct Raised {
  std::string severity;
  int64_t at_ms = 0;
};

// What the per-sample checks remember between samples.
struct CheckState {
  std::optional<int64_t> cpu_busy_since_ms;  // first sample of the busy stretch
  bool network_was_up = false;
  uint64_t samples_seen = 0;
  // The conditions that held at the last sample, by title.
  std::map<std::string, Raised, std::less<>> holding;
};

// The per-sample rules: CPU held busy, memory, temperature, battery and the
// loss of the network. A condition is raised when it begins to hold; while it
// goes on holding it is raised again only when its severity changes or the
// repeat window (the rules' cooldown) has passed since it was last raised, so
// a busy machine does not rewrite the inbox and refresh the window every
// sample. Reads the host's /sys/class/net/<name>/operstate until the
// first active interface; otherwise a pure function of its inputs.
std::vector<Alert> examine_sample(CheckState& state, const core::json& sample, const Rules& rules, int64_t now_ms,
                                  const core::Host& host);

// What the periodic checks keep between passes.
struct PassState {
  changes::WatchState watch;
  hardware::DeviceSlot devices;
};

// Everything the checks of one sampler keep, owned by the sampler (a test
// owns its own): it must outlive the passes its samples start.
struct Checks {
  std::mutex mutex;
  CheckState sample;
  PassState pass;
};

// Called by the metrics sampler after each sample. Returns at once unless
// this process is the recorder.
void check_sample(Checks& checks, const core::json& sample, const core::Host& host);

// ---- the periodic checks ----

// The rule of each check: a pure function of its source's value.
std::vector<Alert> low_disk_alerts(std::span<const std::pair<std::string, double>> mounts);
std::vector<Alert> restart_alerts(bool reboot_required);
// "Security updates available" when the pending-update counts hold security
// updates, else "Updates available" when APT and snap updates are pending.
std::vector<Alert> update_alerts(const core::json& counts);
// "Service failed: {unit}" for each unit of a services.failed reply.
std::vector<Alert> failed_service_alerts(const core::json& reply);
// "Battery health degraded" when the first battery of a power.battery reply
// holds less than `threshold_pct` of its design capacity.
std::vector<Alert> battery_health_alerts(const core::json& battery_envelope, double threshold_pct);
// "Storage errors detected" for the first kernel message of a storage.errors
// reply less than 10 minutes old.
std::vector<Alert> storage_error_alerts(const core::json& reply, int64_t now_ms);
// "Daily data usage limit exceeded" when the "daily" row of `today` in a
// network.usage value holds more than `limit_gb` GB received and sent.
std::vector<Alert> data_usage_alerts(const core::json& usage, std::optional<double> limit_gb, std::string_view today);
// One "Backup overdue: {name}" per element of a backup status's "overdue".
std::vector<Alert> overdue_backup_alerts(const core::json& status);
// One "Device {event}" note per recorded connection or removal.
std::vector<Alert> device_alerts(const core::json& events);

// One row of the periodic pass: reads its source and applies its rule.
struct PeriodicCheck {
  std::string_view name;
  std::vector<Alert> (*run)(const Rules& rules, const core::Host& host, PassState& pass);
};
std::span<const PeriodicCheck> periodic_checks();

// One pass over the table, raising what each check finds; a check that
// throws is logged and the pass goes on.
void run_checks(const core::Host& host, PassState& pass);

}  // namespace alerts
