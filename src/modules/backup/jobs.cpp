/*
 * Keeps the backup job definitions in one JSON file: reads, checks, changes and lists them. A save
 * parses the given job, then runs check_job inside the store's update callback, so ids and names
 * are compared with the very list being changed. check_job learns about the machine through the
 * callables of a SaveContext, which puts off asking rclone until a destination needs it. Listing
 * joins each stored job with its history entries and the present state of its destination.
 */
#include "modules/backup/jobs.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/history.hpp"
#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "core/util/validate.hpp"
#include "core/schedule.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/status.hpp"
#include "modules/mod.hpp"
#include "modules/storage/usage.hpp"

namespace backup {
namespace fs = std::filesystem;
using core::AppError;
using core::json;

namespace {

AppError invalid(std::string message) { return AppError::invalid(std::move(message)); }

const std::vector<std::string>& home_excludes() {
  static const std::vector<std::string> v = {".cache", ".local/share/Trash", "snap/*/common/.cache",
                                             ".var/app/*/cache", "node_modules", "target"};
  return v;
}
// Relative to the home folder. check_job keeps the ones that exist, so a home with none of them
// fails with "Select at least one source folder".
const std::vector<std::string>& config_candidates() {
  static const std::vector<std::string> v = {".config", ".local/share/applications", ".bashrc", ".profile",
                                             ".gitconfig", ".ssh/config", ".local/share/gnome-shell/extensions"};
  return v;
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A user or host may not begin with "-": ssh would read it as an option.
const core::util::Regex& remote_pattern() {
  // The alternatives sit between one ^ and one $, so the whole destination has to fit. check_job
  // treats a text that fits none of them as a local path.
  static const core::util::Regex re(
      R"(^(sftp:[A-Za-z0-9_.][A-Za-z0-9_.\-]*@[A-Za-z0-9_.][A-Za-z0-9_.\-]*:/[A-Za-z0-9_./\-]*)"
      R"(|rest:https://[A-Za-z0-9_.:/\-]+)"
      R"(|ssh://[A-Za-z0-9_.][A-Za-z0-9_.\-]*@[A-Za-z0-9_.][A-Za-z0-9_.\-]*(:[0-9]+)?/[A-Za-z0-9_./~\-]*)"
      R"(|rclone:[A-Za-z0-9_\-]{1,64}:[A-Za-z0-9_./\-]*)$)",
      core::util::Regex::kDollarEndOnly);
  return re;
}

// Whole components: /data/backups lies inside /data, /database does not.
bool inside(const std::string& dest, const std::string& source) {
  fs::path d(dest), s(source);
  auto di = d.begin();
  for (auto si = s.begin(); si != s.end(); ++si) {
    if (si->empty()) continue;  // a trailing "/"
    while (di != d.end() && di->empty()) ++di;
    // A destination that runs out of components first is a parent of the source and is allowed,
    // such as /data for the source /data/photos.
    if (di == d.end() || *di != *si) return false;
    ++di;
  }
  // Also reached when both paths are equal, so a source cannot be its own destination.
  return true;
}

// Jobs whose data at one destination is told apart by their name alone.
std::string_view name_family(const Job& j) {
  // rsync and tar share a family because job_dir builds the folder from destination and name
  // without the engine.
  if (j.kind == "app_list" || j.engine == "rsync" || j.engine == "tar") return "folder";
  if (j.engine == "borg") return "borg";
  // An empty family, as for restic, turns off the name clash test in check_job.
  return {};
}

// Returns the first hit, which is the latest run because the entries come newest first. The
// pointer leads into `entries` and is valid only while that vector stays unchanged.
const json* history_match(const std::vector<json>& entries, const std::string& id, bool success_only) {
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    auto j = e.find("job");
    if (j == e.end() || !j->is_string() || j->get_ref<const std::string&>() != id) continue;
    if (success_only) {
      auto r = e.find("result");
      if (r == e.end() || !r->is_string() || *r != "success") continue;
    }
    return &e;
  }
  return nullptr;
}

// A run that was not found and a key that is missing both become JSON null, so callers need no
// separate case for a job that never ran.
json member_or_null(const json* e, const char* key) {
  if (!e) return nullptr;
  auto it = e->find(key);
  return it == e->end() ? json(nullptr) : *it;
}

}  // namespace

fs::path jobs_path() { return core::util::config_dir() / "backup-jobs.json"; }

std::vector<Job> load_jobs() { return core::store::load_json<std::vector<Job>>(jobs_path()); }

bool valid_job_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

core::AppResult<Job> find_job(std::string_view id) {
  // A malformed id fails before the file is read. Moving the job out is fine because the loaded
  // list belongs to this call alone.
  if (valid_job_id(id))
    for (auto& job : load_jobs())
      if (job.id == id) return std::move(job);
  return AppError::make(core::ErrorCode::InvalidInput, "Backup job not found");
}

std::string default_mode() { return Job::default_mode(); }

std::string_view category(const Job& job) {
  if (job.kind == "app_list") return "Software list backup";
  if (job.kind == "config") return "Configuration backup";
  return "File backup";
}

// Both callables hold `host` by reference, so the context must not outlive it.
SaveContext machine_context(const core::Host& host) {
  return {host.home_dir(), [&host] { return host.has_tool("rclone"); }, [&host] { return rclone_remotes(host); }};
}

std::vector<std::string> rclone_remotes(const core::Host& host) {
  std::vector<std::string> out;
  if (!host.has_tool("rclone")) return out;
  auto r = host.run("rclone", {"listremotes"}, std::chrono::seconds(30));
  // A failed run gives an empty list, which check_job then reports as a remote that is not
  // configured.
  if (!r || r->code != 0) return out;
  for (auto line : core::util::split_lines(r->out)) {
    // rclone prints a remote as "gdrive:", while check_job compares the bare name "gdrive", so the
    // colon has to go.
    std::string_view t = core::util::trim_view(line);
    while (!t.empty() && t.back() == ':') t.remove_suffix(1);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// The order matters: defaults come first so that the later rules see the final sources and engine,
// and the comparison with other jobs needs the id settled. The first broken rule ends the check.
core::AppResult<Job> check_job(Job job, std::span<const Job> stored, const SaveContext& ctx) {
  if (job.sources.empty()) {
    // Excludes are filled in only together with the sources: a home job that names its own sources
    // and no excludes keeps none.
    if (job.kind == "home") {
      job.sources = {ctx.home.string()};
      if (job.excludes.empty()) job.excludes = home_excludes();
    } else if (job.kind == "config") {
      job.sources = existing_candidate_paths(ctx.home, config_candidates());
    }
  }
  if (job.kind == "app_list") {
    // The engine is overwritten whatever was sent. As rsync it also fails the remote test below,
    // so a software list needs a local destination.
    job.engine = "rsync";
    job.sources.clear();
  } else if (job.sources.empty()) {
    return invalid("Select at least one source folder");
  }
  const Job* before = nullptr;
  if (job.id.empty()) {
    // Two jobs made within one millisecond must not share an id: the second
    // save would replace the first.
    int64_t ms = core::util::now_ms_system();
    // With b1000 and b1001 stored and the clock at 1000, the loop below settles on b1002.
    auto taken = [&](const std::string& id) {
      return std::any_of(stored.begin(), stored.end(), [&](const Job& s) { return s.id == id; });
    };
    while (taken(fmt::format("b{}", ms))) ++ms;
    job.id = fmt::format("b{}", ms);
    job.created = core::util::now_iso();
  } else {
    // A well-formed id that is not stored is no error; the job is then added under that id.
    if (!valid_job_id(job.id)) return invalid("Invalid job id");
    for (const auto& s : stored)
      if (s.id == job.id) before = &s;
    // An edit sent without `created` keeps the stored time; a value that was sent wins.
    if (job.created.empty() && before) job.created = before->created;
  }
  if (core::util::trim_view(job.name).empty() || job.name.size() > 80) return invalid("Name required (≤80 chars)");
  // The name goes into logs, notifications and archive names: a NUL would
  // cut it short and a line break or escape would forge or garble them.
  if (std::any_of(job.name.begin(), job.name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }))
    return invalid("The name cannot contain control characters");
  if (!one_of(job.kind, {"files", "home", "config", "app_list"})) return invalid("Unknown backup kind");
  if (!one_of(job.engine, {"rsync", "tar", "restic", "borg"})) return invalid("Unknown engine");
  if (!one_of(job.mode, {"incremental", "differential", "full"})) return invalid("Unknown mode");
  for (const auto& s : job.sources)
    if (auto p = core::util::validate_path(s); !p) return std::move(p).error();
  if (job.engine == "rsync") {
    std::vector<std::string> names;
    for (const auto& s : job.sources) {
      // /home/a/docs and /srv/docs/ both give "docs" and therefore clash.
      std::string name = source_name(s);
      if (name.empty()) return invalid("The root folder cannot be an rsync source");
      // Both would land in one folder of the snapshot, the second over the first.
      if (std::find(names.begin(), names.end(), name) != names.end())
        return invalid(fmt::format("Two rsync sources end in the same name: {}", name));
      names.push_back(std::move(name));
    }
  }
  for (const auto& e : job.excludes)
    if (e.find('\0') != std::string::npos || e.size() > 300 || e.starts_with('-'))
      return invalid("Invalid exclude pattern");

  const std::string& dest = job.destination;
  if (remote_pattern().search(dest)) {
    if (job.engine != "restic" && job.engine != "borg")
      return invalid("Remote repositories need the restic or borg engine");
    if (job.engine == "borg" && (dest.starts_with("sftp:") || dest.starts_with("rest:")))
      return invalid("sftp: and rest: repositories need the restic engine");
    if (job.engine == "restic" && dest.starts_with("ssh://")) return invalid("ssh:// repositories need the borg engine");
  } else {
    if (auto p = core::util::validate_path(dest); !p) return std::move(p).error();
    // A destination within a source would make each run back up the output of earlier ones.
    for (const auto& s : job.sources)
      if (inside(dest, s)) return invalid("Destination cannot be inside a source folder");
  }
  if (dest.starts_with("rclone:")) {
    if (job.engine != "restic") return invalid("Cloud destinations (rclone:) use the restic engine");
    if (!ctx.rclone_installed()) return AppError::missing_tool("rclone", "rclone");
    // The 7 is the length of "rclone:". In "rclone:gdrive:backups" the second colon is at 13, so
    // the remote is the 6 characters "gdrive".
    const size_t second = dest.find(':', 7);
    const std::string remote = second == std::string::npos ? std::string() : dest.substr(7, second - 7);
    auto remotes = ctx.rclone_remotes();
    if (std::find(remotes.begin(), remotes.end(), remote) == remotes.end())
      return invalid(fmt::format("rclone remote '{}' is not configured. Run 'rclone config' to add it first.", remote));
  }
  // No recipient skips the check, but an empty one fails it, since the pattern wants at least four
  // characters.
  if (job.gpg_recipient) {
    static const core::util::Regex re(R"(^[A-Za-z0-9@._<> \-]{4,100}$)", core::util::Regex::kDollarEndOnly);
    if (!re.search(*job.gpg_recipient))
      return invalid("Invalid GPG recipient");
  }
  // Parsed only to prove it valid; the job keeps the text. An empty schedule passes like a missing
  // one.
  if (job.schedule && !job.schedule->empty())
    if (auto s = core::schedule::parse_schedule(*job.schedule); !s) return std::move(s).error();

  // Names are compared as lower-case slugs, so "Daily Home" and "daily_home" clash: they would be
  // one folder on a file system that ignores case. Trailing slashes are cut, so /mnt/b/ and /mnt/b
  // count as the same place.
  if (auto family = name_family(job); !family.empty()) {
    const std::string place = trimmed_source(dest), key = core::util::lower_utf8(slug(job.name));
    for (const auto& other : stored)
      if (other.id != job.id && name_family(other) == family && trimmed_source(other.destination) == place &&
          core::util::lower_utf8(slug(other.name)) == key)
        return invalid(fmt::format("Another backup job already uses this destination with the name {}", other.name));
  }
  return job;
}

json job_rows(const core::Host& host, const std::vector<Job>& list, const std::vector<json>& entries) {
  json rows = json::array();
  for (const auto& job : list) {
    json row = job.serialize_value();
    const json* last = history_match(entries, job.id, false);
    // A separate search, because the latest run may have failed while an older one succeeded.
    const json* good = history_match(entries, job.id, true);
    row["last_run"] = member_or_null(last, "ts");
    row["last_result"] = member_or_null(last, "result");
    row["last_success"] = member_or_null(good, "ts");
    row["dest_free"] = nullptr;
    if (job.destination.starts_with('/'))
      if (auto space = storage::space_of(host, job.destination)) row["dest_free"] = space->available;
    // A remote or empty destination counts as available without being contacted; only an absolute
    // path is looked up.
    bool available = job.destination.empty() || !job.destination.starts_with('/');
    if (!available) {
      // With the error code a failed lookup does not throw and shows the destination as
      // unavailable.
      std::error_code ec;
      available = fs::exists(job.destination, ec);
    }
    row["dest_available"] = available;
    row["category"] = category(job);
    rows.push_back(std::move(row));
  }
  return rows;
}

core::Envelope jobs(const core::Host& host) {
  // A job with no run among the entries read here gets null for its last run, result and success.
  return modules::ok(job_rows(host, load_jobs(), backup_log().read_recent(2000)));
}

core::AppResult<core::Envelope> save_job(const core::Host& host, const json& args) {
  json given = nullptr;
  if (args.is_object())
    if (auto it = args.find("job"); it != args.end()) given = *it;
  // A new job arrives without an id; it gets one below.
  if (given.is_object() && !given.contains("id")) given["id"] = "";
  auto read = Job::deserialize_value(given);
  if (!read) return invalid(fmt::format("Invalid job: {}", read.error().message));
  Job saved;
  const SaveContext ctx = machine_context(host);
  // The check runs on the list the callback edits, not on a copy loaded earlier that another save
  // could have outdated.
  auto list = core::store::update<std::vector<Job>>(jobs_path(), [&](std::vector<Job>& jobs) -> core::AppResult<void> {
    auto checked = check_job(*read, jobs, ctx);
    if (!checked) return std::move(checked).error();
    saved = std::move(checked).value();
    // Replacing is erase and append, so an edited job moves to the end of the file and of the
    // listing.
    std::erase_if(jobs, [&](const Job& j) { return j.id == saved.id; });
    jobs.push_back(saved);
    return {};
  });
  if (!list) return std::move(list).error();
  // Reached only after the update succeeded, so a refused save leaves no audit entry.
  core::history::audit("backup_job_saved", json{{"id", saved.id}, {"name", saved.name}});
  return modules::ok(saved.serialize_value());
}

core::AppResult<core::Envelope> delete_job(const std::string& id) {
  auto list = core::store::update<std::vector<Job>>(jobs_path(), [&](std::vector<Job>& jobs) -> core::AppResult<void> {
    // erase_if returns the number removed; zero becomes an error, so deleting an unknown id is not
    // reported as done.
    if (std::erase_if(jobs, [&](const Job& j) { return j.id == id; }) == 0) return invalid("Not found");
    return {};
  });
  if (!list) return std::move(list).error();
  return modules::ok(json{{"deleted", id},
                          {"note", "The job definition was removed; existing backup data at the destination was NOT deleted."}});
}

}  // namespace backup
