/*
 * Decides the recovery checklist from facts already gathered. checklist collects the status
 * summary, the jobs, up to 2000 log entries, the host's time and whether timeshift is installed;
 * checklist_from turns them into lines without touching the host, so equal inputs give equal
 * results. A line is either decided by a test over the jobs or entries, or marked manual for the
 * user to judge.
 */
#include "modules/backup/checklist.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/time.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/status.hpp"
#include "modules/mod.hpp"

namespace backup {
namespace {

using core::json;
using core::store::Job;

// False for an empty job list, so a line that depends on a job stays open until one exists.
template <class Test>
bool any_job(const std::vector<Job>& jobs, Test test) {
  return std::any_of(jobs.begin(), jobs.end(), test);
}

// A missing, non-text or unparsable last_success counts as no success.
bool recent_success(const json& status, std::time_t now) {
  auto it = status.find("last_success");
  if (it == status.end() || !it->is_string()) return false;
  auto at = core::util::parse_rfc3339(it->get_ref<const std::string&>());
  // An age of exactly kOverdueSecs is already too old, while a time ahead of now gives a negative
  // age and counts as recent.
  return at && now - *at < kOverdueSecs;
}

// One matching entry is enough, whichever job it belongs to, and entries of another shape are
// passed over.
bool restore_tested(const std::vector<json>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const json& e) {
    if (!e.is_object()) return false;
    auto r = e.find("result");
    return r != e.end() && r->is_string() && (*r == "verify_ok" || *r == "restore");
  });
}

}  // namespace

json checklist_from(const json& status, const std::vector<Job>& jobs, const std::vector<json>& entries,
                    std::time_t now, bool timeshift) {
  auto item = [](const char* text, json done) { return json{{"item", text}, {"done", std::move(done)}}; };
  // done is null rather than false because nothing here can detect these.
  auto manual = [](const char* text) { return json{{"item", text}, {"done", nullptr}, {"manual", true}}; };
  // The retention line tests for an empty job list first, because all_of is true on an empty
  // range. Two jobs keeping 7 and 0 leave it open.
  json items = json::array({
      item("Personal files are backed up",
           any_job(jobs, [](const Job& j) { return j.kind == "home" || j.kind == "files"; })),
      item("A backup succeeded in the last 7 days", recent_success(status, now)),
      item("A copy is on a separate drive or network location", any_job(jobs, [](const Job& j) {
             // A destination without a leading "/" is a remote address such as
             // "sftp:user@host:/path", so it counts as separate.
             const auto& d = j.destination;
             return d.starts_with("/media") || d.starts_with("/mnt") || d.starts_with("/run/media") ||
                    !d.starts_with('/');
           })),
      item("Application settings are backed up", any_job(jobs, [](const Job& j) { return j.kind == "config"; })),
      item("Installed software list is saved", any_job(jobs, [](const Job& j) { return j.kind == "app_list"; })),
      item("Backups are verified / restore tested", restore_tested(entries)),
      item("Encrypted backup for off-site copies", any_job(jobs, [](const Job& j) {
             return j.engine == "restic" || j.engine == "borg" || j.gpg_recipient.has_value();
           })),
      item("System snapshot tool (Timeshift) configured", timeshift),
      manual("Ubuntu live USB available for recovery"),
      manual("Disk encryption recovery key / passphrase stored safely"),
      item("Retention policy configured",
           !jobs.empty() && std::all_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.retention.keep_last > 0; })),
  });
  return {{"items", std::move(items)},
          {"note",
           "File backups protect your data; Timeshift snapshots protect system files; neither is a full disk image. "
           "For bare-metal recovery use Clonezilla from a live USB."}};
}

core::Envelope checklist(const core::Host& host) {
  return modules::ok(checklist_from(status_summary(host), load_jobs(), backup_log().read_recent(2000),
                                    static_cast<std::time_t>(host.wall_ms() / 1000), host.has_tool("timeshift")));
}

}  // namespace backup
