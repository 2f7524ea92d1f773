/*
 * Finds what each cleanup category could remove and adds up its size; deleting happens elsewhere.
 * scan_category picks the scanner by id, and most scanners run walk_files, which applies the
 * user's exclusions and a filter per category. Exclusions and log retention come from the user's
 * own files or, in a privileged run, from the action line: add_user_settings writes them there,
 * run_settings_from_line checks them and use_run_settings installs them. They must be installed
 * before a scan, because load_exclusions and retention_days ask for them first.
 */
#include "modules/cleanup/categories.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/store.hpp"
#include "core/store/prefs.hpp"
#include "core/util/folders.hpp"
#include "core/util/http.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/mod.hpp"

namespace cleanup {
namespace fs = std::filesystem;
using json = core::json;
namespace {

// Each id needs a branch in scan_category; an id without one gives an empty list.
constexpr CleanupCategory kCategories[] = {
    {"thumbnails", "Thumbnail cache", "~/.cache/thumbnails — regenerated when folders are opened", "none", false},
    {"user_cache_old", "Application caches unused for 30+ days",
     "Files in ~/.cache not accessed for 30 days (browser profiles excluded)", "low", false},
    {"browser_cache", "Browser caches",
     "Firefox/Chrome/Chromium/Brave disk caches (not history, cookies or passwords). Close browsers first.", "low",
     false},
    {"user_tmp", "Your temporary files older than 7 days", "Files you own in /tmp and /var/tmp older than 7 days", "low",
     false},
    {"dev_caches", "Developer package caches", "pip, npm _cacache, yarn, go-build caches (re-downloaded when needed)",
     "low", false},
    {"trash_old", "Trash items older than 30 days", "Only items deleted more than 30 days ago", "medium", false},
    {"old_downloads_partial", "Incomplete downloads", "*.part / *.crdownload files in Downloads older than 2 days",
     "none", false},
    {"apt_cache", "APT package cache", "/var/cache/apt/archives/*.deb (apt clean)", "none", true},
    {"journal", "Journal logs beyond retention",
     "journalctl --vacuum-time per your retention setting (default 30 days)", "low", true},
    {"crash", "Crash reports", "/var/crash/*.crash older than 7 days", "none", true},
    {"old_logs", "Rotated log archives", "Compressed rotated logs (*.gz, *.1) in /var/log older than 30 days", "low",
     true},
    {"snap_old_revisions", "Disabled snap revisions",
     "Old snap revisions kept for rollback (snapd keeps the current one)", "low", true},
};

// Counts folders as well as files, per walk. Beyond it the walk ends and keeps what it has found
// so far.
constexpr uint64_t kWalkLimit = 500'000;
constexpr auto kToolTimeout = std::chrono::seconds(30);

bool has_suffix(std::string_view s, std::string_view end) { return s.ends_with(end); }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string_view file_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
// A leading dot starts a hidden name, not an extension: "a.tar.gz" gives "gz", ".deb" gives
// nothing.
std::string_view extension(std::string_view path) {
  std::string_view name = file_name(path);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

using Filter = bool (*)(std::string_view path, const core::util::WalkStat& st, int64_t now);

int64_t now_secs(const Roots& r) { return r.wall_ms() / 1000; }

// One root walked: regular files the filter accepts and no exclusion covers.
// `anchor` is where the deletion starts again (opened following a link).
// The list a scan read once, for the categories it walks on this thread.
thread_local const ExclusionState* t_scan_exclusions = nullptr;

// Uses the pinned list for the whole walk if the thread has one, and otherwise loads it here. When
// the list cannot be read nothing is listed, since files the user wanted kept could be among the
// results.
void walk_files(const std::string& root, const std::string& anchor, Filter filter, int64_t now,
                std::vector<CleanupItem>& out) {
  const ExclusionState* fixed = t_scan_exclusions;
  ExclusionState ex = fixed ? *fixed : load_exclusions();
  if (!ex.readable) return;
  core::util::WalkOptions opt;
  // The root itself may be a link, such as a cache folder moved to another disk; below it the walk
  // stays on one filesystem and does not enter mounts.
  opt.follow_start_link = true;
  opt.same_filesystem = true;
  uint64_t readable = 0;
  core::util::walk(root, opt, [&](const core::util::WalkEntry& e) {
    if (e.is_error() || !e.st) return core::util::WalkControl::Continue;
    if (++readable > kWalkLimit) return core::util::WalkControl::Stop;
    if (e.listed >= 0 && !fixed) {
      // An edit of the list during a long walk counts from the next folder on;
      // a list that became unreadable stops the walk.
      ex = load_exclusions();
      if (!ex.readable) {
        // Also drops what earlier roots of the same category added, because callers pass one list
        // for several roots.
        out.clear();
        return core::util::WalkControl::Stop;
      }
    }
    if (e.type == core::util::WalkType::Directory && excluded(e.path, ex.paths))
      return core::util::WalkControl::SkipChildren;  // nothing below it can be listed
    if (e.type != core::util::WalkType::Regular) return core::util::WalkControl::Continue;
    if (excluded(e.path, ex.paths)) return core::util::WalkControl::Continue;
    if (!filter(e.path, *e.st, now)) return core::util::WalkControl::Continue;
    // Device and inode identify the file that was seen, which the path alone does not.
    out.push_back(CleanupItem{std::string(e.path), e.st->size, ItemKind::File, anchor, e.st->dev, e.st->ino});
    return core::util::WalkControl::Continue;
  });
}

void walk_root(const fs::path& root, Filter filter, int64_t now, std::vector<CleanupItem>& out) {
  walk_files(root.string(), root.string(), filter, now, out);
}

int64_t age(const core::util::WalkStat& st, int64_t now) { return age_days(st.atime, st.mtime, now); }

bool any_file(std::string_view, const core::util::WalkStat&, int64_t) { return true; }
bool older_30(std::string_view, const core::util::WalkStat& st, int64_t now) { return age(st, now) >= 30; }
// Looks for the parts anywhere in the path and minds case, so the ".cache" of the roots does not
// count as "Cache"; a folder such as "cache2" has to follow.
bool browser_file(std::string_view p, const core::util::WalkStat&, int64_t) {
  for (std::string_view part : {"cache2", "Cache", "Code Cache", "GPUCache", "startupCache"})
    if (contains(p, part)) return true;
  return false;
}
uid_t g_uid = 0;
// Judges the path only; owner and age are tested in user_tmp after the walk.
bool own_tmp(std::string_view p, const core::util::WalkStat&, int64_t) {
  return !contains(p, "/.X11-unix") && !contains(p, "systemd-private");
}
bool partial(std::string_view p, const core::util::WalkStat& st, int64_t now) {
  return (has_suffix(p, ".part") || has_suffix(p, ".crdownload")) && age(st, now) >= 2;
}
bool deb(std::string_view p, const core::util::WalkStat&, int64_t) { return extension(p) == "deb"; }
bool crash_report(std::string_view p, const core::util::WalkStat& st, int64_t now) {
  std::string_view ext = extension(p);
  return (ext == "crash" || ext == "upload" || ext == "uploaded") && age(st, now) >= 7;
}

// Each of these belongs to the thumbnail, browser or developer category, so skipping them keeps a
// file from being listed twice. Whole names are compared.
constexpr std::string_view kSkippedCaches[] = {"mozilla", "google-chrome", "chromium", "BraveSoftware",
                                               "microsoft-edge", "thumbnails", "pip", "go-build", "yarn", "pnpm"};

void user_cache_old(const Roots& r, std::vector<CleanupItem>& out) {
  const fs::path cache = r.home / ".cache";
  std::error_code ec;
  // The error_code forms do not throw: a missing or unreadable folder ends the loop.
  for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool skipped = false;
    for (auto s : kSkippedCaches) skipped = skipped || name == s;
    if (skipped) continue;
    // A link here is not walked: ~/.cache/x → ~/Projects would make every old
    // project file a cache file.
    std::error_code sec;
    // walk_files follows a link at its start, so links have to be stopped here. An entry whose
    // type cannot be read is skipped too.
    if (it->is_symlink(sec) || sec) continue;
    walk_files(it->path().string(), cache.string(), older_30, now_secs(r), out);
  }
}

void user_tmp(const Roots& r, std::vector<CleanupItem>& out) {
  g_uid = ::geteuid();
  for (const char* sub : {"tmp", "var/tmp"}) {
    std::vector<CleanupItem> found;
    const fs::path root = r.base / sub;
    const int64_t now = now_secs(r);
    walk_root(root, own_tmp, now, found);
    for (auto& item : found) {
      struct stat st;
      // lstat gives the owner without following a link; a file that vanished since the walk is
      // dropped.
      if (::lstat(item.path.c_str(), &st) != 0 || st.st_uid != g_uid) continue;
      if (age_days(st.st_atime, st.st_mtime, now) < 7) continue;
      out.push_back(std::move(item));
    }
  }
}

// Sums up archived journal files, whose names carry an "@"; the ones being written have none. The
// result is a single marker with that sum, added even when it is 0.
void journal(const Roots& r, std::vector<CleanupItem>& out) {
  const uint32_t keep = retention_days();
  const int64_t now = now_secs(r);
  uint64_t sum = 0;
  const fs::path root = r.base / "var/log/journal";
  core::util::WalkOptions opt;
  core::util::walk(root.string(), opt, [&](const core::util::WalkEntry& e) {
    if (e.is_error() || !e.st || e.type != core::util::WalkType::Regular) return core::util::WalkControl::Continue;
    if (!contains(file_name(e.path), "@")) return core::util::WalkControl::Continue;
    // Whole days, strictly more: with 30 days kept, a file of 30 days and 20 hours is not counted,
    // one of 31 days is.
    if ((now - e.st->mtime) / 86400 > static_cast<int64_t>(keep)) sum += e.st->size;
    return core::util::WalkControl::Continue;
  });
  out.push_back(CleanupItem{"/var/log/journal", sum, ItemKind::Marker, {}, 0, 0});
}

void trash_old(const Roots& r, std::vector<CleanupItem>& out) {
  const fs::path trash = r.home / ".local/share/Trash";
  // DeletionDate is local time without a zone, so the present is put in the same form before the
  // two are subtracted.
  const int64_t now = local_secs(now_secs(r));
  std::error_code ec;
  for (fs::directory_iterator it(trash / "info", ec), end; !ec && it != end; it.increment(ec)) {
    std::string text;
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from blocking the open; only a regular
    // file is then read.
    if (core::util::UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)); fd) {
      struct stat st;
      if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[8192];
        // Stops growing the text once it holds 1 MiB (1 << 20 bytes).
        for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() < (1u << 20);)
          text.append(buf, static_cast<size_t>(n));
      }
    }
    auto when = deletion_local_secs(text);
    // 2,592,000 seconds are 30 days of 86,400. An item without a readable date stays in the trash.
    if (!when || now - *when < 2'592'000) continue;
    std::string name = it->path().filename().string();
    while (name.ends_with(".trashinfo")) name.resize(name.size() - 10);
    // A file called "...trashinfo" leaves "..", and "files/.." would be the whole trash folder.
    if (name.empty() || name == "." || name == "..") continue;
    const fs::path data = trash / "files" / name;
    struct stat st {};
    // The tree carries the size and its info file counts 0 bytes. The info file follows as an item
    // of its own, and only if it still exists.
    out.push_back(CleanupItem{data.string(), modules::dir_size(data), ItemKind::TrashTree, (trash / "files").string(),
                              0, 0});
    if (::lstat(it->path().c_str(), &st) == 0)
      out.push_back(CleanupItem{it->path().string(), 0, ItemKind::File, (trash / "info").string(),
                                static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  }
}

// Accepts digits with an optional leading "x", as in "345" or "x12"; an empty text, "x" alone and
// "12a" are refused.
bool revision_text(std::string_view rev) {
  if (rev.starts_with('x')) rev.remove_prefix(1);
  if (rev.empty()) return false;
  for (char c : rev)
    if (c < '0' || c > '9') return false;
  return true;
}

void snap_revisions(const Roots& r, std::vector<CleanupItem>& out) {
  auto reply = core::util::unix_get_json((r.base / "run/snapd.socket").string(), "/v2/snaps?select=all");
  if (!reply || !reply->is_object()) return;
  auto it = reply->find("result");
  if (it == reply->end() || !it->is_array()) return;
  for (const auto& s : *it) {
    // The revision in use has the status "active", so "installed" leaves just the disabled ones. A
    // missing status compares as null and is skipped.
    if (!s.is_object() || s.value("status", core::json()) != "installed") continue;
    auto text = [&](const char* k) {
      auto v = s.find(k);
      return v != s.end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    const std::string name = text("name"), rev = text("revision");
    // Both end up as arguments of snap remove.
    if (!core::util::validate_snap_name(name) || !revision_text(rev)) continue;
    std::error_code ec;
    auto size = fs::file_size(r.base / fmt::format("var/lib/snapd/snaps/{}_{}.snap", name, rev), ec);
    // The path is a label that names snap and revision, not a file. If the size cannot be read the
    // revision is still listed, with 0 bytes.
    out.push_back(CleanupItem{fmt::format("snap:{}:{}", name, rev), ec ? 0 : size, ItemKind::Snap, {}, 0, 0});
  }
}

// Settings handed over on a privileged action line (see use_run_settings).
std::mutex g_run_settings_mutex;
std::optional<RunSettings> g_run_settings;

// Returns a copy made under the lock, so the caller can use it while another thread installs new
// settings.
std::optional<RunSettings> installed_run_settings() {
  std::lock_guard lock(g_run_settings_mutex);
  return g_run_settings;
}

// The last parsed list with the stat data of the file it came from; the mutex guards all of it.
struct ExclusionCache {
  std::mutex m;
  bool valid = false;
  bool present = false;
  struct stat key {};
  ExclusionState state;
};

}  // namespace

std::span<const CleanupCategory> categories() { return kCategories; }

// The pointer leads into the static table and stays valid; an unknown id gives nullptr.
const CleanupCategory* find_category(std::string_view id) {
  for (const auto& c : kCategories)
    if (c.id == id) return &c;
  return nullptr;
}

// No list is pinned here, so each walk loads the exclusions itself.
Roots Roots::current() { return Roots{core::util::home_dir(), "/", nullptr}; }

fs::path exclusions_path() { return core::util::config_dir() / "cleanup-exclusions.json"; }

// Installed settings win over the file. A missing file gives the default state, the same as a list
// without entries, while other failures set readable to false, on which walks list nothing and
// add_user_settings reports an error.
ExclusionState load_exclusions() {
  if (auto given = installed_run_settings()) return ExclusionState{std::move(given->exclusions), true, {}};
  static ExclusionCache cache;
  const fs::path path = exclusions_path();
  std::lock_guard lock(cache.m);
  core::util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) {
      cache.valid = false;
      return {};
    }
    return ExclusionState{{}, false, std::strerror(errno)};
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ExclusionState{{}, false, "not a regular file"};
  // Inode, device, size and modification time to the nanosecond must all match. That keeps the
  // reload at each folder of a walk down to an open and an fstat.
  if (cache.valid && cache.key.st_ino == st.st_ino && cache.key.st_dev == st.st_dev &&
      cache.key.st_size == st.st_size && cache.key.st_mtim.tv_sec == st.st_mtim.tv_sec &&
      cache.key.st_mtim.tv_nsec == st.st_mtim.tv_nsec)
    return cache.state;
  std::string text;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ExclusionState state;
  if (n < 0) {
    state = ExclusionState{{}, false, std::strerror(errno)};
  } else if (!core::util::is_valid_utf8(text)) {
    state = ExclusionState{{}, false, "not UTF-8"};
  } else if (auto list = core::store::Stored<std::vector<std::string>>::read(text); !list) {
    state = ExclusionState{{}, false, list.error().message};
  } else {
    state.paths = std::move(*list);
  }
  // Content that does not parse is cached like a good list, so an unchanged broken file is not
  // parsed again for each folder.
  cache.valid = true;
  cache.key = st;
  cache.state = state;
  return state;
}

// Covers the path itself and what lies below it: "/home/a/b" matches "/home/a/b/c" but not
// "/home/a/bc". Trailing slashes are ignored, empty entries match nothing and "/" matches
// everything.
bool excluded(std::string_view path, std::span<const std::string> exclusions) {
  for (std::string_view ex : exclusions) {
    while (ex.size() > 1 && ex.back() == '/') ex.remove_suffix(1);
    if (ex.empty()) continue;
    if (ex == "/") return true;
    if (path.starts_with(ex) && (path.size() == ex.size() || path[ex.size()] == '/')) return true;
  }
  return false;
}

// Counts from the later of last access and last change, in whole days: 172,800 seconds give 2, one
// second less gives 1. A time in the future gives 0 or less, so it never counts as old.
int64_t age_days(int64_t atime, int64_t mtime, int64_t now) { return (now - std::max(atime, mtime)) / 86400; }

// Keeps the value between 3 and 3650 days: 0 becomes 3 and 5000 becomes 3650.
uint32_t clamp_retention(uint64_t days) { return static_cast<uint32_t>(std::clamp<uint64_t>(days, 3, 3650)); }
uint32_t retention_days() {
  if (auto given = installed_run_settings()) return clamp_retention(given->log_retention_days);
  return clamp_retention(core::store::load_prefs().log_retention_days);
}

// Fails when the list cannot be read, because an empty list on the line would tell the privileged
// side that nothing is excluded. The retention goes out as stored; retention_days limits it on
// use.
core::AppResult<void> add_user_settings(json& line) {
  if (!line.is_object()) return core::AppError::invalid("The action line is not an object");
  ExclusionState ex = load_exclusions();
  if (!ex.readable)
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Cleanup exclusions cannot be read: {}", ex.error));
  line["exclusions"] = std::move(ex.paths);
  line["log_retention_days"] = core::store::load_prefs().log_retention_days;
  return {};
}

// Takes both settings or none: a missing or mistyped member is an error instead of a default, so a
// system cleanup cannot run without the user's exclusions. Negative and fractional days fail the
// unsigned test.
core::AppResult<RunSettings> run_settings_from_line(const json& line) {
  const auto missing = [] {
    return core::AppError::invalid("A system cleanup needs the user's \"exclusions\" and \"log_retention_days\"");
  };
  if (!line.is_object()) return missing();
  auto ex = line.find("exclusions");
  auto days = line.find("log_retention_days");
  if (ex == line.end() || days == line.end() || !ex->is_array() || !days->is_number_unsigned()) return missing();
  const uint64_t n = days->get<uint64_t>();
  // Tested before the cast, which would turn 4,294,967,296 into 0.
  if (n > UINT32_MAX) return missing();
  RunSettings out;
  out.log_retention_days = static_cast<uint32_t>(n);
  for (const auto& v : *ex) {
    if (!v.is_string()) return missing();
    if (auto ok = core::util::validate_path(v.get_ref<const std::string&>()); !ok) return std::move(ok).error();
    out.exclusions.push_back(v.get<std::string>());
  }
  return out;
}

// Applies to the whole process; passing nullopt goes back to the user's own files.
void use_run_settings(std::optional<RunSettings> settings) {
  std::lock_guard lock(g_run_settings_mutex);
  g_run_settings = std::move(settings);
}

fs::path download_dir(const Roots& r) {
  auto run = r.run("xdg-user-dir", {"DOWNLOAD"}, kToolTimeout, {});
  if (!run || run->code != 0) return r.home / "Downloads";
  const fs::path answer = core::util::trim(run->out);
  // An empty answer is handed on, and scan_category then walks nothing.
  if (answer.empty()) return answer;
  // xdg-user-dir names the home folder when the folder is not set: walking
  // that would take every old partial file of the whole home.
  std::error_code ec1, ec2;
  // Links are resolved on both sides, so a home reached through a link still compares as equal.
  const fs::path real = fs::weakly_canonical(answer, ec1), home = fs::weakly_canonical(r.home, ec2);
  if (ec1 || ec2) return r.home / "Downloads";
  const std::string a = real.string(), h = home.string();
  // Also refuses a folder above home: for "/home" and "/home/ann" the character at index 5 is the
  // slash. "/" needs its own test, since the character after it is a letter.
  if (a == h || a == "/" || (h.starts_with(a) && h[a.size()] == '/')) return r.home / "Downloads";
  return answer;
}

// The first DeletionDate line decides: if its date does not parse there is no result, even if
// another line follows. The fields are counted as if they were UTC, which local_secs does as well.
std::optional<int64_t> deletion_local_secs(std::string_view text) {
  for (auto line : core::util::split_lines(text)) {
    if (line.size() < 13 || !line.starts_with("DeletionDate=")) continue;
    std::tm tm{};
    const std::string value(line.substr(13));
    const char* end = ::strptime(value.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (!end) return std::nullopt;
    return static_cast<int64_t>(::timegm(&tm));
  }
  return std::nullopt;
}

// Gives local wall time as a plain count: at two hours ahead of UTC the result is 7,200 more than
// t. Use it only against deletion_local_secs, not as a real timestamp.
int64_t local_secs(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return static_cast<int64_t>(::timegm(&tm));
}

std::vector<CleanupItem> scan_category(std::string_view id, const Roots& r) {
  struct Pin {
    const ExclusionState* before = t_scan_exclusions;
    // Pins the caller's list for this thread while the scan runs, and the destructor restores the
    // former one on return. With no list given, a pin already set stays in force. The list is
    // borrowed, so the Roots must outlive the scan.
    explicit Pin(const ExclusionState* e) {
      if (e) t_scan_exclusions = e;
    }
    ~Pin() { t_scan_exclusions = before; }
  } pin(r.exclusions.get());
  std::vector<CleanupItem> out;
  const fs::path& h = r.home;
  const int64_t now = now_secs(r);
  if (id == "thumbnails") walk_root(h / ".cache/thumbnails", any_file, now, out);
  else if (id == "user_cache_old") user_cache_old(r, out);
  else if (id == "browser_cache") {
    for (const char* sub : {".cache/mozilla/firefox", ".cache/google-chrome", ".cache/chromium", ".cache/BraveSoftware",
                            ".cache/microsoft-edge", "snap/firefox/common/.cache/mozilla/firefox",
                            "snap/chromium/common/.cache/chromium"})
      walk_root(h / sub, browser_file, now, out);
  } else if (id == "user_tmp") user_tmp(r, out);
  else if (id == "dev_caches") {
    for (const char* sub : {".cache/pip", ".npm/_cacache", ".cache/yarn", ".cache/go-build", ".cache/pnpm"})
      walk_root(h / sub, any_file, now, out);
  } else if (id == "trash_old") trash_old(r, out);
  else if (id == "old_downloads_partial") {
    const fs::path dir = download_dir(r);
    if (!dir.empty()) walk_root(dir, partial, now, out);
  } else if (id == "apt_cache") walk_root(r.base / "var/cache/apt/archives", deb, now, out);
  else if (id == "journal") journal(r, out);
  else if (id == "crash") walk_root(r.base / "var/crash", crash_report, now, out);
  else if (id == "old_logs") {
    // The journal folder lies below /var/log but has its own category, so its files are taken out
    // again here; excluded() does the matching with this one path as its list.
    const std::string journal_dir = (r.base / "var/log/journal").string();
    std::vector<CleanupItem> found;
    walk_root(r.base / "var/log", [](std::string_view p, const core::util::WalkStat& st, int64_t now) {
      std::string_view name = file_name(p);
      return (name.ends_with(".gz") || name.ends_with(".1") || name.ends_with(".old")) && age(st, now) >= 30;
    }, now, found);
    for (auto& item : found)
      if (!excluded(item.path, std::span<const std::string>(&journal_dir, 1))) out.push_back(std::move(item));
  } else if (id == "snap_old_revisions") snap_revisions(r, out);
  return out;
}

// Empty items are not counted, so a trash tree and its 0-byte info file count as one. The journal
// marker counts even at size 0.
std::pair<uint64_t, uint64_t> totals_of(std::string_view id, const std::vector<CleanupItem>& items) {
  uint64_t bytes = 0, count = 0;
  for (const auto& i : items) {
    bytes += i.size;
    if (i.size != 0 || id == "journal") ++count;
  }
  return {bytes, count};
}

std::pair<uint64_t, uint64_t> category_totals(std::string_view id, const Roots& roots) {
  return totals_of(id, scan_category(id, roots));
}

}  // namespace cleanup
