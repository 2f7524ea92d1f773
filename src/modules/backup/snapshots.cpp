/*
 * Lists a job's recovery points as JSON rows whose members depend on the engine. snapshots looks
 * up the job and wraps what snapshot_rows returns. That function reads the job folder for software
 * lists, tar and rsync, and runs restic or borg for the others, turning their output into rows. A
 * command that fails ends the listing with its error, while a single file whose size cannot be
 * read still gets a row.
 */
#include "modules/backup/snapshots.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "modules/mod.hpp"

namespace backup {
namespace fs = std::filesystem;
using core::json;

using core::util::member_or_null;

// restic prints a bare array. A snapshot lacking one of these members keeps its row, with null in
// that place.
json restic_snapshot_rows(std::string_view output) {
  json rows = json::array();
  json v = core::json_io::parse_or_null(output);
  if (!v.is_array()) return rows;
  for (const auto& s : v)
    rows.push_back({{"id", member_or_null(s, "short_id")}, {"time", member_or_null(s, "time")}, {"paths", member_or_null(s, "paths")}});
  return rows;
}

// borg puts its list under "archives" in an object. The archive name becomes the "id", so rows of
// both engines share "id" and "time".
json borg_archive_rows(std::string_view output) {
  json rows = json::array();
  json v = core::json_io::parse_or_null(output);
  if (!v.is_object()) return rows;
  auto a = v.find("archives");
  if (a == v.end() || !a->is_array()) return rows;
  for (const auto& s : *a) rows.push_back({{"id", member_or_null(s, "name")}, {"time", member_or_null(s, "time")}});
  return rows;
}

core::AppResult<json> snapshot_rows(const core::Host& host, const core::store::Job& job) {
  json rows = json::array();
  const fs::path dir = job_dir(job);
  // Tested before the engine, because a software list is plain files in the job folder whatever
  // engine the job names.
  if (job.kind == "app_list") {
    std::error_code ec;
    // A folder that cannot be opened sets `ec`, so the loop is skipped and the list comes out
    // empty instead of failing.
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Separate from `ec`, so that one unreadable entry gets a null size and does not end the
      // walk. Anything but a regular file shows 0.
      std::error_code sec;
      auto size = it->is_regular_file(sec) ? it->file_size(sec) : 0;
      // A file name may hold any bytes, but nlohmann's dump throws by default on invalid UTF-8.
      rows.push_back({{"id", core::util::repair_utf8(it->path().filename().string())},
                      {"size", sec ? json(nullptr) : json(size)}});
    }
    return rows;
  }
  if (job.engine == "tar") {
    for (const auto& name : tar_archives(job)) {
      std::error_code ec;
      auto size = fs::file_size(dir / name, ec);
      rows.push_back({{"id", name}, {"size", ec ? json(nullptr) : json(size)}, {"encrypted", name.ends_with(".gpg")}});
    }
  } else if (job.engine == "rsync") {
    for (const auto& name : rsync_snapshots(job)) {
      std::error_code ec;
      // The marker file alone tells a full snapshot; symlink_status looks at the marker itself,
      // not at a link's target.
      const bool full = fs::exists(fs::symlink_status(dir / name / ".zorq-full", ec));
      rows.push_back({{"id", name}, {"full", full}, {"path", (dir / name).string()}});
    }
  } else if (job.engine == "restic") {
    // The same tag as in restic_forget_args, so the rows are the snapshots that retention counts.
    auto r = host.run_streaming("restic", {"snapshots", "--json", "--tag", "zorq-" + job.id}, engine_env(job), {}, {},
                                false);
    if (!r) return std::move(r).error();
    rows = restic_snapshot_rows(r->out);
  } else if (job.engine == "borg") {
    auto r = host.run_streaming("borg", {"list", "--json", "--glob-archives=" + borg_archive_glob(job)},
                                engine_env(job), {}, {}, false);
    if (!r) return std::move(r).error();
    rows = borg_archive_rows(r->out);
  }
  return rows;
}

core::AppResult<core::Envelope> snapshots(const core::Host& host, const std::string& id) {
  auto job = find_job(id);
  if (!job) return std::move(job).error();
  auto rows = snapshot_rows(host, *job);
  if (!rows) return std::move(rows).error();
  return modules::ok(std::move(rows).value());
}

}  // namespace backup
