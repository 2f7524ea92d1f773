#include "actions/native/cleanup_run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "core/util/walk.hpp"
#include "modules/cleanup/history.hpp"
#include "modules/mod.hpp"

namespace actions::native {
namespace fs = std::filesystem;
using core::json;
// The categories, their scans and exclusions are the cleanup readers'.
using namespace cleanup;
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);
constexpr size_t kErrorLimit = 50;
constexpr int kTreeDepthLimit = 400;

// A scan measured before a run, for that run.
struct KeptScan {
  std::vector<std::string> ids;
  fs::path home, base;
  std::chrono::steady_clock::time_point at;
  std::vector<std::vector<CleanupItem>> items;  // per id
};
thread_local std::optional<KeptScan> t_kept;
constexpr auto kKeptFor = std::chrono::seconds(10);

// Scans a plan took its totals from, until a measure takes them or they
// expire. Never destroyed: the thread that drops expired ones may outlive
// static destruction.
struct PlannedScan {
  std::string id;
  fs::path home, base;
  std::vector<std::string> exclusions;
  std::chrono::steady_clock::time_point at;
  std::vector<CleanupItem> items;
};
struct PlannedScans {
  std::mutex m;
  std::condition_variable changed;
  std::vector<PlannedScan> scans;
  bool dropper = false;  // a thread waits to drop expired scans
};
PlannedScans& planned_scans() {
  static auto* p = new PlannedScans;
  return *p;
}

// Under the lock: a plan shown and never run would otherwise hold its
// scan (all the paths of a large cache) for the life of the program.
void drop_expired_later(PlannedScans& p) {
  if (p.dropper) return;
  try {
    std::thread([&p] {
      std::unique_lock lock(p.m);
      while (!p.scans.empty()) {
        auto first = p.scans.front().at;
        for (const auto& s : p.scans) first = std::min(first, s.at);
        p.changed.wait_until(lock, first + kKeptFor);
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(p.scans, [&](const PlannedScan& s) { return now - s.at >= kKeptFor; });
      }
      p.dropper = false;
    }).detach();
    p.dropper = true;
  } catch (const std::system_error&) {
    p.scans.clear();  // nothing would drop it
  }
}

std::optional<std::vector<CleanupItem>> take_planned(std::string_view id, const Roots& roots) {
  auto& p = planned_scans();
  std::lock_guard lock(p.m);
  for (auto it = p.scans.begin(); it != p.scans.end(); ++it) {
    if (it->id != id || it->home != roots.home || it->base != roots.base) continue;
    std::optional<std::vector<CleanupItem>> out;
    if (std::chrono::steady_clock::now() - it->at < kKeptFor) {
      const ExclusionState now = roots.exclusions ? *roots.exclusions : load_exclusions();
      if (now.readable && now.paths == it->exclusions) out = std::move(it->items);
    }
    p.scans.erase(it);
    p.changed.notify_all();
    return out;
  }
  return std::nullopt;
}

int open_anchor(const std::string& anchor) {
  return ::open(anchor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The folder holding `path` below the anchor, reached without following a
// link; the last component is left in `name`.
core::util::UniqueFd reach_parent(const CleanupItem& item, std::string& name, int& err) {
  err = ENOENT;
  if (item.anchor.empty() || item.path.size() <= item.anchor.size() + 1 || !item.path.starts_with(item.anchor) ||
      item.path[item.anchor.size()] != '/')
    return {};
  core::util::UniqueFd dir(open_anchor(item.anchor));
  if (!dir) {
    err = errno;
    return {};
  }
  std::string_view rest = std::string_view(item.path).substr(item.anchor.size() + 1);
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    const std::string part(rest.substr(0, slash));
    if (part.empty() || part == "." || part == "..") return {};
    core::util::UniqueFd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // A component that became a link (ELOOP/ENOTDIR) counts as vanished.
      err = (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) ? ENOENT : errno;
      return {};
    }
    dir = std::move(next);
  }
  name.assign(rest);
  if (name.empty() || name == "." || name == "..") return {};
  err = 0;
  return dir;
}

int remove_tree_depth(int dir_fd, const char* name, int depth) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir_fd, name, 0) == 0 ? 0 : errno;
  if (depth > kTreeDepthLimit) return ENAMETOOLONG;
  {
    core::util::UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno;
    std::vector<std::string> names;
    if (int e = core::util::folder_names(fd.get(), names)) return e;
    int first = 0;
    for (const auto& n : names) {
      int r = remove_tree_depth(fd.get(), n.c_str(), depth + 1);
      if (r != 0 && r != ENOENT && first == 0) first = r;
    }
    if (first != 0) return first;
  }
  return ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Empty folders below an open folder at `depth`, children first, those at
// depth 2 and deeper removed. Through descriptors only: a path text per
// folder costs quadratic time in a deep tree (and passes PATH_MAX). Links
// are not followed, other file systems not entered; below the tree limit
// folders stay. A folder is removed only when its listing held nothing but
// folders that went: asking the file system to remove a full one costs it a
// read of the folder for nothing. Excluded folders are neither entered nor
// removed; `path` is `dir_fd`'s folder as a text, for that test only.
// Whether `dir_fd`'s folder was seen empty.
bool remove_empty_folders(int dir_fd, dev_t dev, int depth, std::string& path,
                          std::span<const std::string> exclusions) {
  if (depth >= kTreeDepthLimit) return false;
  std::vector<std::string> subdirs;
  bool kept = false;  // something stays in this folder
  {
    // The listing is read whole before going down: one buffer serves every depth.
    constexpr size_t kBuf = 1 << 15;
    static thread_local std::unique_ptr<char[]> held;
    if (!held) held = std::make_unique_for_overwrite<char[]>(kBuf);
    for (;;) {
      const ssize_t n = ::getdents64(dir_fd, held.get(), kBuf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(held.get() + off);
        off += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) subdirs.emplace_back(name);
        else kept = true;
      }
    }
  }
  const size_t path_size = path.size();
  for (const auto& name : subdirs) {
    path.append("/").append(name);
    const bool skip = !exclusions.empty() && excluded(path, exclusions);
    core::util::UniqueFd sub(
        skip ? -1 : ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!sub || ::fstat(sub.get(), &st) != 0 || st.st_dev != dev) {
      path.resize(path_size);
      kept = true;
      continue;
    }
    const bool empty = remove_empty_folders(sub.get(), dev, depth + 1, path, exclusions);
    path.resize(path_size);
    sub = core::util::UniqueFd();
    if (!(empty && depth + 1 >= 2 && ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0)) kept = true;
  }
  return !kept;
}

void remove_empty_cache_folders(const fs::path& cache, std::span<const std::string> exclusions) {
  std::string path = cache.string();
  if (excluded(path, exclusions)) return;
  // Only the exclusions below the cache can apply inside it.
  std::vector<std::string> below;
  for (const auto& ex : exclusions)
    if (ex.size() > path.size() && ex.starts_with(path) && ex[path.size()] == '/') below.push_back(ex);
  core::util::UniqueFd dir(::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!dir || ::fstat(dir.get(), &st) != 0) return;
  remove_empty_folders(dir.get(), st.st_dev, 0, path, below);
}

bool empties_cache_folders(std::string_view id) {
  return id == "thumbnails" || id == "user_cache_old" || id == "browser_cache";
}

// The emptied cache folders go once, after the last category that empties
// them (or when the run ends early): each pass walks all of ~/.cache.
struct PendingCacheFolders {
  fs::path cache;
  std::vector<std::string> exclusions;
  bool pending = false;
  void now() {
    if (pending) remove_empty_cache_folders(cache, exclusions);
    pending = false;
  }
  ~PendingCacheFolders() { now(); }
};

struct Run {
  core::tasks::ProgressSink& sink;
  std::vector<std::string> errors;
  void error(std::string text) {
    if (errors.size() < kErrorLimit) errors.push_back(std::move(text));
  }
};

core::AppResult<uint64_t> clean_snaps(const std::vector<CleanupItem>& items, Run& run) {
  uint64_t freed = 0;
  for (const auto& item : items) {
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
      size_t colon = item.path.find(':', at);
      parts.push_back(item.path.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
      if (colon == std::string::npos) break;
      at = colon + 1;
    }
    if (parts.size() != 3 || parts[0] != "snap") continue;
    auto r = core::exec::run("snap", {"remove", std::string(parts[1]), fmt::format("--revision={}", parts[2])},
                             kToolTimeout);
    if (!r) return std::move(r).error();
    if (r->code != 0)
      run.errors.push_back(r->err);
    else
      freed += item.size;
  }
  return freed;
}

core::AppResult<uint64_t> clean_journal(const std::vector<CleanupItem>& items, Run& run) {
  const uint64_t reclaimable = items.empty() ? 0 : items.front().size;
  auto r = core::exec::run("journalctl", {fmt::format("--vacuum-time={}d", retention_days())}, kToolTimeout);
  if (!r) return std::move(r).error();
  if (!r->err.empty()) run.sink.log(r->err);
  if (r->code != 0) {
    run.errors.push_back(r->err);
    return 0;  // nothing is known to be gone
  }
  return reclaimable;
}

int remove_in(int dir_fd, const std::string& name, const CleanupItem& item) {
  if (item.kind == ItemKind::TrashTree) return remove_tree_at(dir_fd, name.c_str());
  if (item.kind != ItemKind::File) return ENOENT;
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? ENOENT : errno;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != item.dev ||
      static_cast<uint64_t>(st.st_ino) != item.ino)
    return ENOENT;
  return ::unlinkat(dir_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

// The folders last reached from an anchor, kept for the next items: a scan
// lists a folder's files together, and walking down from the anchor again
// for each folder cost an open per level. Each descriptor stays the folder
// that was reached without links, whatever is renamed or replaced along the
// path afterwards; each file is still checked against the device and inode
// the scan saw.
class FolderChain {
 public:
  // The folder holding `item`, or -1 with `error` set; `name` is its last component.
  int reach(const CleanupItem& item, std::string& name, int& error) {
    const size_t slash = item.path.rfind('/');
    const std::string_view folder_of =
        slash == std::string::npos ? std::string_view() : std::string_view(item.path).substr(0, slash);
    if (!(valid_ && item.anchor == anchor_ && folder_of == folder_)) {
      bool opened = false;
      valid_ = descend(item, error, opened);
      listing_.reset(valid_ && opened);
      folder_.assign(folder_of);  // a failure is tried again for the next item
      if (!valid_) return -1;
    }
    name.assign(std::string_view(item.path).substr(slash + 1));
    // Names the walk from the anchor would refuse.
    if (name.empty() || name == "." || name == "..") {
      error = ENOENT;
      return -1;
    }
    return leaf();
  }

  // The entry `name` as the folder's listing shows it, read ahead in the
  // order the scan met the files; null when the listing does not show it next.
  const struct dirent64* listed(std::string_view name) { return listing_.find(leaf(), name); }
  // The device of the folder last reached.
  bool leaf_dev(uint64_t& dev) {
    if (!leaf_dev_) {
      struct stat st;
      if (::fstat(leaf(), &st) != 0) return false;
      leaf_dev_ = static_cast<uint64_t>(st.st_dev);
    }
    dev = *leaf_dev_;
    return true;
  }

 private:
  // The folder's entries, read a buffer at a time as the items ask for them.
  // Only a folder opened for this run of items is listed, and only once a
  // second item asks: one listing per folder at most, never one per item
  // where items alternate between folders (the trash's two).
  struct Listing {
    static constexpr size_t kBuf = 1 << 15;
    std::unique_ptr<char[]> buf;
    ssize_t len = 0, off = 0;
    bool done = true;
    unsigned asked = 0;
    void reset(bool opened) { len = off = 0, done = !opened, asked = 0; }
    const struct dirent64* find(int fd, std::string_view name) {
      if (++asked < 2) return nullptr;
      if (!buf && !done) buf = std::make_unique_for_overwrite<char[]>(kBuf);
      while (!done) {
        while (off < len) {
          const auto* e = reinterpret_cast<const struct dirent64*>(buf.get() + off);
          off += e->d_reclen;
          if (name == e->d_name) return e;
        }
        const ssize_t n = ::getdents64(fd, buf.get(), kBuf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) done = true;  // the items left are checked one by one
        else len = n, off = 0;
      }
      return nullptr;
    }
  };

  int leaf() const { return chain_.empty() ? anchor_fd_.get() : chain_.back().second.get(); }

  // `opened`: the last folder was opened now, not kept from earlier items.
  bool descend(const CleanupItem& item, int& error, bool& opened) {
    error = ENOENT;
    leaf_dev_.reset();
    if (item.anchor.empty() || item.path.size() <= item.anchor.size() + 1 || !item.path.starts_with(item.anchor) ||
        item.path[item.anchor.size()] != '/')
      return false;
    if (item.anchor != anchor_ || !anchor_fd_) {
      chain_.clear();
      anchor_ = item.anchor;
      anchor_fd_ = core::util::UniqueFd(open_anchor(item.anchor));
      if (!anchor_fd_) {
        error = errno;
        return false;
      }
      opened = true;
    }
    std::string_view rest = std::string_view(item.path).substr(item.anchor.size() + 1);
    size_t depth = 0;
    for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1), ++depth) {
      const std::string_view part = rest.substr(0, slash);
      if (part.empty() || part == "." || part == "..") return false;
      if (depth < chain_.size() && chain_[depth].first == part) {
        opened = false;
        continue;
      }
      chain_.resize(depth);
      const int parent = depth == 0 ? anchor_fd_.get() : chain_.back().second.get();
      const std::string part_text(part);
      core::util::UniqueFd next(::openat(parent, part_text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) {
        // A component that became a link (ELOOP/ENOTDIR) counts as vanished.
        error = (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) ? ENOENT : errno;
        return false;
      }
      chain_.emplace_back(part_text, std::move(next));
      opened = true;
    }
    chain_.resize(depth);
    error = 0;
    return true;
  }

  std::string anchor_, folder_;  // the folder as a path text, the anchor it was reached from
  core::util::UniqueFd anchor_fd_;
  std::vector<std::pair<std::string, core::util::UniqueFd>> chain_;  // the components below the anchor
  std::optional<uint64_t> leaf_dev_;
  Listing listing_;
  bool valid_ = false;  // the chain's last folder is `folder_`
};

// A file the folder's listing shows with the scanned inode, as a regular
// file, in a folder on the scanned device, goes without a stat of its own:
// find -delete's cost. Anything else is checked as remove_in does.
int remove_checked(FolderChain& folders, int dir_fd, const std::string& name, const CleanupItem& item) {
  uint64_t dev = 0;
  if (item.kind == ItemKind::File)
    if (const auto* e = folders.listed(name);
        e && e->d_type == DT_REG && e->d_ino == item.ino && folders.leaf_dev(dev) && dev == item.dev)
      return ::unlinkat(dir_fd, name.c_str(), 0) == 0 ? 0 : errno;
  return remove_in(dir_fd, name, item);
}

uint64_t clean_files(const std::vector<CleanupItem>& items, Run& run) {
  uint64_t freed = 0;
  FolderChain folders;
  std::string name;
  // The never-touched test also on the real path: a root reached through a
  // link may lie inside one of those folders. Each root is resolved once.
  std::string anchor, real, real_path;
  bool resolved = false;
  for (const auto& item : items) {
    if (never_touched(item.path)) continue;
    if (!item.anchor.empty()) {
      if (item.anchor != anchor) {
        anchor = item.anchor;
        std::error_code ec;
        real = fs::canonical(anchor, ec).string();
        resolved = !ec;
      }
      if (resolved) {
        real_path.assign(real).append(std::string_view(item.path).substr(item.anchor.size()));
        if (never_touched(real_path)) continue;
      }
    }
    int err = 0;
    const int dir = folders.reach(item, name, err);
    if (dir >= 0) err = remove_checked(folders, dir, name, item);
    if (err == 0) freed += item.size;
    else if (err != ENOENT) run.error(fmt::format("{}: {}", item.path, std::strerror(err)));
  }
  return freed;
}

}  // namespace

bool never_touched(std::string_view path) {
  for (std::string_view part : {"/Documents/", "/Pictures/", "/.ssh/", "/.gnupg/", "/.local/share/keyrings"})
    if (path.find(part) != std::string_view::npos) return true;
  return false;
}

int remove_tree_at(int dir_fd, const char* name) { return remove_tree_depth(dir_fd, name, 0); }

int remove_item(const CleanupItem& item) {
  std::string name;
  int err;
  core::util::UniqueFd dir = reach_parent(item, name, err);
  if (!dir) return err;
  return remove_in(dir.get(), name, item);
}

std::pair<uint64_t, uint64_t> planned_totals(std::string_view id, const Roots& roots) {
  // One list for the whole scan, the one a measure compares with.
  Roots pinned = roots;
  if (!pinned.exclusions) pinned.exclusions = std::make_shared<const ExclusionState>(load_exclusions());
  PlannedScan scan{std::string(id), roots.home, roots.base, pinned.exclusions->paths, {},
                   scan_category(id, pinned)};
  const auto totals = totals_of(id, scan.items);
  if (!pinned.exclusions->readable) return totals;
  scan.at = std::chrono::steady_clock::now();
  auto& p = planned_scans();
  std::lock_guard lock(p.m);
  std::erase_if(p.scans, [&](const PlannedScan& s) { return s.id == id && s.home == roots.home && s.base == roots.base; });
  p.scans.push_back(std::move(scan));
  drop_expired_later(p);
  return totals;
}

uint64_t measure_before_clean(const std::vector<std::string>& ids, const Roots& roots) {
  KeptScan kept{ids, roots.home, roots.base, {}, {}};
  uint64_t sum = 0;
  for (const auto& id : ids) {
    auto planned = take_planned(id, roots);
    kept.items.push_back(planned ? std::move(*planned) : scan_category(id, roots));
    for (const auto& item : kept.items.back()) sum += item.size;
  }
  kept.at = std::chrono::steady_clock::now();
  t_kept = std::move(kept);
  return sum;
}

core::AppResult<json> clean_categories(const std::vector<std::string>& ids, core::tasks::ProgressSink& sink,
                                       const CleanupRunOptions& options) {
  const Roots& roots = options.roots;
  std::optional<KeptScan> kept = std::exchange(t_kept, std::nullopt);
  if (kept && !(kept->ids == ids && kept->home == roots.home && kept->base == roots.base &&
                std::chrono::steady_clock::now() - kept->at < kKeptFor))
    kept.reset();
  // Deleting what the user excluded is worse than not cleaning.
  ExclusionState ex = load_exclusions();
  if (!ex.readable)
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Cleanup exclusions cannot be read: {}", ex.error));
  Run run{sink, {}};
  PendingCacheFolders folders{roots.home / ".cache", std::move(ex.paths)};
  uint64_t total = 0;
  json per = json::array();
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    if (sink.cancelled())
      return core::AppError::make(core::ErrorCode::Cancelled,
                                  "Cleanup cancelled; categories already processed were cleaned");
    sink.progress(100.0 * static_cast<double>(i) / static_cast<double>(ids.size()), fmt::format("Cleaning {}", id));
    uint64_t freed = 0;
    if (id == "apt_cache") {
      auto r = core::exec::run("apt-get", {"clean"}, kToolTimeout);
      if (!r) return std::move(r).error();
      if (r->code != 0) run.errors.push_back(r->err);
    } else {
      std::vector<CleanupItem> items = kept ? std::move(kept->items[i]) : scan_category(id, roots);
      if (options.before_delete) options.before_delete(id, items);
      if (id == "snap_old_revisions") {
        auto r = clean_snaps(items, run);
        if (!r) return std::move(r).error();
        freed = *r;
      } else if (id == "journal") {
        auto r = clean_journal(items, run);
        if (!r) return std::move(r).error();
        freed = *r;
      } else {
        freed = clean_files(items, run);
      }
    }
    folders.pending = folders.pending || empties_cache_folders(id);
    if (std::none_of(ids.begin() + static_cast<std::ptrdiff_t>(i) + 1, ids.end(), empties_cache_folders))
      folders.now();
    per.push_back(json{{"category", id}, {"freed", freed}});
    sink.log(fmt::format("{}: freed {}", id, modules::fmt_bytes(freed)));
    total += freed;
  }
  json record = json::object();
  record["ts"] = core::util::now_iso();
  record["categories"] = ids;
  record["freed"] = total;
  record["per_category"] = per;
  record["errors"] = run.errors.size();
  (void)cleanup_log().append(record);
  const size_t shown = std::min<size_t>(run.errors.size(), 20);
  return json{{"freed", total},
              {"per_category", std::move(per)},
              {"errors", std::vector<std::string>(run.errors.begin(), run.errors.begin() + shown)}};
}

}  // namespace actions::native
