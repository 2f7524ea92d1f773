/*
 * Checks automation rules and keeps them in automations.json. A save reads the rule from the
 * arguments, checks it against the tables and the lookups, then merges it into the stored list
 * inside update(), and afterwards writes an audit entry and returns the rule's view. Run results
 * take the same update() path, so both kinds of change work on the list as loaded there and not on
 * an earlier copy.
 */
#include "modules/automation/rules.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "core/schedule.hpp"
#include "modules/automation/view.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/cleanup/categories.hpp"
#include "modules/mod.hpp"

namespace automation {
using core::AppError;
using core::json;

namespace {

AppError invalid(std::string_view message) { return AppError::invalid(std::string(message)); }

template <size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view v) {
  return std::find(table.begin(), table.end(), v) != table.end();
}

// A member as text, or the empty text when it is missing or not a text.
std::string text_member(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

using modules::member;

// Returns the first problem found, or nothing when the trigger is valid. A missing or non-text
// type becomes the empty text, matches no branch and ends at the last error.
std::optional<AppError> check_trigger(const json& trigger) {
  const json* type = member(trigger, "type");
  const std::string t = type && type->is_string() ? type->get<std::string>() : std::string();
  if (t == "schedule") {
    // A missing schedule reaches the parser as empty text, so the parser's own error is what the
    // caller gets.
    if (auto s = core::schedule::parse_schedule(text_member(trigger, "schedule")); !s) return std::move(s).error();
    return std::nullopt;
  }
  if (t == "condition") {
    const json* metric = member(trigger, "metric");
    if (!metric || !metric->is_string() || !in(CONDITION_METRICS, metric->get_ref<const std::string&>()))
      return invalid("Unknown metric");
    const json* op = member(trigger, "op");
    if (!op || !op->is_string() || !(*op == "<" || *op == ">" || *op == "=")) return invalid("op must be < > =");
    const json* value = member(trigger, "value");
    if (!value || !value->is_number()) return invalid("value must be a number");
    return std::nullopt;
  }
  if (t == "event") {
    const json* event = member(trigger, "event");
    // The label itself is not used; having one is the test that the event is in the EVENTS table.
    if (!event || !event->is_string() || !event_label(event->get_ref<const std::string&>()))
      return invalid("Unknown event");
    return std::nullopt;
  }
  return invalid("trigger.type must be schedule, condition or event");
}

// Types without a branch of their own, such as "storage_scan", need nothing beyond a known type.
// The lookups are passed in so that the check does not depend on the real backup jobs and cleanup
// categories.
std::optional<AppError> check_action(const json& action, const SaveLookups& lookups) {
  const json* type = member(action, "type");
  if (!type || !type->is_string() || !in(ACTION_TYPES, type->get_ref<const std::string&>()))
    return invalid("Unknown action");
  const std::string& t = type->get_ref<const std::string&>();
  if (t == "backup") return lookups.backup_job(text_member(action, "job_id"));
  if (t == "notify") {
    const json* message = member(action, "message");
    if (!message || !message->is_string() || char_count(message->get_ref<const std::string&>()) > 200)
      return invalid("Message required (≤200 chars)");
    return std::nullopt;
  }
  if (t == "cleanup_user" || t == "cleanup_system") {
    const json* cats = member(action, "categories");
    // Categories are optional: a missing or non-array value is accepted here, and an empty array
    // passes the loop below as well.
    if (!cats || !cats->is_array()) return std::nullopt;
    for (const json& c : *cats) {
      const std::string id = c.is_string() ? c.get<std::string>() : std::string();
      auto system = lookups.category_is_system(id);
      if (!system) return invalid(fmt::format("Unknown cleanup category {}", id));
      // The category's group must match the action in both directions: a system category under
      // "cleanup_user" gives true != false and is refused, as is a user category under
      // "cleanup_system".
      if (*system != (t == "cleanup_system")) return invalid("Category/group mismatch");
    }
  }
  return std::nullopt;
}

// A new rule's id: "a" and the wall clock in milliseconds, moved on past any
// id the list already holds (two saves in one millisecond, or a clock set back).
std::string fresh_id(const std::vector<Automation>& list, int64_t ms) {
  // Must run on the list loaded inside update(), or another writer could take the id in between.
  // With "a1000" and "a1001" in the list and ms = 1000, the loop returns "a1002".
  for (;; ++ms) {
    std::string id = fmt::format("a{}", ms);
    if (std::none_of(list.begin(), list.end(), [&](const Automation& a) { return a.id == id; })) return id;
  }
}

}  // namespace

std::optional<std::string_view> event_label(std::string_view id) {
  for (const auto& e : EVENTS)
    if (e.id == id) return e.label;
  return std::nullopt;
}

bool needs_window(std::string_view action_type) {
  return action_type == "apt_upgrade" || action_type == "update_index" || action_type == "cleanup_system";
}

// Cuts between characters, never inside one: for "é!" and n = 1 the index moves past both bytes of
// "é". A text shorter than n comes back whole, and n = 0 gives an empty text.
std::string first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) core::util::next_code_point(s, i);
  return std::string(s.substr(0, i));
}

// ---- store ----

std::filesystem::path store_path() { return core::util::config_dir() / "automations.json"; }

std::vector<Automation> load() { return core::store::load_json<std::vector<Automation>>(store_path()); }

core::AppResult<void> save_list(const std::vector<Automation>& list) {
  return core::store::save_json(store_path(), list);
}

core::AppResult<std::vector<Automation>> update(
    const std::function<core::AppResult<void>(std::vector<Automation>&)>& change) {
  return core::store::update<std::vector<Automation>>(store_path(), change);
}

// Redaction comes before the cut to 300 characters; cutting first could leave half a secret that
// redact no longer recognises.
void set_result(Automation& rule, std::string_view result, std::string_view detail) {
  rule.last_run = core::util::now_iso();
  rule.last_result = std::string(result);
  // Shown, exported and served: no secret of a failing command stays in it.
  rule.last_detail = first_chars(core::util::redact(detail), 300);
}

void record_result(std::string_view id, std::string_view result, std::string_view detail) {
  (void)update([&](std::vector<Automation>& list) -> core::AppResult<void> {
    auto it = std::find_if(list.begin(), list.end(), [&](const Automation& a) { return a.id == id; });
    // The rule may have been deleted while its run was going on; its result is then dropped
    // without an error.
    if (it != list.end()) set_result(*it, result, detail);
    return {};
  });
}

// ---- save ----

SaveLookups SaveLookups::real() {
  SaveLookups l;
  l.backup_job = [](std::string_view id) -> std::optional<AppError> {
    auto job = backup::find_job(id);
    if (!job) return std::move(job).error();
    // Only the job's existence matters here, so the job itself is discarded.
    return std::nullopt;
  };
  l.category_is_system = [](std::string_view id) -> std::optional<bool> {
    const auto* c = cleanup::find_category(id);
    if (!c) return std::nullopt;
    return c->system;
  };
  return l;
}

std::optional<AppError> check_rule(const Automation& rule, const SaveLookups& lookups) {
  // Trimming serves just the blank test, and the stored name keeps its spaces. The limit counts
  // bytes, not characters: 41 two-byte letters make 82 and are refused.
  if (core::util::trim_view(rule.name).empty() || rule.name.size() > 80) return invalid("Name required");
  if (auto e = check_trigger(*rule.trigger)) return e;
  if (auto e = check_action(*rule.action, lookups)) return e;
  if (rule.retry.max > 5 || rule.retry.delay_minutes > 1440) return invalid("Retry: max ≤ 5, delay ≤ 1440 min");
  return std::nullopt;
}

core::AppResult<core::Envelope> save(const core::Host& host, const json& args) {
  return save_with(host, args, SaveLookups::real());
}

core::AppResult<core::Envelope> save_with(const core::Host& host, const json& args, const SaveLookups& lookups) {
  const json* given = member(args, "automation");
  // A missing "automation" member is read as null, so it fails or passes by the same deserialising
  // step as a malformed one.
  auto read = Automation::deserialize_value(given ? *given : json(nullptr));
  if (!read) return invalid(fmt::format("Invalid automation: {}", read.error().message));
  Automation rule = std::move(read).value();
  // An empty id marks a new rule. The flag is kept because the id is filled in later, inside the
  // update.
  const bool fresh = rule.id.empty();
  if (fresh) rule.created = core::util::now_iso();
  if (auto e = check_rule(rule, lookups)) return std::move(*e);

  // Read once before the update; fresh_id moves on from it if that id is already taken.
  const int64_t ms = core::util::now_ms_system();
  auto saved = update([&](std::vector<Automation>& list) -> core::AppResult<void> {
    if (fresh) rule.id = fresh_id(list, ms);
    auto it = std::find_if(list.begin(), list.end(), [&](const Automation& a) { return a.id == rule.id; });
    // The run fields of an existing rule come from the store, so an edit form opened before the
    // latest run cannot put older results back. A pending approval is carried over only while the
    // rule still asks for approval.
    if (it != list.end()) {
      rule.last_run = it->last_run;
      rule.last_result = it->last_result;
      rule.last_detail = it->last_detail;
      if (rule.require_approval) rule.pending_since = it->pending_since;
    }
    // Removes the old entry, and any duplicates with the same id, before the new one is added; an
    // edited rule therefore moves to the end of the list. The iterator found above is invalid from
    // here on.
    std::erase_if(list, [&](const Automation& a) { return a.id == rule.id; });
    // Copied, not moved: the audit entry and the returned view below still need the rule,
    // including the id set in this lambda.
    list.push_back(rule);
    return {};
  });
  // A failed write returns before the audit, so the history holds no save that did not happen.
  if (!saved) return std::move(saved).error();
  json action_type = nullptr;
  if (const json* t = member(*rule.action, "type")) action_type = *t;
  core::history::audit("automation_saved", json{{"id", rule.id}, {"name", rule.name}, {"action", action_type}});
  return modules::ok(view(rule, host));
}

}  // namespace automation
