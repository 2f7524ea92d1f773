/*
 * Keeps the backup history and condenses it into one status object. record_history appends a line
 * per result; status_summary reads the recent lines back, adds the jobs, the clock and the tool
 * check, and passes them to status_from, which does no reading of its own and asks is_overdue
 * about each job. The searches stop at the first match, so entries must come newest first.
 */
#include "modules/backup/status.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/mod.hpp"

namespace backup {
namespace {

// Shared by status_summary and history, so both look equally far back.
constexpr size_t kRecent = 1000;

bool result_is(const core::json& e, const char* result) {
  auto it = e.find("result");
  return it != e.end() && it->is_string() && it->get_ref<const std::string&>() == result;
}

using core::util::member_or_null;

}  // namespace

core::store::JsonlStore backup_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("history"), "backups", 1'000'000, 3);
}

// Readers compare `result` by exact text: has_succeeded and is_overdue look for "success",
// status_from for "failed" as well, and last_run_text also for "started". Another spelling would
// go unnoticed by them.
void record_history(const core::store::Job& job, std::string_view result, std::optional<std::string> error,
                    uint64_t bytes) {
  core::json e = {{"ts", core::util::now_iso()},
                  {"job", job.id},
                  {"name", job.name},
                  {"result", result},
                  {"error", error ? core::json(core::util::redact(*error)) : core::json(nullptr)},
                  {"bytes", bytes},
                  {"destination", job.destination},
                  {"engine", job.engine},
                  {"mode", job.mode}};
  (void)backup_log().append(e);
}

// Works out the later of creation and newest success, then measures its age. Jobs that are
// disabled or have no schedule are never overdue.
bool is_overdue(const core::store::Job& job, const std::vector<core::json>& entries, std::time_t now) {
  if (!job.enabled || !job.schedule || job.schedule->empty()) return false;
  // A new job has its first interval to succeed; an unreadable creation time
  // gives it none.
  std::optional<std::time_t> since = core::util::parse_rfc3339(job.created);
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    auto id = e.find("job");
    if (id == e.end() || !id->is_string() || id->get_ref<const std::string&>() != job.id) continue;
    // Failures and "started" entries are passed over, so a job that keeps running but failing
    // still becomes overdue.
    if (!result_is(e, "success")) continue;
    auto ts = e.find("ts");
    auto at = ts != e.end() && ts->is_string() ? core::util::parse_rfc3339(ts->get_ref<const std::string&>())
                                               : std::nullopt;
    // Only the newest success counts; an unreadable time is no success.
    if (at) since = since ? std::max(*since, *at) : *at;
    break;
  }
  // The limit is 691,200 seconds, or 8 days, and reaching it exactly counts: a success on the 1st
  // at noon is overdue from the 9th at noon. With neither time known the job is overdue at once.
  return !since || now - *since >= kOverdueSecs;
}

core::json status_from(const std::vector<core::json>& entries, const std::vector<core::store::Job>& jobs,
                       std::time_t now, bool timeshift) {
  core::json last_success = nullptr, last_success_job = nullptr, last_failure = nullptr;
  // Flags, not a test for null: the newest success may itself lack a time, and an older one must
  // not take its place.
  bool success_seen = false, failure_seen = false;
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    if (!success_seen && result_is(e, "success")) {
      success_seen = true;
      last_success = member_or_null(e, "ts");
      last_success_job = member_or_null(e, "name");
    }
    if (!failure_seen && result_is(e, "failed")) {
      failure_seen = true;
      last_failure = {{"error", member_or_null(e, "error")},
                      {"name", member_or_null(e, "name")},
                      {"ts", member_or_null(e, "ts")}};
    }
  }
  core::json late = core::json::array();
  // Last success and failure are taken over all entries, but lateness is judged job by job, so one
  // job's success does not hide another's delay.
  for (const auto& job : jobs)
    if (is_overdue(job, entries, now)) late.push_back(job.name);
  return {{"jobs", jobs.size()},
          {"last_failure", last_failure},
          {"last_success", last_success},
          {"last_success_job", last_success_job},
          {"overdue", late},
          {"timeshift", timeshift ? "installed" : "not installed"}};
}

core::json status_summary(const core::Host& host) {
  auto entries = backup_log().read_recent(kRecent);
  // The host clock gives milliseconds; is_overdue compares in seconds.
  return status_from(entries, load_jobs(), static_cast<std::time_t>(host.wall_ms() / 1000), host.has_tool("timeshift"));
}

core::Envelope history() {
  core::json out = core::json::array();
  for (auto& e : backup_log().read_recent(kRecent)) out.push_back(std::move(e));
  return modules::ok(std::move(out));
}

core::Envelope status(const core::Host& host) { return modules::ok(status_summary(host)); }

}  // namespace backup
