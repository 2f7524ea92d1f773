#pragma once
// The stored backup jobs: backup-jobs.json in the configuration folder, their
// validation and the queries that list and change them.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/backup.hpp"

namespace backup {

using core::store::Job;

std::filesystem::path jobs_path();
// The jobs in file order; a missing or damaged file is an empty list.
std::vector<Job> load_jobs();
// The job with exactly this id, or invalid_input "Backup job not found"
// (also for an id no save would accept).
core::AppResult<Job> find_job(std::string_view id);

// Ids reach the keyring command restic and borg split at blanks.
bool valid_job_id(std::string_view id);

// What validation needs of the machine.
struct SaveContext {
  std::filesystem::path home;
  std::function<bool()> rclone_installed;
  std::function<std::vector<std::string>()> rclone_remotes;
};
SaveContext machine_context(const core::Host& host);

// Defaults applied, id and created filled in, every rule checked against
// the other stored jobs (a job of the same id among them is the one being
// edited). The one check of a job before it is stored.
core::AppResult<Job> check_job(Job job, std::span<const Job> stored, const SaveContext& ctx);

// The names of the rclone remotes configured on the host; none when its rclone is missing.
std::vector<std::string> rclone_remotes(const core::Host& host);
std::string default_mode();
// "File backup", "Configuration backup" or "Software list backup".
std::string_view category(const Job& job);

// Queries.
core::Envelope jobs(const core::Host& host);
// The rows of "backup.jobs" from given history entries (newest first).
core::json job_rows(const core::Host& host, const std::vector<Job>& list, const std::vector<core::json>& entries);
core::AppResult<core::Envelope> save_job(const core::Host& host, const core::json& args);
core::AppResult<core::Envelope> delete_job(const std::string& id);

}  // namespace backup
