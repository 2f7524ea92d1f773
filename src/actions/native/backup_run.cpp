/*
 * Takes one backup job from its lock to its history line, and starts due jobs as tasks. A run
 * locks the job, passes the preflight, hands the job to the engine, thins old points if the job
 * has a retention count, and records the outcome. The engine's JSON travels through these steps
 * and gains the retention outcome and the duration before it goes back to the caller. The
 * scheduled path wraps the same run in a task and turns its result into the task's end.
 */
#include "actions/native/backup_run.hpp"

#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/native/backup_engine.hpp"
#include "actions/native/backup_prune.hpp"
#include "core/util/json_members.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/scheduled.hpp"
#include "modules/backup/status.hpp"
#include "modules/notifications/centre.hpp"

namespace actions::native {
using backup::Job;
using core::AppError;
using core::json;

namespace {

void alert_failure(const core::Host& host, const Job& job, const std::string& body) {
  notifications::notify(host, "backup", "critical", fmt::format("Backup '{}' failed", job.name), body,
                        "backup");
}

// The backup stands, but the points the policy drops stay and the
// destination keeps growing: told where a failed run is told, as a warning.
// The history's text.
std::string retention_failed(const core::Host& host, const Job& job, const AppError& e, json& out) {
  const std::string told = fmt::format("Old backups were not removed: {}", e.message);
  const std::string full = e.message + " " + e.detail.value_or("");
  out["retention"] = json{{"status", "failed"}, {"error", e.to_json()}};
  // The engine's own text stays in front: a detail of "12 files" becomes "12 files; Old backups
  // were not removed: ...". A result without a verification object or a text detail is left as it
  // is.
  if (auto v = out.find("verification"); v != out.end() && v->is_object())
    if (auto d = v->find("detail"); d != v->end() && d->is_string())
      *d = fmt::format("{}; {}", d->get<std::string>(), told);
  notifications::notify(host, "backup", "warning", fmt::format("Backup '{}': old backups were not removed", job.name),
                        full, "backup");
  return "Old backups were not removed: " + full;
}

}  // namespace

core::AppResult<json> run_backup_job(const core::Host& host, const std::string& job_id,
                                     core::tasks::ProgressSink& sink, BackupOrigin origin) {
  auto found = backup::find_job(job_id);
  if (!found) return std::move(found).error();
  const Job& job = *found;
  // The lock object lives until the function returns, so it spans the engine, retention and the
  // history line. verify_job takes the lock of the same job id.
  auto lock = backup::JobLock::take(job.id);
  if (!lock) return std::move(lock).error();

  const backup::Preflight pre = backup::preflight(host, job, backup::Purpose::run, backup::Detail::verdict);
  if (pre.problem) {
    backup::record_history(job, "failed", *pre.problem, 0);
    if (origin != BackupOrigin::action) alert_failure(host, job, *pre.problem);
    return AppError::invalid(*pre.problem);
  }
  EngineOptions opts;
  opts.host = host;
  opts.stamp = lock->fresh_stamp();
  // Asked before this run records its own success, so the answer speaks of earlier runs only.
  opts.may_create_repo = !backup::has_succeeded(job);
  const auto started = std::chrono::steady_clock::now();
  auto result = run_engine(job, sink, opts);
  if (!result) {
    const AppError& e = result.error();
    // A cancelled run gets a history line but no alert. Any other engine error alerts whatever the
    // origin, unlike the refused start above.
    if (e.code == core::ErrorCode::Cancelled) {
      backup::record_history(job, "cancelled", e.message, 0);
    } else {
      backup::record_history(job, "failed", e.message + " " + e.detail.value_or(""), 0);
      alert_failure(host, job, e.message);
    }
    return std::move(result).error();
  }
  json out = std::move(result).value();
  uint64_t bytes = 0;
  // A missing, non-integer or negative count leaves bytes at 0, so a signed -1 never turns into a
  // huge unsigned size in the history.
  if (auto b = out.find("bytes"); b != out.end() && b->is_number_integer() && b->get<int64_t>() >= 0)
    bytes = b->is_number_unsigned() ? b->get<uint64_t>() : static_cast<uint64_t>(b->get<int64_t>());
  // A job without any count has no policy: only "Apply retention" thins it
  // (keeping the newest), a run never deletes behind the user's back.
  std::optional<std::string> retention_error;
  const auto& keep = job.retention;
  if (keep.keep_last || keep.keep_daily || keep.keep_weekly || keep.keep_monthly) {
    auto removed = apply_retention(host, job, sink);
    if (removed)
      out["retention"] = json{{"status", "applied"}, {"removed", *removed}};
    else
      retention_error = retention_failed(host, job, removed.error(), out);
  }
  // Written after retention so that one line carries both outcomes. The error stays empty when
  // retention worked or the job has no policy.
  backup::record_history(job, "success", retention_error, bytes);
  out["duration_s"] =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  return out;
}

void run_backup_task(const core::Host& host, core::tasks::TaskHandle task, const std::string& job_id) {
  // The task itself serves as the progress sink, so it must stay unfinished until the run returns.
  auto r = run_backup_job(host, job_id, task, BackupOrigin::scheduled);
  if (r) {
    task.finish(core::tasks::Status::Success,
                json{{"verification", core::util::member_or_null(*r, "verification")},
                     {"retention", core::util::member_or_null(*r, "retention")}},
                std::nullopt);
  } else {
    task.finish(core::tasks::Status::Failed, std::nullopt, r.error().to_json());
  }
}

void run_scheduled_backups(const core::Host& host) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  backup::run_scheduled_at(host, now, [&host](const Job& job) {
    // The task may outlive this pass, so it gets its own copies of the job id and the host, not
    // references.
    core::tasks::spawn(
        fmt::format("Scheduled backup: {}", job.name), "backup", true,
        [id = job.id, host](core::tasks::TaskHandle task) { run_backup_task(host, std::move(task), id); });
  });
}

}  // namespace actions::native
