/*
 * Carries a planned action through to the end of its task. The work goes either to the privileged
 * runner or to run_local, which takes a snapshot, executes and then verifies against that
 * snapshot. Both routes yield the same kind of outcome, from which one history entry, one
 * notification and the final task status are made. A failed verification is not an error here: the
 * work was done, so the task ends as Partial and keeps its result.
 */
#include <exception>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "actions/native.hpp"
#include "actions/verify.hpp"
#include "core/history.hpp"
#include "core/log.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "modules/notifications/centre.hpp"

namespace actions::exec {
namespace {

using core::tasks::Status;

// The status and detail are copied as they are; a missing `after` becomes null. The first star
// opens the optional, the second the box around the JSON.
core::json verification_value(const core::store::Verification& v) {
  core::json out = core::json::object();
  out["status"] = v.status;
  out["detail"] = v.detail;
  out["after"] = v.after ? **v.after : core::json();
  return out;
}

std::string error_text(const core::AppError& e) {
  return fmt::format("{} {}", e.message, e.detail.value_or(""));
}

void run_task_body(core::tasks::TaskHandle& task, Plan& plan, Action& action, const std::optional<std::string>& confirm) {
  // The duration is measured on the steady clock, so setting the system time during the run does
  // not distort it. The ISO time is only for the history entry.
  const int64_t started_ms = core::util::now_ms_steady();
  const std::string started = core::util::now_iso();
  task.progress(std::nullopt, plan.privileged ? "Waiting for administrator authentication" : "Running");

  core::AppResult<core::store::Outcome> run =
      plan.privileged ? run_privileged(action, plan, task, confirm) : run_local(action, plan, task);

  Status status;
  std::optional<core::json> result, error;
  core::history::HistoryEntry entry;
  if (run) {
    const auto& outcome = *run;
    // Only the word "failed" makes the task Partial; any other verification status counts as
    // success.
    status = outcome.verification.status == "failed" ? Status::Partial : Status::Success;
    core::json r = core::json::object();
    r["output"] = *outcome.result;
    r["verification"] = verification_value(outcome.verification);
    result = std::move(r);
    entry.verification = fmt::format("{}: {}", outcome.verification.status, outcome.verification.detail);
    // History gets redacted copies of both snapshots.
    if (outcome.before) entry.before = core::util::redact_value(**outcome.before);
    if (outcome.verification.after) entry.after = core::util::redact_value(**outcome.verification.after);
  } else {
    const auto& e = run.error();
    status = e.code == core::ErrorCode::Cancelled ? Status::Cancelled : Status::Failed;
    error = e.to_json();
    entry.verification = "not run";
    entry.error = error_text(e);
  }
  const std::string status_text(core::tasks::status_name(status));
  entry.id = task.id();
  entry.ts = started;
  entry.module = plan.module;
  entry.action = std::string(action.kind());
  entry.title = plan.title;
  entry.result = status_text;
  entry.privileged = plan.privileged;
  entry.recovery = plan.recovery;
  int64_t elapsed = core::util::now_ms_steady() - started_ms;
  // A negative value cast to unsigned would become a huge duration.
  entry.duration_ms = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
  core::history::record(std::move(entry));
  notifications::notify_operation(core::host(), plan.title, status_text, plan.module);
  // Comes last, so the history entry has been handed over before the task shows as ended. Exactly
  // one of result and error is set.
  task.finish(status, std::move(result), std::move(error));
}

}  // namespace

// Whatever is thrown ends the task as Failed, so it is not left running forever. The exception
// text goes to the log only.
void run_task(core::tasks::TaskHandle task, Plan plan, Action action, std::optional<std::string> confirm) {
  try {
    run_task_body(task, plan, action, confirm);
  } catch (const std::exception& e) {
    ZLOG_ERROR("actions", "action task {} ended abnormally: {}", task.id(), e.what());
    task.finish(Status::Failed, std::nullopt,
                core::AppError::make(core::ErrorCode::Internal, "task panicked").to_json());
  } catch (...) {
    task.finish(Status::Failed, std::nullopt,
                core::AppError::make(core::ErrorCode::Internal, "task panicked").to_json());
  }
}

core::AppResult<core::store::Outcome> run_local(const Action& action, const Plan& plan,
                                                core::tasks::ProgressSink& sink) {
  // Has to be taken before the work, or verify would compare the new state with itself.
  std::optional<core::json> before = verify::before_snapshot(action);
  core::AppResult<core::json> work = plan.native ? native::execute(action, sink) : run_steps(plan, sink);
  if (!work) return std::move(work).error();
  sink.progress(99.0, "Verifying result");
  // Reads the work's result, so it must run before that result is moved into the outcome below.
  core::store::Verification v = verify::verify(action, before, *work);
  core::store::Outcome outcome;
  outcome.result = std::move(work).value();
  if (before) outcome.before = core::JsonBox(std::move(*before));
  outcome.verification = std::move(v);
  return outcome;
}

}  // namespace actions::exec
