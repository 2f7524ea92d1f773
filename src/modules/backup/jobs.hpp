#pragma once
// The stored backup jobs: backup-jobs.json in the configuration folder.
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/store/backup.hpp"

namespace backup {

using core::store::Job;

std::filesystem::path jobs_path();
// The jobs in file order; a missing or damaged file is an empty list.
std::vector<Job> load_jobs();
// The job with exactly this id, or invalid_input "Backup job not found".
core::AppResult<Job> find_job(std::string_view id);

}  // namespace backup
