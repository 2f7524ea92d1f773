/*
 * Starts the jobs whose scheduled moment has come. A pass loads the jobs, reads the history once,
 * and lets schedule_due work out the next moment from a job's newest entry. A due job then has its
 * lock and its destination tested, gets a "started" entry and is handed to the callback. The
 * entries written here are what later passes decide by.
 */
#include "modules/backup/scheduled.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/tasks.hpp"
#include "core/util/time.hpp"
#include "core/schedule.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/status.hpp"
#include "modules/notifications/centre.hpp"

namespace backup {
using core::json;

std::optional<std::string> last_run_text(const std::vector<json>& entries, std::string_view job_id) {
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    auto id = e.find("job");
    auto r = e.find("result");
    if (id == e.end() || !id->is_string() || id->get_ref<const std::string&>() != job_id) continue;
    if (r == e.end() || !r->is_string()) continue;
    const auto& result = r->get_ref<const std::string&>();
    if (result != "success" && result != "failed" && result != "started") continue;
    // The newest matching entry decides alone: if its time is missing, there is no answer, and
    // older entries are not tried.
    auto ts = e.find("ts");
    if (ts == e.end() || !ts->is_string()) return std::nullopt;
    return ts->get<std::string>();
  }
  return std::nullopt;
}

bool schedule_due(const Job& job, const std::vector<json>& entries, std::chrono::sys_seconds now) {
  if (!job.enabled || !job.schedule || job.schedule->empty()) return false;
  const auto last = last_run_text(entries, job.id);
  std::optional<std::string_view> last_view;
  // The view points into `last`, which must live until next_run has returned.
  if (last) last_view = *last;
  auto next = core::schedule::next_run(*job.schedule, last_view, job.created, now);
  return next && now >= *next;
}

std::vector<ScheduledOutcome> run_scheduled_at(const core::Host& host, std::chrono::sys_seconds now,
                                               const std::function<void(const Job&)>& start) {
  std::vector<ScheduledOutcome> out;
  // Every scheduler pass asks; the history is parsed only when a job runs on
  // a schedule at all.
  const auto jobs = load_jobs();
  if (std::none_of(jobs.begin(), jobs.end(),
                   [](const Job& j) { return j.enabled && j.schedule && !j.schedule->empty(); }))
    return out;
  const auto entries = backup_log().read_recent(2000);
  for (const auto& job : jobs) {
    if (!schedule_due(job, entries, now)) continue;
    // A job whose previous run, restore or prune still holds its lock waits
    // for a later pass; a second writer at the same destination would clash.
    if (!JobLock::take(job.id)) {
      // Nothing is written to the history, so the job is still due at the next pass.
      out.push_back({job.id, ScheduledStep::skipped_busy});
      continue;
    }
    // The lock tested above was a temporary and is already released, so the started task can take
    // it itself.
    if (destination_missing(job, entries)) {
      // last_run_text counts "failed" as a run, so this moment is used up and the alert does not
      // repeat on each pass while the drive is away.
      record_history(job, "failed", "Destination not available at scheduled time (drive not connected?)", 0);
      notifications::notify(host, "backup", "warning", fmt::format("Scheduled backup '{}' skipped", job.name),
                            "Destination drive is not connected", "backup");
      out.push_back({job.id, ScheduledStep::skipped_missing});
      continue;
    }
    (void)backup_log().append(
        json{{"ts", core::util::now_iso()}, {"job", job.id}, {"name", job.name}, {"result", "started"}});
    // The "started" entry is in the log by now, so a pass during the run sees this moment as
    // taken.
    start(job);
    out.push_back({job.id, ScheduledStep::started});
  }
  return out;
}

}  // namespace backup
