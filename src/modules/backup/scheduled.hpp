#pragma once
// Scheduled backups: one pass over the job list starts every job whose next
// scheduled moment has come. The backup history is the pass's only memory.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/backup.hpp"

namespace backup {

using core::store::Job;

// The time text of the job's last run among history entries (newest first):
// the newest "success", "failed" or "started" entry of that job.
std::optional<std::string> last_run_text(const std::vector<core::json>& entries, std::string_view job_id);

// Whether an enabled job with a schedule is due at `now`.
bool schedule_due(const Job& job, const std::vector<core::json>& entries, std::chrono::sys_seconds now);

// What one pass did with a job it found due.
enum class ScheduledStep : uint8_t { started, skipped_busy, skipped_missing };
struct ScheduledOutcome {
  std::string job_id;
  ScheduledStep step;
};

// One pass at `now`; `start` runs the task of a job that is started (its
// "started" entry is written first). Returns what happened to each due job.
std::vector<ScheduledOutcome> run_scheduled_at(const core::Host& host, std::chrono::sys_seconds now,
                                               const std::function<void(const Job&)>& start);

}  // namespace backup
