#include "modules/backup/status.hpp"

#include <nlohmann/json.hpp>

#include "core/util/time.hpp"
#include "core/exec.hpp"
#include "core/util/folders.hpp"

namespace backup {
namespace {

constexpr size_t kRecent = 1000;

bool result_is(const core::json& e, const char* result) {
  auto it = e.find("result");
  return it != e.end() && it->is_string() && it->get_ref<const std::string&>() == result;
}

core::json member_or_null(const core::json& e, const char* key) {
  auto it = e.find(key);
  return it == e.end() ? core::json(nullptr) : *it;
}

// The newest success of one job decides; an unreadable time counts as none.
bool overdue(const std::vector<core::json>& entries, const std::string& job_id, std::time_t now) {
  for (const auto& e : entries) {
    auto job = e.find("job");
    if (job == e.end() || !job->is_string() || job->get_ref<const std::string&>() != job_id) continue;
    if (!result_is(e, "success")) continue;
    auto ts = e.find("ts");
    if (ts == e.end() || !ts->is_string()) return true;
    auto at = core::util::parse_rfc3339(ts->get_ref<const std::string&>());
    if (!at) return true;
    return now - *at >= kOverdueSecs;
  }
  return true;
}

}  // namespace

core::store::JsonlStore backup_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("history"), "backups", 1'000'000, 3);
}

core::json status_from(const std::vector<core::json>& entries, const std::vector<core::store::Job>& jobs,
                       std::time_t now, bool timeshift) {
  core::json last_success = nullptr, last_success_job = nullptr, last_failure = nullptr;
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
  for (const auto& job : jobs)
    if (job.enabled && job.schedule && overdue(entries, job.id, now)) late.push_back(job.name);
  return {{"jobs", jobs.size()},
          {"last_failure", last_failure},
          {"last_success", last_success},
          {"last_success_job", last_success_job},
          {"overdue", late},
          {"timeshift", timeshift ? "installed" : "not installed"}};
}

core::json status_summary() {
  auto entries = backup_log().read_recent(kRecent);
  return status_from(entries, load_jobs(), std::time(nullptr), core::exec::command_exists("timeshift"));
}

}  // namespace backup
