/*
 * Checks a job's stored backups and reports a status with a readable detail. verify_job locks the
 * job and picks the check by engine: tar archives are listed from start to end, an rsync snapshot
 * is compared with the sources and sampled by copying, and restic and borg run their own check
 * command. Each check returns either a Check, which holds a verdict, or an error, which means the
 * check could not be carried out. Only a verdict reaches the history, and only a failed one raises
 * a warning.
 */
#include "actions/native/backup_verify.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/plural.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "core/util/walk.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/progress.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/status.hpp"
#include "modules/notifications/centre.hpp"

namespace actions::native {
using backup::Job;
using backup::JobLock;
using backup::backup_log;
using backup::borg_archive_glob;
using backup::cancel_of;
using backup::engine_env;
using backup::find_job;
using backup::job_dir;
using backup::log_to;
using backup::rsync_snapshots;
using backup::tar_archives;
using backup::tar_point_chain;
using backup::trimmed_source;
namespace fs = std::filesystem;
using core::AppError;
using core::json;

namespace {

// Status is "verified", "failed" or "unverifiable". Details stays null for tar, and holds the
// differing lines for rsync and the command's output for restic and borg.
struct Check {
  std::string status;
  std::string detail;
  json details = nullptr;
};

// Every archive the newest point needs is read, oldest first: a damaged
// full archive breaks each incremental one after it.
core::AppResult<Check> check_tar(const Job& job, core::tasks::ProgressSink& sink) {
  const auto archives = tar_archives(job);
  if (archives.empty()) return AppError::invalid("No archives");
  const std::string& newest = archives.back();
  auto chain = tar_point_chain(archives, newest);
  // Without a chain for the newest archive, that archive is still read on its own.
  if (chain.empty()) chain = {newest};
  size_t total = 0;
  for (const auto& name : chain) {
    const std::string path = (job_dir(job) / name).string();
    sink.progress(std::nullopt, fmt::format("Reading {}", name));
    if (name.ends_with(".gpg")) {
      // Lists the packet structure only, so a good result does not prove that the content can be
      // decrypted. Encrypted archives add nothing to the entry total.
      auto g = core::exec::run_streaming("gpg", {"--list-packets", "--", path}, {}, {}, cancel_of(sink), true);
      if (!g) return std::move(g).error();
      if (g->code != 0)
        return Check{"failed", fmt::format("{}: Encrypted archive structure INVALID (content check needs decryption)", name)};
      continue;
    }
    // Lines are counted as they come: a long listing outgrows what the
    // runner keeps. Standard error is kept whole, so its lines come off.
    size_t lines = 0;
    auto r = core::exec::run_streaming("tar", {"-tf", path}, {}, [&](std::string_view) { ++lines; }, cancel_of(sink),
                                       true);
    if (!r) return std::move(r).error();
    const size_t err_lines = core::util::split_lines(r->err).size();
    // With 1002 lines counted, 2 of them from standard error, 1000 entries remain. The comparison
    // keeps the unsigned subtraction from wrapping round when fewer lines were counted than
    // standard error holds.
    const size_t entries = lines >= err_lines ? lines - err_lines : 0;
    if (r->code != 0) return Check{"failed", fmt::format("{}: {} entries readable — ARCHIVE DAMAGED", name, entries)};
    total += entries;
  }
  if (newest.ends_with(".gpg")) return Check{"verified", "Encrypted archive structure valid (content check needs decryption)"};
  // The total runs over the whole chain: a full archive with 900 entries and an incremental one
  // with 12 give 912 beside the newest name.
  return Check{"verified", fmt::format("{}: {} entries readable", newest, total)};
}

// Copies each sample into `test`: how many copies read back the same.
core::AppResult<size_t> restore_test(const std::vector<std::string>& samples, const fs::path& test) {
  size_t matched = 0;
  for (const auto& s : samples) {
    const fs::path copy = test / fs::path(s).filename();
    std::error_code ec;
    // Samples keep only their file name here, so "a/config" and "b/config" share one copy.
    // Overwriting is harmless because each pair is compared before the next sample is copied.
    fs::copy_file(s, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return AppError::from_io(ec);
    std::ifstream a(s, std::ios::binary), b(copy, std::ios::binary);
    if (!a || !b) return AppError::from_io(std::make_error_code(std::errc::io_error));
    std::string ca((std::istreambuf_iterator<char>(a)), {}), cb((std::istreambuf_iterator<char>(b)), {});
    if (a.bad() || b.bad()) return AppError::from_io(std::make_error_code(std::errc::io_error));
    if (ca == cb) ++matched;
  }
  return matched;
}

// Runs two separate tests. The checksum comparison with the sources only informs, since a file
// edited after the backup differs as well; the status comes from the sample copies alone.
core::AppResult<Check> check_rsync(const Job& job, core::tasks::ProgressSink& sink) {
  const auto snapshots = rsync_snapshots(job);
  if (snapshots.empty()) return AppError::invalid("No backups to verify yet");
  const std::string& name = snapshots.back();
  const fs::path snap = job_dir(job) / name;
  // The "n" makes this a dry run and must stay: the snapshot is the destination, so a real run
  // would overwrite the backup with the current sources. The "c" compares content by checksum
  // instead of size and time.
  std::vector<std::string> args = {"-rcn", "--itemize-changes", "--no-inc-recursive"};
  for (const auto& e : job.excludes) args.push_back("--exclude=" + e);
  for (const auto& s : job.sources) args.push_back(trimmed_source(s));
  args.push_back(snap.string() + "/");
  sink.progress(std::nullopt, "Comparing checksums");
  size_t differing = 0;
  json differences = json::array();
  auto r = core::exec::run_streaming(
      "rsync", args, {},
      [&](std::string_view line) {
        if (!is_difference_line(line)) return;
        ++differing;
        // The count goes on past the cap: 350 differing files give a count of 350 and 200 listed
        // lines. File names can hold any bytes, and the JSON library refuses to write out invalid
        // UTF-8, hence the repair.
        if (differences.size() < 200) differences.push_back(core::util::repair_utf8(line));
      },
      cancel_of(sink), true);
  if (!r) return std::move(r).error();

  std::vector<std::string> samples;
  size_t regular = 0;
  core::util::WalkOptions opt;
  opt.same_filesystem = false;
  core::util::walk(snap.string(), opt, [&](const core::util::WalkEntry& e) {
    if (e.is_error() || e.type != core::util::WalkType::Regular) return core::util::WalkControl::Continue;
    // The index advances for regular files only, so folders and links do not shift which files are
    // sampled.
    if (is_restore_sample(regular++)) samples.emplace_back(e.path);
    return samples.size() >= kMaxSamples ? core::util::WalkControl::Stop : core::util::WalkControl::Continue;
  });
  const fs::path test = core::util::data_subdir("tmp") / fmt::format("restore-test-{}", core::util::now_ms_system());
  std::error_code ec;
  fs::create_directories(test, ec);
  if (ec) return AppError::from_io(ec);
  auto tested = restore_test(samples, test);
  // Removed on the way out of a failed copy too.
  fs::remove_all(test, ec);
  if (!tested) return std::move(tested).error();
  const size_t matched = *tested;
  Check c;
  c.status = matched == samples.size() ? "verified" : "failed";
  c.detail = fmt::format(
      "Snapshot {}: {} from current sources by checksum (changed since the backup or corrupted); "
      "restore test {}/{} files OK",
      name, core::util::count_of(differing, "file differs", "files differ"), matched, samples.size());
  c.details = json{{"differences", std::move(differences)}};
  return c;
}

core::AppResult<Check> check_repo(const Job& job, core::tasks::ProgressSink& sink) {
  const bool restic = job.engine == "restic";
  std::vector<std::string> args;
  if (restic) args = {"check", "--read-data-subset=5%"};
  // The job's own glob: "--last 1" is then this job's newest archive, not
  // whichever job wrote to the repository last.
  else args = {"check", "--verify-data", "--glob-archives=" + borg_archive_glob(job), "--last", "1"};
  // The engine name is also the program to run, so this must be reached only for "restic" and
  // "borg", as verify_job sees to.
  auto r = core::exec::run_streaming(job.engine, args, engine_env(job), log_to(sink), cancel_of(sink), true);
  if (!r) return std::move(r).error();
  Check c;
  // Any exit code but 0 fails the check, so a borg run that ends with warnings counts as failed
  // too.
  c.status = r->code == 0 ? "verified" : "failed";
  c.detail = restic ? "restic check with 5% data read" : "borg check --verify-data (latest archive)";
  // borg writes its log to standard error, while restic reports on standard output.
  c.details = json{{"output", restic ? r->out : r->err}};
  return c;
}

}  // namespace

// Takes every 97th file from the first on, up to the limit: indexes 0, 97 and 194 are samples one,
// two and three. This spreads the copies over the walk instead of taking neighbours from one
// folder.
bool is_restore_sample(size_t index) { return index % 97 == 0 && index / 97 < kMaxSamples; }

// Reads rsync's itemized lines: ">fc" followed by other flags is a file whose content differs,
// while ">f+++++++++" is one the snapshot lacks, such as a file created since the backup, and does
// not count.
bool is_difference_line(std::string_view line) {
  return line.starts_with(">f") && line.find("+++++++++") == std::string_view::npos;
}

core::AppResult<json> verify_job(const core::Host& host, const std::string& job_id, core::tasks::ProgressSink& sink) {
  auto found = find_job(job_id);
  if (!found) return std::move(found).error();
  const Job& job = *found;
  auto lock = JobLock::take(job.id);
  if (!lock) return std::move(lock).error();
  // Stands for an engine that none of the branches below handles.
  core::AppResult<Check> check = Check{"unverifiable", ""};
  if (job.engine == "tar") check = check_tar(job, sink);
  else if (job.engine == "rsync") check = check_rsync(job, sink);
  else if (job.engine == "restic" || job.engine == "borg") check = check_repo(job, sink);
  // A check that could not be carried out, or was refused for lack of backups, leaves no history
  // line and no alert, only the error to the caller.
  if (!check) return std::move(check).error();
  (void)backup_log().append(json{{"ts", core::util::now_iso()},
                                 {"job", job.id},
                                 {"name", job.name},
                                 {"result", check->status == "verified" ? "verify_ok" : "verify_failed"},
                                 {"detail", check->detail}});
  // An "unverifiable" result is logged as verify_failed above but raises no alert here.
  if (check->status == "failed")
    notifications::notify(host, "backup", "warning", fmt::format("Backup verification problem: {}", job.name),
                          check->detail, "backup");
  return json{{"details", check->details}, {"verification", {{"status", check->status}, {"detail", check->detail}}}};
}

}  // namespace actions::native
