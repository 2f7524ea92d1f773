#include <fmt/format.h>

#include "actions/plan/arms_system.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/run.hpp"

namespace actions::plan {

core::AppResult<Plan> backup_job(BackupOp op, const std::string& job_id) {
  auto job = backup::find_job(job_id);
  if (!job) return std::move(job).error();
  const bool prune = op == BackupOp::prune;
  const auto pre = backup::preflight(*job, prune ? backup::Purpose::prune : backup::Purpose::run);
  if (pre.problem) return core::AppError::invalid(*pre.problem);
  Plan p = prune ? Plan::make("backup", fmt::format("{}: {}", "Apply retention policy", job->name),
                              "Delete backups older than the retention policy allows.")
                 : Plan::make("backup", fmt::format("{}: {}", "Run backup", job->name),
                              "Back up the selected sources to the destination.");
  p.cancellable = true;
  p.native = true;
  if (prune) p.risk = Risk::Medium;
  for (const auto& line : pre.lines) p.detail(line);
  for (const auto& line : pre.warnings) p.warn(line);
  return std::move(p).finish();
}

}  // namespace actions::plan
