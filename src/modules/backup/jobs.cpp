#include "modules/backup/jobs.hpp"

#include "core/store.hpp"
#include "core/util/folders.hpp"

namespace backup {

std::filesystem::path jobs_path() { return core::util::config_dir() / "backup-jobs.json"; }

std::vector<Job> load_jobs() { return core::store::load_json<std::vector<Job>>(jobs_path()); }

core::AppResult<Job> find_job(std::string_view id) {
  for (auto& job : load_jobs())
    if (job.id == id) return std::move(job);
  return core::AppError::make(core::ErrorCode::InvalidInput, "Backup job not found");
}

}  // namespace backup
