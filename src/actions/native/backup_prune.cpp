#include "actions/native/backup_prune.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "modules/backup/jobs.hpp"
#include "modules/backup/progress.hpp"
#include "modules/backup/retention.hpp"
#include "modules/backup/run.hpp"

namespace actions::native {
using backup::JobLock;
using backup::apply_retention;
using backup::find_job;
using backup::verification;

using core::json;

core::AppResult<json> prune_job(const std::string& job_id, core::tasks::ProgressSink& sink) {
  auto job = find_job(job_id);
  if (!job) return std::move(job).error();
  auto lock = JobLock::take(job->id);
  if (!lock) return std::move(lock).error();
  auto removed = apply_retention(*job, sink);
  if (!removed) return std::move(removed).error();
  return json{{"removed", *removed},
              {"verification",
               verification(true, fmt::format("{} old backup(s) removed per retention policy", removed->size()))}};
}

}  // namespace actions::native
