/*
 * Carries out one attempt of an automation and settles its outcome. `execute` passes the task
 * handle to `run_body`, which picks the work by the action's `type` and answers a detail text or
 * an error. Some types do their work on this task, while others only start a separate one through
 * `start_action`. Back in `execute`, the outcome is classified, redacted, stored on the rule and
 * in the run log, and a failure also warns and may lead to a retry. Ending the task comes last,
 * after the result has been handed to both records.
 */
#include "actions/automation/runner.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actions/automation/engine.hpp"
#include "actions/native/backup_run.hpp"
#include "actions/native/cleanup_run.hpp"
#include "actions/native/diagnostic_run.hpp"
#include "core/json.hpp"
#include "core/ports.hpp"
#include "core/store/prefs.hpp"
#include "core/util/plural.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "features/posture/score.hpp"
#include "features/reports/saved.hpp"
#include "modules/automation/runs.hpp"
#include "modules/hardware/selfcheck.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/storage/history.hpp"
#include "modules/storage/usage.hpp"
#include "modules/updates/counts.hpp"

namespace automation {
using core::AppError;
using core::json;

namespace {

using modules::member;

// A member of the wrong type counts as missing, so a number where a text belongs gives the
// fallback; an empty text is kept.
std::string text_or(const json& obj, const char* key, std::string_view fallback) {
  const json* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

// A member written as JSON ("unknown" when missing or null).
std::string json_text(const json& obj, const char* key) {
  const json* v = member(obj, key);
  return v && !v->is_null() ? core::json_io::dump_compact(*v) : std::string("unknown");
}

// nlohmann keeps signed and unsigned integers apart: a count stored from a signed `int` answers 0
// here even when it is positive, as do missing, negative and fractional values.
uint64_t unsigned_at(const json& obj, const char* key) {
  const json* v = member(obj, key);
  return v && v->is_number_unsigned() ? v->get<uint64_t>() : 0;
}

std::vector<std::string> text_list(const json& action) {
  std::vector<std::string> out;
  if (const json* c = member(action, "categories"); c && c->is_array())
    for (const json& e : *c)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::string joined(const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ", ")); }

// The "check" texts of a report's data "checks" whose `key` is one of `values`.
std::vector<std::string> checks_where(const json& data, const char* key,
                                      std::initializer_list<std::string_view> values) {
  std::vector<std::string> out;
  const json* checks = member(data, "checks");
  if (!checks || !checks->is_array()) return out;
  for (const json& c : *checks) {
    const json* name = member(c, "check");
    if (!name || !name->is_string()) continue;
    const std::string v = text_or(c, key, "");
    for (auto want : values)
      if (v == want) {
        out.push_back(name->get<std::string>());
        break;
      }
  }
  return out;
}

// Success means that the separate task was started. How that task ends reaches neither this run's
// result nor its retry decision.
core::AppResult<std::string> started(const RunnerHooks& hooks, const json& action) {
  auto id = start_action(action, hooks);
  if (!id) return std::move(id).error();
  return fmt::format("Started task {} (see Tasks)", *id);
}

std::string verification_detail(const json& reply, std::string_view fallback) {
  const json* v = member(reply, "verification");
  return v ? text_or(*v, "detail", fallback) : std::string(fallback);
}

}  // namespace

core::AppResult<std::string> start_action(const json& action, const RunnerHooks& hooks) {
  // A hook wins over the installed starter. With neither, the error makes the run fail like any
  // other, so the warning and the retry apply.
  if (hooks.start_action) return hooks.start_action(action);
  // The pipeline sits above this module; the application installs its door.
  if (const auto* start = core::ports::action_starter()) return (*start)(action);
  return core::AppError::make(core::ErrorCode::Internal, "This process cannot start actions");
}

// Without a hook this blocks the calling thread for the whole delay, so call it on a thread that
// has nothing else to do.
void wait_before_retry(std::chrono::minutes delay, const RunnerHooks& hooks) {
  if (hooks.wait)
    hooks.wait(delay);
  else
    std::this_thread::sleep_for(delay);
}

// The rule's action must be set, as it is read right away. Exceptions are let through for
// `execute` to turn into a failed outcome.
core::AppResult<std::string> run_body(const Automation& rule, core::tasks::ProgressSink& sink,
                                      const RunnerHooks& hooks) {
  const json& action = *rule.action;
  const std::string type = text_or(action, "type", "");

  if (type == "storage_scan") {
    storage::record_usage_sample(hooks.host);
    // The limit comes from the preferences at the time of the run, not from the rule.
    const double threshold = core::store::load_prefs().thresholds.disk_free_pct;
    auto low = storage::low_space_mounts(hooks.host, threshold);
    for (const auto& [mount, free_pct] : low)
      notifications::notify(hooks.host, "storage", "warning", fmt::format("Low disk space on {}", mount),
                            fmt::format("{:.1f}% free", free_pct), "storage");
    return fmt::format("Usage recorded; {}", core::util::count_of(low.size(), "low-space mount"));
  }
  if (type == "cleanup_user") {
    auto reply = actions::native::clean_categories(text_list(action), sink);
    if (!reply) return std::move(reply).error();
    return fmt::format("Freed {}", modules::fmt_bytes(unsigned_at(*reply, "freed")));
  }
  if (type == "cleanup_system")
    return started(hooks, json{{"kind", "cleanup_system"}, {"categories", text_list(action)}});
  if (type == "backup") {
    auto reply = actions::native::run_backup_job(hooks.host, text_or(action, "job_id", ""), sink,
                                                actions::native::BackupOrigin::automation);
    if (!reply) return std::move(reply).error();
    return verification_detail(*reply, "done");
  }
  if (type == "update_check") {
    // Without this the next call could answer with counts from an earlier reading.
    updates::clear_cached_counts(hooks.host);
    const json counts = updates::cached_counts(hooks.host);
    const std::string figures = updates::counts_text(counts);
    // Nothing is sent when both counts are 0. With apt 3, snap 1 and security 0 the sum is 4 and
    // the level is info; a security count of 1 raises it to warning.
    if (unsigned_at(counts, "apt") + unsigned_at(counts, "snap") > 0)
      notifications::notify(hooks.host, "updates", unsigned_at(counts, "security") > 0 ? "warning" : "info",
                            "Updates available", figures, "updates");
    return figures + " updates";
  }
  if (type == "security_audit") {
    const json report = posture::score(hooks.host).value;
    // nlohmann's const `operator[]` requires the key to exist, so `member` looks first and a
    // report without data is read as null.
    const json data = member(report, "data") ? report["data"] : json();
    const auto failed = checks_where(data, "result", {"fail"});
    const std::string score = json_text(data, "score");
    if (!failed.empty())
      notifications::notify(hooks.host, "security", "warning", fmt::format("Security score {}", score),
                            joined(failed), "security");
    return fmt::format("Score {}; failed: {}", score, joined(failed));
  }
  if (type == "hardware_check") {
    const json report = hardware::diagnostics(hooks.host).value;
    const json data = member(report, "data") ? report["data"] : json();
    // Warnings count as problems here, unlike in the security audit, which lists failures only.
    const auto problems = checks_where(data, "status", {"fail", "warn"});
    if (!problems.empty())
      notifications::notify(hooks.host, "hardware", "warning", "Hardware check found problems", joined(problems),
                            "hardware");
    return core::util::count_of(problems.size(), "issue");
  }
  if (type == "diagnostics") {
    auto reply = actions::native::run_diagnostic(hooks.host, text_or(action, "kind", "full"), sink);
    if (!reply) return std::move(reply).error();
    return verification_detail(*reply, "");
  }
  if (type == "report") {
    auto path = reports::generate_and_save(hooks.host, text_or(action, "kind", "weekly"));
    if (!path) return std::move(path).error();
    notifications::notify(hooks.host, "maintenance", "info", "Report generated", *path, "reports");
    return fmt::format("Saved {}", *path);
  }
  if (type == "notify") {
    notifications::notify(hooks.host, "maintenance", "info", rule.name, text_or(action, "message", ""), "automation");
    return std::string("Notification sent");
  }
  if (type == "apt_upgrade") return started(hooks, json{{"kind", "apt_upgrade"}, {"packages", json::array()}});
  if (type == "update_index") return started(hooks, json{{"kind", "apt_update_index"}});
  if (type == "snap_refresh") return started(hooks, json{{"kind", "snap_refresh"}});
  // An action whose `type` is missing or matches no branch ends here and is recorded as a failed
  // run.
  return AppError::invalid("unknown action");
}

void execute(core::tasks::TaskHandle task, const Automation& rule, uint32_t attempt, const RunnerHooks& hooks) {
  const int64_t start_ms = core::util::now_ms_system();
  core::AppResult<std::string> outcome = AppError::make(core::ErrorCode::Internal, "automation run failed");
  try {
    outcome = run_body(rule, task, hooks);
  } catch (const std::exception& e) {
    // Turning the exception into an error lets the recording, the retry and `task.finish` below
    // still happen.
    outcome = AppError::make(core::ErrorCode::Internal, e.what());
  }

  std::string result;
  std::string detail;
  std::optional<AppError> error;
  if (outcome) {
    result = "success";
    detail = *outcome;
  } else {
    error = std::move(outcome).error();
    result = error->code == core::ErrorCode::Cancelled ? "cancelled" : "failed";
    detail = result == "cancelled" ? error->message : fmt::format("{} {}", error->message, error->detail.value_or(""));
  }
  // The detail and the error are shown, exported and served: no secret of a
  // failing command is kept in them.
  detail = core::util::redact(detail);

  // Both records take the redacted text, so they belong below the redaction. The log counts
  // attempts from 1: attempt 0 is written as 1.
  record_result(rule.id, result, detail);
  (void)runs_log().append(
      run_line(rule.id, rule.name, *rule.action, result, detail, core::util::now_ms_system() - start_ms, attempt + 1));

  // A cancelled run is recorded but neither warned about nor retried.
  if (result == "failed") {
    notifications::notify(hooks.host, "automation", "warning", fmt::format("Automation failed: {}", rule.name),
                          detail, "automation");
    // `retry.max` counts the first attempt too: with 3, attempts 0 and 1 schedule another, and
    // attempt 2 does not because 2 + 1 is not below 3. A value of 0 or 1 means a single run. A
    // delay of 0 minutes is raised to 1.
    if (attempt + 1 < rule.retry.max)
      retry_later(rule, attempt, std::max<uint32_t>(rule.retry.delay_minutes, 1), hooks);
  }

  const core::tasks::Status status = result == "success"     ? core::tasks::Status::Success
                                     : result == "cancelled" ? core::tasks::Status::Cancelled
                                                             : core::tasks::Status::Failed;
  std::optional<json> error_json;
  // The error object holds its own message and detail, which the redaction of `detail` above did
  // not touch.
  if (error) error_json = core::util::redact_value(error->to_json());
  task.finish(status, json{{"detail", detail}}, std::move(error_json));
}

}  // namespace automation
