/*
 * Cleans the data folders and reports on the running process. maintenance() works out one cutoff
 * from the saved preferences, runs prune_folder() over a fixed list of folders, then rotates the
 * operation history and the audit log. diagnostics() deletes and rotates nothing: it collects
 * process figures, tasks, sizes, agent state and crash reports into one reply. Deletion goes
 * through a folder's descriptor, and an entry that cannot be examined or removed is passed over
 * without stopping the pass.
 */
#include "app/maintenance.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "app/info.hpp"
#include "app/prefs.hpp"
#include "app/recorder.hpp"
#include "app/uptime.hpp"
#include "core/caps.hpp"
#include "core/history.hpp"
#include "core/log.hpp"
#include "core/tasks.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace app {
namespace fs = std::filesystem;
using core::json;

namespace {
// Being listed here puts a folder's old files up for deletion. The name "tmp" is also compared in
// maintenance() to turn on the one-day rule.
constexpr const char* kFolders[] = {"metrics", "history", "storage", "reports", "tmp", "crash"};
constexpr std::time_t kDay = 86400;

// For the key "VmRSS:", the line "VmRSS:   5120 kB" gives "5120 kB": the unit stays, and the value
// is a string, not a number.
json status_line(const std::string& text, std::string_view key) {
  for (std::string_view line : core::util::split_lines(text))
    if (line.substr(0, key.size()) == key) return core::util::trim(line.substr(key.size()));
  return nullptr;
}

// Rotates a store only when its current file holds something; true when it did.
core::AppResult<bool> rotate_if_used(const core::store::JsonlStore& store) {
  struct stat st {};
  // lstat does not follow links, so a store path that is a link is left alone. A missing or empty
  // file is no error, just nothing to rotate.
  if (::lstat(store.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  if (auto r = store.rotate(); !r) return std::move(r).error();
  return true;
}
}  // namespace

std::vector<std::string> prune_folder(const fs::path& folder, bool is_tmp, std::time_t cutoff, std::time_t now) {
  std::vector<std::string> removed;
  // Walked from a descriptor of the folder itself: a folder replaced by a
  // link to another one is refused, and nothing below it is reached by name.
  std::string why;
  int dfd = core::util::open_own_dir(folder, &why);
  if (dfd < 0) {
    // The wording of the reason decides whether a warning is logged, so this text has to match
    // what open_own_dir reports. Other failures to open give an empty list without a warning.
    if (why.find("not a folder") != std::string::npos)
      ZLOG_WARN("zorq::app", "maintenance skips {}: {}", folder.string(), why);
    return removed;
  }
  // On success the stream owns dfd and closedir closes it; the descriptor is closed by hand only
  // when fdopendir fails.
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return removed;
  }
  while (struct dirent* de = ::readdir(d)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A link is judged by its own type and time, not its target's. An entry that vanished since
    // readdir is skipped.
    if (::fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::time_t mtime = st.st_mtim.tv_sec;
    // The stores' lock files must stay: deleting one under a holder would let
    // a second writer lock a fresh file.
    if (name.ends_with(".lock")) continue;
    // The dot may be anywhere in the name: an old "ops.jsonl.1" goes, while "ops.jsonl" and a name
    // without a dot stay.
    bool old_store_file = S_ISREG(st.st_mode) && mtime < cutoff && name.find('.') != std::string::npos &&
                          !name.ends_with(".jsonl");
    // This rule takes folders and links too, whatever their names. An entry dated in the future is
    // kept, and the age must exceed 86400 s: exactly one day is not enough.
    bool stale_tmp = is_tmp && mtime <= now && now - mtime > kDay;
    if (!old_store_file && !stale_tmp) continue;
    // A folder goes only when it is empty; only what is really gone is
    // listed. unlinkat removes a link itself, never what it points to.
    int rc = ::unlinkat(dfd, de->d_name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
    if (rc == 0) removed.push_back((folder / name).string());
  }
  ::closedir(d);
  return removed;
}

core::AppResult<core::Envelope> maintenance() {
  Prefs prefs = load_prefs();
  std::time_t now = std::time(nullptr);
  // A retention of 30 days puts the cutoff 2592000 s before now; the same cutoff serves each
  // folder in the list.
  std::time_t cutoff = now - static_cast<std::time_t>(prefs.metrics_retention_days) * kDay;
  json removed = json::array();
  for (const char* name : kFolders) {
    bool is_tmp = std::string_view(name) == "tmp";
    for (auto& p : prune_folder(core::util::data_subdir(name), is_tmp, cutoff, now)) removed.push_back(std::move(p));
  }
  json rotated = json::array();
  auto ops = rotate_if_used(core::history::history_log());
  // An error ends the run here, but the files pruned above stay deleted. If the audit log fails
  // below, the operation history has already been rotated.
  if (!ops) return std::move(ops).error();
  if (ops.value()) rotated.push_back("operations");
  auto audit = rotate_if_used(core::history::audit_log());
  if (!audit) return std::move(audit).error();
  if (audit.value()) rotated.push_back("audit");
  // Logged before the reply is built, because both arrays are moved into it.
  ZLOG_INFO("zorq::app", "maintenance: removed {} file(s), rotated {}", removed.size(), rotated.dump());
  return modules::ok(json{{"removed", std::move(removed)},
                          {"rotated", std::move(rotated)},
                          {"note", "No database is used; maintenance rotates and trims the bounded JSONL files."}});
}

// An unreadable status file, as for a process that has ended, is treated as empty text, so both
// figures become null.
json process_figures(const core::Host& host, pid_t pid) {
  std::string status = core::util::read_file(host.path("/proc/" + std::to_string(pid) + "/status")).value_or("");
  return json{{"rss", status_line(status, "VmRSS:")}, {"threads", status_line(status, "Threads:")}};
}

core::Envelope diagnostics(const core::Host& host) {
  pid_t pid = ::getpid();
  json figures = process_figures(host, pid);
  json tasks = json::array();
  for (const auto& t : core::tasks::list()) {
    // The reply carries at most the first 20 tasks in the order list() gives them; tasks_running
    // is a separate count and is not limited by this.
    if (tasks.size() >= 20) break;
    tasks.push_back(core::tasks::to_json(t));
  }
  fs::path data = core::util::data_dir();
  json crashes = json::array();
  for (auto& r : crash_reports()) crashes.push_back(std::move(r));
  return modules::ok(json{
      {"pid", pid},
      {"rss", std::move(figures["rss"])},
      {"threads", std::move(figures["threads"])},
      {"uptime_s", uptime_secs()},
      {"startup_ms", startup_ms()},
      {"tasks_running", core::tasks::running_count()},
      {"tasks", std::move(tasks)},
      {"data_bytes", modules::dir_size(data)},
      {"history_bytes", core::history::history_log().total_bytes()},
      {"audit_bytes", core::history::audit_log().total_bytes()},
      {"metrics_bytes", modules::dir_size(data / "metrics")},
      {"agent", agent_status(host)},
      {"capabilities", core::caps::detect_json(host)},
      {"os", core::caps::os_support(host)},
      {"crash_reports", std::move(crashes)},
      {"storage",
       "No database is used: settings are JSON in ~/.config/zerlap-orvan; history is bounded rotating JSONL "
       "in ~/.local/share/zerlap-orvan."},
  });
}

}  // namespace app
