/*
 * Makes one recovery point for a job and reports it as a JSON object with its name, size and a
 * verification. run_engine picks the runner, and each runner first prepares its destination, a job
 * folder or a repository, then runs the tool through opts.host and judges its exit code. The rsync
 * and tar runs build under an in-progress name and give the result its final name only at the end,
 * so later runs that list snapshots see finished ones. The tar run also carries two state files
 * from run to run, and these must move on only after the archive they describe is in place.
 */
#include "actions/native/backup_engine.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "modules/backup/engines.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/progress.hpp"
#include "modules/mod.hpp"
#include "modules/software/manifest.hpp"

namespace actions::native {
namespace fs = std::filesystem;
using backup::borg_create_args;
using backup::cancel_of;
using backup::engine_env;
using backup::gpg_encrypt_args;
using backup::Job;
using backup::job_dir;
using backup::log_to;
using backup::restic_backup_args;
using backup::restic_progress_line;
using backup::rsync_args;
using backup::rsync_link_base;
using backup::rsync_progress_line;
using backup::rsync_snapshots;
using backup::slug;
using backup::sources_present;
using backup::tar_archives;
using backup::tar_args;
using backup::tar_level0_due;
using backup::verification;
using core::AppError;
using core::ErrorCode;
using core::json;

namespace {

constexpr size_t kDetailCut = 2000;

// Looks at the entry itself and does not follow links, so a dangling link counts as present. A
// path that cannot be looked up reads as absent.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// For leftovers that may not exist: a missing file is no error, and any other failure is dropped
// so that it cannot hide the result being returned.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

AppError failed(const std::string& message, std::string detail) {
  return AppError::make(ErrorCode::CommandFailed, message).with_detail(std::move(detail));
}

// An unreadable size becomes 0, which run_tar turns into a failed verification.
uint64_t size_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Leaves the source in place, which run_tar needs when it derives its working state from
// level0.snar.
core::AppResult<void> copy_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return AppError::from_io(ec);
  return {};
}

// A plain rename: it replaces an existing file in one step but fails across file systems, so both
// paths should lie in the same folder tree, as they do for the callers here.
core::AppResult<void> move_to(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return AppError::from_io(ec);
  return {};
}

// A folder that already exists is a success, so every run can call it.
core::AppResult<void> make_dir(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return AppError::from_io(ec);
  return {};
}

// ---- software list ----

core::AppResult<json> run_app_list(const Job& job, const EngineOptions& opts) {
  // Stays null when the software module's answer has no "data" member. The file then holds null
  // and the three counts below are 0.
  json data = nullptr;
  if (opts.manifest) {
    data = opts.manifest();
  } else {
    auto env = software::manifest(opts.host);
    if (env.value.is_object())
      if (auto it = env.value.find("data"); it != env.value.end()) data = *it;
  }
  const fs::path dir = job_dir(job);
  if (auto made = make_dir(dir); !made) return std::move(made).error();
  const fs::path file = dir / fmt::format("software-{}.json", opts.stamp);
  {
    // The inner block closes the stream before size_of reads the file. The flush brings a late
    // write error, such as a full disk, to the surface while the stream can still be checked.
    std::ofstream out(file, std::ios::trunc | std::ios::binary);
    out << core::json_io::dump_pretty(data);
    out.flush();
    if (!out) return AppError::from_io(std::make_error_code(std::errc::io_error));
  }
  // Entries under one key of the list; a missing key or a value that is not an array counts as 0.
  auto count = [&](const char* key) -> size_t {
    if (!data.is_object()) return 0;
    auto it = data.find(key);
    return it != data.end() && it->is_array() ? it->size() : 0;
  };
  return json{
      {"snapshot", file.string()},
      {"bytes", size_of(file)},
      {"verification", verification(true, fmt::format("Manifest with {} APT, {} snap, {} Flatpak entries written",
                                                      count("apt"), count("snap"), count("flatpak")))}};
}

// ---- rsync ----

core::AppResult<json> run_rsync(const Job& job, core::tasks::ProgressSink& sink, const EngineOptions& opts) {
  // rsync fills ".in-progress", and only a finished copy is renamed to the stamp. A failed or
  // cancelled run leaves that folder behind, and the next run hands the same folder to rsync
  // again.
  const fs::path dir = job_dir(job);
  if (auto made = make_dir(dir); !made) return std::move(made).error();
  const auto snapshots = rsync_snapshots(job);
  const fs::path final_dir = dir / opts.stamp, work = dir / ".in-progress";
  // Chooses an earlier snapshot to link unchanged files against. The callback tells which
  // snapshots carry the marker of a full copy; no base means that this run is itself a full one.
  auto base =
      rsync_link_base(job, snapshots, [&](const std::string& name) { return present(dir / name / ".zorq-full"); });
  std::optional<std::string> base_path;
  if (base) base_path = (dir / *base).string();
  auto r = opts.host.run_streaming(
      "rsync", rsync_args(job, base_path, work.string()), {},
      [&sink](std::string_view line) { rsync_progress_line(sink, line); }, cancel_of(sink), true);
  if (!r) return std::move(r).error();
  // Code 24 is rsync's report that source files vanished during the transfer. The rest was copied,
  // so the snapshot is kept and the result only mentions it.
  if (r->code != 0 && r->code != 24)
    return failed(fmt::format("rsync failed (code {})", r->code), core::exec::truncate(r->err, kDetailCut))
        .with_recovery("Check that the destination drive is connected and writable.");
  if (auto moved = move_to(work, final_dir); !moved) return std::move(moved).error();
  // Marks a snapshot made without a base as full, which is what the callback above looks for on
  // later runs.
  if (!base) {
    std::ofstream marker(final_dir / ".zorq-full");
    if (!marker) return AppError::from_io(std::make_error_code(std::errc::permission_denied));
  }
  const bool vanished = r->code == 24;
  // Verified means that the folder stands under its final name and that the job's sources are
  // found in it, not that contents were compared.
  const bool ok = present(final_dir) && sources_present(job.sources, final_dir);
  return json{{"snapshot", final_dir.string()},
              {"bytes", modules::dir_size_fast(final_dir)},
              {"base", base ? json(*base) : json(nullptr)},
              {"vanished_files", vanished},
              {"verification", verification(ok, fmt::format("Snapshot {} created{}", opts.stamp,
                                                            vanished ? " (some files vanished during copy)" : ""))}};
}

// ---- tar ----

std::string tar_name(const Job& job, const std::string& stamp, bool full) {
  // With stamp S, a full, compressed and encrypted archive is "S-full.tar.zst.gpg", and a plain
  // differential one is "S-differential.tar".
  return fmt::format("{}-{}.{}{}", stamp, full ? "full" : job.mode, job.compression ? "tar.zst" : "tar",
                     job.gpg_recipient ? ".gpg" : "");
}

core::AppResult<json> run_tar(const Job& job, core::tasks::ProgressSink& sink, const EngineOptions& opts) {
  const fs::path dir = job_dir(job);
  if (auto made = make_dir(dir); !made) return std::move(made).error();
  // level0.snar describes the last full archive and current.snar the latest archive of any kind.
  // tar updates the snapshot file it is given, so it gets a separate work file.
  const fs::path level0 = dir / "level0.snar", current = dir / "current.snar", work = dir / ".in-progress.snar";
  const fs::path partial = dir / ".in-progress.tar";
  std::optional<std::string> fingerprint;
  // The recipient is resolved before tar starts, so a key that cannot be used stops the run before
  // any archiving is done.
  if (job.gpg_recipient) {
    auto fpr = backup::resolve_gpg_recipient(opts.host, *job.gpg_recipient);
    if (!fpr) return std::move(fpr).error();
    fingerprint = *fpr;
  }
  const bool full = tar_level0_due(job, present(level0), tar_archives(job));
  // tar works on a copy: the snapshot files move on only once the archive
  // they describe has its final name, so a failed run leaves them as they were.
  remove_quietly(work);
  // A full run copies nothing: with no snapshot file at the work path, tar records everything and
  // creates one.
  if (!full) {
    // A differential run starts from the full archive's state, so it holds all changes since then.
    // Other modes start from the latest state, or from level0 when current.snar is absent.
    const fs::path& from = job.mode == "differential" || !present(current) ? level0 : current;
    if (auto c = copy_over(from, work); !c) return std::move(c).error();
  }
  const std::string name = tar_name(job, opts.stamp, full);
  const fs::path archive = dir / name;
  sink.progress(std::nullopt, "Archiving");
  auto r = opts.host.run_streaming("tar", tar_args(job, work.string(), partial.string()), {}, log_to(sink),
                                   cancel_of(sink), true);
  // tar exits with 1 when files changed while they were read. The archive is still complete enough
  // to keep, so only other nonzero codes, or a tool that did not run, discard it.
  if (!r || (r->code != 0 && r->code != 1)) {
    remove_quietly(partial);
    remove_quietly(work);
    if (!r) return std::move(r).error();
    return failed("tar failed", core::exec::truncate(r->err, kDetailCut));
  }
  // gpg reads the partial archive and writes straight to the final name. The plain partial is
  // removed whether or not encryption worked, so it does not stay beside the encrypted one.
  if (fingerprint) {
    sink.progress(80, "Encrypting");
    auto g = opts.host.run_streaming("gpg", gpg_encrypt_args(*fingerprint, archive.string(), partial.string()), {}, {},
                                     cancel_of(sink), true);
    remove_quietly(partial);
    if (!g || g->code != 0) {
      // A half-written archive must not pass for a recovery point.
      remove_quietly(archive);
      remove_quietly(work);
      if (!g) return std::move(g).error();
      return failed("GPG encryption failed", g->err);
    }
  } else if (auto moved = move_to(partial, archive); !moved) {
    remove_quietly(work);
    return std::move(moved).error();
  }
  // A full run replaces level0 and then copies it to current, so the next incremental run starts
  // from this archive. Any other run moves only current and leaves level0 for later differential
  // runs.
  if (full) {
    if (auto m = move_to(work, level0); !m) return std::move(m).error();
    if (auto c = copy_over(level0, current); !c) return std::move(c).error();
  } else if (auto m = move_to(work, current); !m) {
    return std::move(m).error();
  }
  const uint64_t size = size_of(archive);
  return json{{"snapshot", archive.string()},
              {"bytes", size},
              {"full", full},
              {"verification", verification(size > 0, fmt::format("Archive {} ({})", name, modules::fmt_bytes(size)))}};
}

// ---- restic and borg ----

bool repo_config_missing(const Job& job) {
  // Only a destination that starts with '/' can be looked at directly. Any other one gives false
  // here, and ensure_repo then has to ask the engine.
  return job.destination.starts_with('/') && !present(fs::path(job.destination) / "config");
}

// Succeeds at once for a local repository with a config file. Otherwise the probe command decides:
// exit code 0 means the repository is usable, and any other code leads to init, unless the config
// is missing and opts forbids creating one.
core::AppResult<void> ensure_repo(const Job& job, core::tasks::ProgressSink& sink, const EngineOptions& opts,
                                  const std::string& program, const std::vector<std::string>& probe,
                                  const std::vector<std::string>& init, bool stage) {
  // A local repository shows itself by its config file: asking the engine
  // would open it and derive its key once more before the real work.
  if (job.destination.starts_with('/') && !repo_config_missing(job)) return {};
  const auto env = engine_env(job);
  auto p = opts.host.run_streaming(program, probe, env, {}, {}, false);
  if (!p) return std::move(p).error();
  if (p->code == 0) return {};
  // A repository that held this job's backups is never created afresh: on an
  // unmounted drive that would start a new one on the system disk.
  if (!opts.may_create_repo && repo_config_missing(job))
    return AppError::invalid(
        fmt::format("Destination {} is not available (drive not connected or not mounted)", job.destination));
  if (stage) sink.progress(std::nullopt, "Initialising repository");
  // Neither the probe nor init gets the sink's cancel state, unlike the backup that follows.
  auto i = opts.host.run_streaming(program, init, env, log_to(sink), {}, false);
  if (!i) return std::move(i).error();
  if (i->code != 0) return failed(fmt::format("{} init failed", program), i->err);
  return {};
}

core::AppResult<json> run_restic(const Job& job, core::tasks::ProgressSink& sink, const EngineOptions& opts) {
  if (auto ready = ensure_repo(job, sink, opts, "restic", {"cat", "config"}, {"init"}, true); !ready)
    return std::move(ready).error();
  // Filled by restic_progress_line when it meets restic's closing summary, and still empty if no
  // such line came.
  std::optional<core::JsonBox> summary;
  auto r = opts.host.run_streaming(
      "restic", restic_backup_args(job), engine_env(job),
      [&](std::string_view line) { restic_progress_line(sink, summary, line); }, cancel_of(sink), true);
  if (!r) return std::move(r).error();
  // restic exits with 3 when some source files could not be read but a snapshot was still made, so
  // that run counts as a backup.
  if (r->code != 0 && r->code != 3) return failed("restic backup failed", core::exec::truncate(r->err, kDetailCut));
  // Without a summary both the id and the size are null, and the verification fails with "?" in
  // place of the id.
  json s = summary ? **summary : json(nullptr);
  json id = core::util::member_or_null(s, "snapshot_id");
  return json{{"snapshot", id},
              {"bytes", core::util::member_or_null(s, "data_added")},
              {"summary", s},
              {"verification",
               verification(id.is_string(), fmt::format("restic snapshot {}",
                                                        id.is_string() ? id.get<std::string>() : std::string("?")))}};
}

core::AppResult<json> run_borg(const Job& job, core::tasks::ProgressSink& sink, const EngineOptions& opts) {
  if (auto ready = ensure_repo(job, sink, opts, "borg", {"info"}, {"init", "--encryption=repokey-blake2"}, false);
      !ready)
    return std::move(ready).error();
  // "::name" is borg's short form for an archive in the repository given by BORG_REPO, so the
  // job's environment has to supply the repository. restore_borg accepts this same text as a
  // snapshot name.
  const std::string archive = fmt::format("::{}-{}", slug(job.name), opts.stamp);
  auto r = opts.host.run_streaming("borg", borg_create_args(job, archive), engine_env(job), log_to(sink),
                                   cancel_of(sink), true);
  if (!r) return std::move(r).error();
  // borg exits with 1 for warnings, with the archive written, so only other nonzero codes fail.
  if (r->code != 0 && r->code != 1) return failed("borg create failed", core::exec::truncate(r->err, kDetailCut));
  // The size comes from borg's JSON output at archive.stats.deduplicated_size. Output that does
  // not parse, or that lacks one of these levels, leaves bytes null without failing the run.
  json out = core::json_io::parse_or_null(r->out);
  json bytes = nullptr;
  if (out.is_object())
    if (auto a = out.find("archive"); a != out.end() && a->is_object())
      if (auto st = a->find("stats"); st != a->end() && st->is_object())
        if (auto d = st->find("deduplicated_size"); d != st->end()) bytes = *d;
  return json{{"snapshot", archive},
              {"bytes", bytes},
              {"verification", verification(true, fmt::format("borg archive {} created", archive))}};
}

}  // namespace

// The kind is tested before the engine, so an "app_list" job writes the software list whatever its
// engine field says. An engine that matches none of the names is invalid input.
core::AppResult<json> run_engine(const Job& job, core::tasks::ProgressSink& sink, const EngineOptions& opts) {
  if (job.kind == "app_list") return run_app_list(job, opts);
  if (job.engine == "rsync") return run_rsync(job, sink, opts);
  if (job.engine == "tar") return run_tar(job, sink, opts);
  if (job.engine == "restic") return run_restic(job, sink, opts);
  if (job.engine == "borg") return run_borg(job, sink, opts);
  return AppError::invalid("engine");
}

}  // namespace actions::native
