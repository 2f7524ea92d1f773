#pragma once
// Automation rules: the tables that bound a rule, the rule store
// (automations.json) and its changes, and the "automation.save" check.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/automation.hpp"
#include "core/util/text.hpp"

namespace automation {

using core::store::Automation;
using core::store::Retry;

struct EventRow {
  std::string_view id;
  std::string_view label;
};

inline constexpr std::array<EventRow, 9> EVENTS = {{
    {"usb_connected", "a USB device is connected"},
    {"usb_disconnected", "a USB device is removed"},
    {"network_down", "the network disconnects"},
    {"network_up", "the network reconnects"},
    {"ac_unplugged", "the charger is unplugged"},
    {"ac_plugged", "the charger is plugged in"},
    {"service_failed", "a system service fails"},
    {"drive_mounted", "a drive is mounted"},
    {"app_started", "Zerlap Orvan or its agent starts"},
}};

inline constexpr std::array<std::string_view, 11> CONDITION_METRICS = {
    "disk_free_pct",  "cpu_temp",         "cpu_pct",         "mem_pct", "battery_pct", "battery_health",
    "failed_services", "reboot_required", "security_updates", "backup_age_days", "swap_pct"};

inline constexpr std::array<std::string_view, 13> ACTION_TYPES = {
    "storage_scan",   "cleanup_user", "cleanup_system", "backup",      "update_check", "security_audit",
    "hardware_check", "diagnostics",  "report",         "notify",      "apt_upgrade",  "update_index",
    "snap_refresh"};

// The label of an event id; nothing for an id outside the table.
std::optional<std::string_view> event_label(std::string_view id);

// The administrator actions the agent holds back, and what it records then.
bool needs_window(std::string_view action_type);
inline constexpr std::string_view kAdminSkip =
    "Requires administrator authorization; will run when Zerlap Orvan is open";

// ---- the store ----

std::filesystem::path store_path();
// Never fails: missing gives no rules; a damaged file is moved aside.
std::vector<Automation> load();
core::AppResult<void> save_list(const std::vector<Automation>& list);
// Load, change and save under the store's per-path and cross-process lock;
// every change of automations.json goes through here so that no writer's
// change is lost.
core::AppResult<std::vector<Automation>> update(
    const std::function<core::AppResult<void>(std::vector<Automation>&)>& change);

// last_run now, last_result, last_detail (redacted, first 300 characters) on
// the first rule with the id; the list is written back either way and a
// failure is ignored.
void record_result(std::string_view id, std::string_view result, std::string_view detail);
// The same fields set on a rule of a list (used inside an update).
void set_result(Automation& rule, std::string_view result, std::string_view detail);

// ---- saving ----

// What save consults besides the store (tests give their own).
struct SaveLookups {
  // backup::find_job's answer: nothing when the job exists.
  std::function<std::optional<core::AppError>(std::string_view job_id)> backup_job;
  // nullopt: no such category; otherwise whether it needs administrator rights.
  std::function<std::optional<bool>(std::string_view category)> category_is_system;
  static SaveLookups real();
};

// Steps 3 to 6 of a save: name, trigger, action, retry. Nothing on success.
std::optional<core::AppError> check_rule(const Automation& rule, const SaveLookups& lookups);

// "automation.save": {"automation": rule}.
core::AppResult<core::Envelope> save(const core::Host& host, const core::json& args);
core::AppResult<core::Envelope> save_with(const core::Host& host, const core::json& args, const SaveLookups& lookups);

// Number of Unicode characters (invalid bytes count one each).
using core::util::char_count;
// The first n characters.
std::string first_chars(std::string_view s, size_t n);

}  // namespace automation
