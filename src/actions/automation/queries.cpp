/*
 * Answers the requests that delete, switch, run, approve and preview automations. Changes to
 * stored rules go through `update`, whose callback edits the list or returns an error; the audit
 * lines and runs that follow depend on its success. Runs are handed to `run_as_task`, so a reply
 * carries a task id and not the run's outcome. A constant table near the end ties the request
 * names to the functions.
 */
#include "actions/automation/queries.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/util/time.hpp"
#include "actions/automation/engine.hpp"
#include "modules/automation/rules.hpp"
#include "modules/automation/runs.hpp"
#include "modules/automation/view.hpp"
#include "modules/mod.hpp"
#include "modules/services/health.hpp"

namespace automation {
using core::AppError;
using core::json;

namespace {

AppError not_found() { return AppError::invalid("Not found"); }

// The predicate keeps a reference to `id`, so the text must outlive it; the callers here use it up
// within one search or erase call.
auto with_id(const std::string& id) {
  return [&id](const Automation& a) { return a.id == id; };
}

}  // namespace

core::AppResult<core::Envelope> remove(const std::string& id) {
  auto saved = update([&](std::vector<Automation>& rules) -> core::AppResult<void> {
    // `erase_if` answers how many rules went; zero means the id was unknown, and the error keeps
    // the audit line below from being written.
    if (std::erase_if(rules, with_id(id)) == 0) return not_found();
    return {};
  });
  if (!saved) return std::move(saved).error();
  core::history::audit("automation_deleted", json{{"id", id}});
  return modules::ok(json{{"deleted", id}});
}

// Sets the flag alone: a rule waiting for approval keeps its `pending_since`, so it can still be
// approved or rejected after being switched off.
core::AppResult<core::Envelope> toggle(const core::Host& host, const std::string& id, bool enabled) {
  json shown;
  auto saved = update([&](std::vector<Automation>& rules) -> core::AppResult<void> {
    auto it = std::find_if(rules.begin(), rules.end(), with_id(id));
    if (it == rules.end()) return not_found();
    it->enabled = enabled;
    // Built after the flag is set and while `it` still points into the list, so the reply shows
    // the new state.
    shown = view(*it, host);
    return {};
  });
  if (!saved) return std::move(saved).error();
  return modules::ok(std::move(shown));
}

// Looks at neither `enabled` nor `pending_since`, so a rule that is switched off can still be run
// by hand. The 0 marks the first attempt.
core::AppResult<core::Envelope> run_now(const std::string& id) {
  auto rules = load();
  auto it = std::find_if(rules.begin(), rules.end(), with_id(id));
  if (it == rules.end()) return not_found();
  return modules::ok(json{{"task_id", run_as_task(*it, 0)}});
}

core::AppResult<core::Envelope> approve(const std::string& id, bool approve) {
  Automation copy;
  auto saved = update([&](std::vector<Automation>& rules) -> core::AppResult<void> {
    auto it = std::find_if(rules.begin(), rules.end(), with_id(id));
    if (it == rules.end()) return not_found();
    // A second answer to the same request stops here, because the first one cleared
    // `pending_since`.
    if (!it->pending_since) return AppError::invalid("This automation is not waiting for approval");
    it->pending_since.reset();
    // Copied after the reset, so the run started below carries no pending mark and needs nothing
    // from the callback's list.
    copy = *it;
    return {};
  });
  if (!saved) return std::move(saved).error();
  core::history::audit(approve ? "automation_approved" : "automation_rejected", json{{"id", id}, {"name", copy.name}});
  if (approve) return modules::ok(json{{"task_id", run_as_task(copy, 0)}});
  // A rejection starts no run but still leaves a result on the rule.
  record_result(id, "rejected", "Run rejected by the user");
  return modules::ok(json{{"rejected", id}});
}

core::Envelope events() {
  json out = json::array();
  for (const auto& e : EVENTS) out.push_back(json{{"id", e.id}, {"label", e.label}});
  return modules::ok(std::move(out));
}

json upcoming_items(const std::vector<Automation>& rules, std::chrono::sys_seconds now) {
  std::vector<std::pair<std::chrono::sys_seconds, json>> items;
  for (const auto& r : rules) {
    if (!r.enabled) continue;
    // Rules for which `next_due` finds no time are left out rather than shown without a date.
    auto at = next_due(r, now);
    if (!at) continue;
    items.emplace_back(
        *at, json{{"at", core::util::iso_from_epoch(at->time_since_epoch().count())}, {"id", r.id}, {"name", r.name}});
  }
  // By instant: texts with different offsets (either side of a clock change)
  // do not sort as the moments they name.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // An explicit array makes the answer [] and not null when no rule has a next time.
  json out = json::array();
  for (auto& [at, item] : items) out.push_back(std::move(item));
  return out;
}

core::Envelope upcoming(const core::Host& host) {
  // The host's clock decides what is upcoming; milliseconds are rounded down, so 61999 ms becomes
  // second 61.
  const auto now = std::chrono::floor<std::chrono::seconds>(
      std::chrono::system_clock::time_point(std::chrono::milliseconds(host.wall_ms())));
  json timers = services::timers(host).value;
  json system_timers = timers.is_object() && timers.contains("data") ? timers["data"] : json(nullptr);
  json data = {{"automations", upcoming_items(load(), now)}, {"system_timers", system_timers}};
  // Timers that could not be listed are unknown, not none: say why.
  if (!system_timers.is_array()) {
    // The reason may be absent or not a text, and then the general sentence is shown. The
    // automations are sent either way, under the status Partial.
    const json* a = timers.is_object() ? modules::member(timers, "_availability") : nullptr;
    const json* why = a ? modules::member(*a, "reason") : nullptr;
    return core::envelope::avail(
        core::envelope::Status::Partial,
        why && why->is_string() ? fmt::format("System timers: {}", why->get<std::string>()) : "System timers unknown",
        std::move(data));
  }
  return modules::ok(std::move(data));
}

json templates() {
  auto schedule = [](const char* s) { return json{{"type", "schedule"}, {"schedule", s}}; };
  auto item = [](const char* name, json trigger, json action) {
    return json{{"action", std::move(action)}, {"name", name}, {"trigger", std::move(trigger)}};
  };
  json approval = item("Weekly updates (with approval)", schedule("weekly sat 10:00"), json{{"type", "apt_upgrade"}});
  approval["require_approval"] = true;
  // Braces holding name and value pairs become JSON objects, while braces holding plain texts, as
  // for `categories`, become arrays. The disk condition asks for less than 10, so 9.9 percent free
  // meets it and 10 does not.
  return json::array({
      item("Weekly storage scan", schedule("weekly sun 10:00"), json{{"type", "storage_scan"}}),
      item("Monthly cache cleanup", schedule("monthly 1 11:00"),
           json{{"type", "cleanup_user"}, {"categories", {"thumbnails", "user_tmp", "old_downloads_partial"}}}),
      item("Daily update check", schedule("daily 09:00"), json{{"type", "update_check"}}),
      item("Weekly security audit", schedule("weekly mon 09:30"), json{{"type", "security_audit"}}),
      item("Weekly hardware health check", schedule("weekly wed 12:00"), json{{"type", "hardware_check"}}),
      item("Weekly health report", schedule("weekly fri 17:00"), json{{"type", "report"}, {"kind", "weekly"}}),
      item("Clean caches when disk space is low",
           json{{"type", "condition"}, {"metric", "disk_free_pct"}, {"op", "<"}, {"value", 10}, {"check_minutes", 30}},
           json{{"type", "cleanup_user"}, {"categories", {"thumbnails", "user_cache_old"}}}),
      item("Monthly maintenance reminder", schedule("monthly 1 10:00"),
           json{{"type", "notify"},
                {"message", "Time for monthly maintenance: review updates, cleanup suggestions and backups"}}),
      item("Notify when a USB device is connected", json{{"type", "event"}, {"event", "usb_connected"}},
           json{{"type", "notify"},
                {"message", "A USB device was connected. Check Devices → USB if you did not expect this."}}),
      item("Health check after a service fails", json{{"type", "event"}, {"event", "service_failed"}},
           json{{"type", "diagnostics"}, {"kind", "full"}}),
      approval,
      item(
          "Alert when backups are overdue",
          json{{"type", "condition"}, {"metric", "backup_age_days"}, {"op", ">"}, {"value", 7}, {"check_minutes", 720}},
          json{{"type", "notify"}, {"message", "Your last successful backup is more than 7 days old"}}),
  });
}

namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

// `adapt` names just the arguments taken from the request; the Host parameter of `toggle` and
// `upcoming` is not listed. The rows that change a rule or start a run leave out `Api::read`, so a
// new row needs that choice made.
constexpr modules::QueryRow kRows[] = {
    {"automation.list", adapt<&list>(), Api::read},
    {"automation.save", adapt<&save>(arg::whole)},
    {"automation.delete", adapt<&remove>(arg::text<"id">)},
    {"automation.toggle", adapt<&toggle>(arg::text<"id">, arg::flag<"enabled">)},
    {"automation.run_now", adapt<&run_now>(arg::text<"id">)},
    {"automation.approve", adapt<&approve>(arg::text<"id">, arg::flag<"approve">)},
    {"automation.pending", adapt<&pending>(), Api::read},
    {"automation.history", adapt<&history>(), Api::read},
    {"automation.events", adapt<&events>(), Api::read},
    {"automation.upcoming", adapt<&upcoming>(), Api::read},
    {"automation.templates", adapt<&templates>(), Api::read},
};
}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace automation
