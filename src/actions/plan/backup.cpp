/*
 * Builds the plans for running, verifying and pruning a backup job and for restoring from one of
 * its snapshots. Both functions look the job up first and return that lookup's error if it fails.
 * The job plans take their refusal, details and warnings from one preflight call, while a restore
 * checks its target, paths and snapshot name itself. Neither adds a command step; the plans are
 * marked native.
 */
#include <fmt/core.h>

#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "core/util/plural.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/run.hpp"

namespace actions::plan {

core::AppResult<Plan> backup_job(BackupOp op, const std::string& job_id, const Machine& m) {
  auto job = backup::find_job(job_id);
  if (!job) return std::move(job).error();
  const bool prune = op == BackupOp::prune;
  const auto purpose = op == BackupOp::run ? backup::Purpose::run
                       : prune            ? backup::Purpose::prune
                                          : backup::Purpose::verify;
  // One preflight answers for the whole plan: a problem ends it here, and otherwise its lines and
  // warnings are copied into the preview below, in their order.
  const auto pre = backup::preflight(m.host, *job, purpose);
  if (pre.problem) return core::AppError::invalid(*pre.problem);
  Plan p = prune ? Plan::make("backup", fmt::format("{}: {}", "Apply retention policy", job->name),
                              "Delete backups older than the retention policy allows.")
           : op == BackupOp::verify
               ? Plan::make("backup", fmt::format("{}: {}", "Verify backup", job->name),
                            "Check integrity of the latest backup.")
               : Plan::make("backup", fmt::format("{}: {}", "Run backup", job->name),
                            "Back up the selected sources to the destination.");
  p.cancellable = true;
  p.native = true;
  if (prune) p.risk = Risk::Medium;
  for (const auto& line : pre.lines) p.detail(line);
  for (const auto& line : pre.warnings) p.warn(line);
  return std::move(p).finish();
}

core::AppResult<Plan> backup_restore(const std::string& job_id, const std::string& snapshot,
                                     const std::vector<std::string>& paths, const std::string& target) {
  auto job = backup::find_job(job_id);
  if (!job) return std::move(job).error();
  if (auto v = core::util::validate_path(target); !v) return std::move(v).error();
  // The target as it resolves: a link into /etc is as protected as /etc.
  if (core::util::canonical_protected(target, false))
    return core::AppError::make(core::ErrorCode::Protected, "Restore target must be inside your home or removable media");
  // A path is refused if it holds a NUL, which would cut it short as a C string, or a whole ..
  // piece, which could climb out of the target: docs/../../x fails, while notes..txt passes.
  for (const auto& path : paths) {
    bool bad = path.find('\0') != std::string::npos;
    for (auto part : core::util::split_fields(path, '/')) bad = bad || part == "..";
    if (auto r = core::util::ensure_valid(!bad, "path", path); !r) return std::move(r).error();
  }
  // A letter or digit first: nothing that could read as an option.
  auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // One to 80 characters: daily-7 passes, -daily fails on its first character. The empty test must
  // come before front(), which is undefined on an empty string.
  bool snapshot_ok = !snapshot.empty() && snapshot.size() <= 80 && word(snapshot.front());
  for (char c : snapshot) snapshot_ok = snapshot_ok && (word(c) || c == '_' || c == '.' || c == ':' || c == '-');
  if (auto r = core::util::ensure_valid(snapshot_ok, "snapshot", snapshot); !r) return std::move(r).error();
  Plan p = Plan::make("backup", fmt::format("Restore from {} ({})", job->name, snapshot),
                      fmt::format("Restore {} to {}",
                                  paths.empty() ? std::string("everything") : core::util::count_of(paths.size(), "item"),
                                  target));
  p.cancellable = true;
  p.native = true;
  p.risk = Risk::Medium;
  p.detail("Existing files at the target are not overwritten; conflicts are restored with a .restored suffix.");
  // The preview names at most the first 30 paths; the description above still counts them all.
  for (size_t i = 0; i < paths.size() && i < 30; ++i) p.detail(paths[i]);
  return std::move(p).finish();
}

}  // namespace actions::plan
