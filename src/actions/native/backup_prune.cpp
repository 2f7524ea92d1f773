/*
 * Removes a job's backups that its retention policy no longer keeps. prune_job finds the job,
 * takes its lock and hands over to apply_retention, which either lets restic or borg prune their
 * own repository or deletes rsync folders and tar archives one by one. apply_retention takes no
 * lock itself, so a caller that uses it directly has to hold the job's lock already.
 */
#include "actions/native/backup_prune.hpp"

#include <filesystem>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/plural.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/progress.hpp"
#include "modules/backup/retention.hpp"
#include "modules/backup/run.hpp"

namespace actions::native {
namespace fs = std::filesystem;
using backup::find_job;
using backup::JobLock;
using backup::verification;
using core::AppError;
using core::json;

namespace {

constexpr size_t kDetailCut = 2000;

AppError prune_failed(const std::string& message, const std::string& err) {
  return AppError::make(core::ErrorCode::CommandFailed, message).with_detail(core::exec::truncate(err, kDetailCut));
}

}  // namespace

core::AppResult<std::vector<std::string>> apply_retention(const core::Host& host, const core::store::Job& job,
                                                          core::tasks::ProgressSink& sink) {
  const auto log = backup::log_to(sink);
  if (job.engine == "restic") {
    auto r = host.run_streaming("restic", backup::restic_forget_args(job), backup::engine_env(job), log, {}, false);
    if (!r) return std::move(r).error();
    if (r->code != 0) return prune_failed("restic forget failed", r->err);
    return std::vector<std::string>{};
  }
  if (job.engine == "borg") {
    auto r = host.run_streaming("borg", backup::borg_prune_args(job), backup::engine_env(job), log, {}, false);
    if (!r) return std::move(r).error();
    // borg exits with 1 for warnings, which do not make the prune a failure.
    if (r->code != 0 && r->code != 1) return prune_failed("borg prune failed", r->err);
    return std::vector<std::string>{};
  }
  // An engine without a rule here removes nothing and reports success.
  if (job.engine != "rsync" && job.engine != "tar") return std::vector<std::string>{};
  const bool tar = job.engine == "tar";
  const auto names = tar ? backup::tar_archives(job) : backup::rsync_snapshots(job);
  const fs::path dir = backup::job_dir(job);
  std::vector<std::string> removed;
  // The first failed deletion ends the loop with an error. Backups removed before it stay removed,
  // and their names then appear only in the log.
  for (const auto& name : backup::retention_removals(names, job.retention, tar)) {
    sink.log(fmt::format("Removing old backup {}", name));
    std::error_code ec;
    const fs::path p = dir / name;
    // The status is taken without following links, so a link is removed itself and the folder it
    // points to keeps its contents. A name that is already gone sets no error in either branch.
    if (fs::is_directory(fs::symlink_status(p, ec)))
      fs::remove_all(p, ec);
    else
      fs::remove(p, ec);
    if (ec) return AppError::from_io(ec).with_detail(p.string());
    removed.push_back(name);
  }
  return removed;
}

core::AppResult<json> prune_job(const core::Host& host, const std::string& job_id, core::tasks::ProgressSink& sink) {
  auto job = find_job(job_id);
  if (!job) return std::move(job).error();
  // Held in a local until the result is built, so the deletions run entirely under the job's lock.
  auto lock = JobLock::take(job->id);
  if (!lock) return std::move(lock).error();
  auto removed = apply_retention(host, *job, sink);
  if (!removed) return std::move(removed).error();
  // For restic and borg the list is empty, so the message counts 0 even when they pruned
  // something.
  return json{{"removed", *removed},
              {"verification", verification(true, fmt::format("{} removed per retention policy",
                                                              core::util::count_of(removed->size(), "old backup")))}};
}

}  // namespace actions::native
