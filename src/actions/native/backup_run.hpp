#pragma once
// One run of one backup job from start to end (the pre-run test, the engine,
// the history line, retention after a success and the alert after a
// failure), and the scheduled backups' pass that starts them as tasks. A
// retention that fails leaves the run a success and is told in its result
// ("retention"), its history line and an alert.
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"

namespace actions::native {

// Who started a run: a scheduled or automated run also raises its alert for
// a refused start, since nobody watches it.
enum class BackupOrigin : uint8_t { action, scheduled, automation };

core::AppResult<core::json> run_backup_job(const core::Host& host, const std::string& job_id,
                                           core::tasks::ProgressSink& sink, BackupOrigin origin = BackupOrigin::action);
// The body of a scheduled backup's task: run_backup_job, then finish the task.
void run_backup_task(const core::Host& host, core::tasks::TaskHandle task, const std::string& job_id);
// The scheduler row's pass: now from the clock, each job due started as a task.
void run_scheduled_backups(const core::Host& host);

}  // namespace actions::native
