/*
 * Turns saved automation rules into JSON rows a person can read. list and pending load the rules
 * and hand them to views, which builds one view per rule; view starts from the rule's serialized
 * form and adds the texts and the next due time. Triggers and actions are loose JSON, so their
 * members are read through text_or and json_text, which put a fallback in place of a missing or
 * mistyped value instead of throwing. Nothing is kept between calls, and the time comes from the
 * host's clock.
 */
#include "modules/automation/view.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/time.hpp"
#include "core/schedule.hpp"

namespace automation {
using core::json;

namespace {

// The fallback also covers a value that is not an object and a member that is not a string, such
// as a number under "type".
std::string text_or(const json& obj, const char* key, std::string_view fallback) {
  if (obj.is_object())
    if (auto it = obj.find(key); it != obj.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

// Unlike text_or this accepts a member of whatever type, so a number 90 reads as 90 and an array
// keeps its brackets; absent and null both read as "unknown".
std::string json_text(const json& obj, const char* key) {
  if (obj.is_object())
    if (auto it = obj.find(key); it != obj.end() && !it->is_null()) return core::json_io::dump_compact(*it);
  return "unknown";
}

constexpr std::string_view kUser = "None (runs as your user)";
constexpr std::string_view kAdmin = "Administrator (PolicyKit prompt; runs only while the app is open)";

}  // namespace

std::optional<std::chrono::sys_seconds> next_due(const Automation& rule, std::chrono::sys_seconds now) {
  if (text_or(*rule.trigger, "type", "") != "schedule") return std::nullopt;
  // last only views the rule's own text, so the rule has to stay alive until next_run returns.
  std::optional<std::string_view> last;
  if (rule.last_run) last = *rule.last_run;
  return core::schedule::next_run(text_or(*rule.trigger, "schedule", ""), last, std::string_view(rule.created), now);
}

std::string trigger_text(const Automation& rule) {
  const json& t = *rule.trigger;
  const std::string type = text_or(t, "type", "");
  std::string out;
  if (type == "event") {
    auto label = event_label(text_or(t, "event", ""));
    out = label ? fmt::format("When {}", *label) : std::string("event");
  } else if (type == "schedule") {
    out = fmt::format("Schedule: {}", text_or(t, "schedule", ""));
  } else {
    // Every type but event and schedule lands here, a missing one included. The interval stays 15
    // unless check_minutes is an unsigned integer, so -5, 2.5 or "30" change nothing. Metric cpu,
    // op > and value 90 give: When cpu > 90 (checked every 15 min).
    uint64_t check = 15;
    if (t.is_object())
      if (auto it = t.find("check_minutes"); it != t.end() && it->is_number_unsigned()) check = it->get<uint64_t>();
    out = fmt::format("When {} {} {} (checked every {} min)", text_or(t, "metric", ""), text_or(t, "op", ""),
                      json_text(t, "value"), check);
  }
  if (rule.require_approval) out = fmt::format("{} · needs approval", out);
  return out;
}

std::string action_text(const json& a) {
  const std::string type = text_or(a, "type", "");
  if (type == "storage_scan") return "Record storage usage snapshot and check low space";
  if (type == "cleanup_user") return fmt::format("Clean user categories: {}", json_text(a, "categories"));
  if (type == "cleanup_system") return fmt::format("Clean system categories: {}", json_text(a, "categories"));
  if (type == "backup") return fmt::format("Run backup job {}", text_or(a, "job_id", ""));
  if (type == "update_check") return "Check for APT/Snap updates (from local indexes)";
  if (type == "security_audit") return "Compute security score and notify on failed checks";
  if (type == "hardware_check") return "Hardware diagnostics (sensors, errors)";
  if (type == "diagnostics") return fmt::format("Run {} diagnostic", text_or(a, "kind", "full"));
  if (type == "report") return fmt::format("Generate {} report", text_or(a, "kind", "health"));
  if (type == "notify") return fmt::format("Notify: {}", text_or(a, "message", ""));
  if (type == "apt_upgrade") return "Install all available updates";
  if (type == "update_index") return "Refresh package indexes";
  if (type == "snap_refresh") return "Refresh snaps";
  return "Unknown";
}

std::string permissions_text(const json& a) {
  const std::string type = text_or(a, "type", "");
  // Asked first, so a type that needs_window accepts shows the administrator text even if it is
  // also named below.
  if (needs_window(type)) return std::string(kAdmin);
  if (type == "snap_refresh") return "PolicyKit (snapd)";
  return std::string(kUser);
}

json view(const Automation& rule, const core::Host& host) {
  // next_due works in whole seconds: 1999 ms becomes second 1.
  const auto now = std::chrono::floor<std::chrono::seconds>(
      std::chrono::system_clock::time_point(std::chrono::milliseconds(host.wall_ms())));
  json v = rule.serialize_value();
  v["trigger_text"] = trigger_text(rule);
  v["action_text"] = action_text(*rule.action);
  v["permissions"] = permissions_text(*rule.action);
  auto next = next_due(rule, now);
  v["next_run"] = next ? json(core::util::iso_from_epoch(next->time_since_epoch().count())) : json(nullptr);
  return v;
}

namespace {

json views(const core::Host& host, const std::vector<Automation>& rules, bool pending_only) {
  json out = json::array();
  for (const auto& r : rules)
    if (!pending_only || r.pending_since) out.push_back(view(r, host));
  return out;
}

}  // namespace

core::Envelope list(const core::Host& host) { return core::envelope::ok(views(host, load(), false)); }

core::Envelope pending(const core::Host& host) { return core::envelope::ok(views(host, load(), true)); }

}  // namespace automation
