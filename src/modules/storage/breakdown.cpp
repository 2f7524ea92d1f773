/*
 * Measures the entries of a folder and returns them as a tree of sizes. analyze_in checks the
 * folder, splits its sorted names into chunks and gives each chunk a thread, while node_at lists
 * the levels asked for by recursion and walks whatever lies below the last one. Folders are opened
 * relative to the descriptor of the folder above, and a listed folder's size is the sum of its
 * rows. The workers share one Context, whose skipped paths are guarded by a mutex, and their
 * results are read only after the threads are joined.
 */
#include "modules/storage/breakdown.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <cstdio>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/collections.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/walk_skips.hpp"

namespace storage {
namespace {

using core::json;
using core::util::UniqueFd;
using core::util::WalkControl;
using core::util::WalkEntry;
using core::util::WalkType;

// Used as the divisor in chunk_size, which is what bounds the number of chunks and so of threads.
constexpr size_t kMaxWorkers = 8;
// Limits the rows of a folder below the top level; its totals are summed before the cut.
constexpr size_t kKeptChildren = 60;

// Passed to the workers by const reference. The first two members are only read while they run and
// need no lock. `limits` is a reference, so the caller's object must outlive the scan.
struct Context {
  std::set<dev_t> virtual_devs;
  const ScanLimits& limits;
  // What could not be read, named in the reply; the workers share it.
  mutable std::mutex skipped_mutex;
  mutable core::util::WalkSkips skipped;

  void skip(std::string_view path, int error) const {
    std::lock_guard lock(skipped_mutex);
    skipped.add(path, error);
  }
};

// Reads a missing, non-integer or negative value as 0. Rows for entries that could not be read
// carry no "files", so summing relies on this.
uint64_t count_of(const json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  auto v = it->get<int64_t>();
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// Adds a slash only when one is needed: "/" and "etc" give "/etc", not "//etc".
std::string join(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

// The names of a folder, in listing order; none when it cannot be listed.
std::vector<std::string> list_names(int dirfd) {
  std::vector<std::string> out;
  // Opening "." yields a separate descriptor with its own read position, so closedir can close it
  // while the caller's dirfd stays usable for openat.
  int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* d = ::fdopendir(fd);
  // fdopendir takes over the descriptor only when it succeeds; after a failure it still has to be
  // closed here.
  if (!d) {
    ::close(fd);
    return out;
  }
  while (struct dirent* de = ::readdir(d)) {
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    out.emplace_back(n);
  }
  ::closedir(d);
  // By name: rows of one size then come in the same order on every file system.
  std::sort(out.begin(), out.end());
  return out;
}

json summed(const std::string& path, uint64_t size, uint64_t files, uint64_t denied) {
  return json{{"name", name_of(path)}, {"path", core::util::repair_utf8(path)}, {"size", size},
              {"files", files},        {"dir", true},                          {"denied", denied}};
}

// The node of `name` inside the open folder `dirfd`, reached without
// following links, so nothing outside the checked folder is read. Counted as
// the walk of a folder at the last level counts, whatever the depth: regular
// files only, and nothing on another filesystem than `fs` (the first-level
// folder's, when given), so a deeper look never changes a total.
json node_at(int dirfd, const std::string& name, const std::string& path, uint64_t r, const Context& cx,
             std::optional<dev_t> fs = std::nullopt) {
  struct stat st;
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    cx.skip(path, errno);
    return json{{"name", name_of(path)}, {"path", core::util::repair_utf8(path)}, {"size", 0}, {"denied", 1}};
  }
  // Links, sockets and devices get a row too, but with size 0 and no file counted.
  if (!S_ISDIR(st.st_mode)) {
    const bool regular = S_ISREG(st.st_mode);
    uint64_t size = regular && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return json{{"name", name_of(path)}, {"path", core::util::repair_utf8(path)}, {"size", round512(size)},
                {"files", regular ? 1 : 0}, {"dir", false}};
  }
  // Tested before the open, so a virtual folder is neither opened nor listed.
  if (core::util::is_virtual_root(path) || cx.virtual_devs.count(st.st_dev)) return summed(path, 0, 0, 0);
  // `fs` is empty for a first-level entry, so a disk mounted directly in the scanned folder is
  // measured, while one mounted deeper counts as nothing.
  if (fs && st.st_dev != *fs) return summed(path, 0, 0, 0);
  UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  // Saved at once, because later calls may overwrite errno before it is reported.
  const int open_error = fd ? 0 : errno;
  if (r > 0) {
    json kids = json::array();
    if (fd) {
      for (const auto& n : list_names(fd.get()))
        kids.push_back(node_at(fd.get(), n, join(path, n), r - 1, cx, fs.value_or(st.st_dev)));
    } else {
      cx.skip(path, open_error);
    }
    core::util::sort_by_size_desc(kids);
    uint64_t size = 0, files = 0, denied = 0;
    // Sums over all children must come before the cut below, or a folder with more than 60 entries
    // would lose the size of the dropped ones.
    for (const auto& k : kids) {
      size += count_of(k, "size");
      files += count_of(k, "files");
      denied += count_of(k, "denied");
    }
    if (!fd) denied = 1;
    if (kids.size() > kKeptChildren) kids.erase(kids.begin() + kKeptChildren, kids.end());
    json out = summed(path, size, files, denied);
    out["children"] = std::move(kids);
    return out;
  }
  // Made anew for each folder summed here, so one large folder does not use up the budget of its
  // siblings.
  ScanBudget budget(cx.limits);
  uint64_t size = 0, files = 0, denied = 0;
  core::util::WalkOptions opt;
  opt.same_filesystem = true;
  auto visit = [&](const WalkEntry& e) {
    if (!budget.tick()) return WalkControl::Stop;
    if (e.is_error()) {
      ++denied;
      cx.skip(e.path, e.error);
      return WalkControl::Continue;
    }
    if (e.st && e.type == WalkType::Regular) {
      size += round512(e.st->size);
      ++files;
    }
    return WalkControl::Continue;
  };
  if (fd) {
    core::util::walk_fd(fd.get(), path, opt, visit);
  } else {
    // Yielded, then the error in place of its contents.
    if (budget.tick() && budget.tick()) {
      ++denied;
      cx.skip(path, open_error);
    }
  }
  return summed(path, size, files, denied);
}

}  // namespace

uint64_t round512(uint64_t n) {
  // Rounds up to a multiple of 512: 1 gives 512, 512 stays 512 and 513 gives 1024. A value too
  // close to the maximum to round becomes UINT64_MAX instead of wrapping to a small number.
  uint64_t r = n % 512;
  return r == 0 ? n : (n > UINT64_MAX - (512 - r) ? UINT64_MAX : n + (512 - r));
}

// Rounds n/8 up, so 20 entries give (20 + 7) / 8 = 3 per chunk. The lower bound of 1 keeps
// analyze_in from dividing by zero on an empty folder.
size_t chunk_size(size_t n) { return std::max<size_t>(1, (n + kMaxWorkers - 1) / kMaxWorkers); }

json node(const std::string& path, uint64_t remaining, const ScanLimits& limits) {
  Context cx{virtual_devices(), limits, {}, {}};
  const std::string_view p = path;
  // Splits the path into a parent to open and one last name for node_at: "/srv/data" gives "/srv"
  // and "data", "/etc" gives "/" and "etc", and "data" gives "." and "data". A trailing slash
  // leaves an empty name, which becomes ".".
  const size_t slash = p.find_last_of('/');
  const std::string parent(slash == std::string_view::npos ? std::string_view(".")
                           : slash == 0                    ? std::string_view("/")
                                                           : p.substr(0, slash));
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const std::string name(last.empty() ? std::string_view(".") : last);
  UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return json{{"name", name_of(path)}, {"path", core::util::repair_utf8(path)}, {"size", 0}, {"denied", 1}};
  return node_at(dir.get(), name, path, remaining, cx);
}

core::Envelope analyze_in(const std::string& path, uint64_t depth, const ScanLimits& limits) {
  auto root = validate_scan_dir(path);
  if (!root) return refused(root.error());
  const uint64_t d = depth == 0 ? 1 : std::min<uint64_t>(depth, 3);
  Context cx{virtual_devices(), limits, {}, {}};
  std::vector<std::string> names;
  if (root->fd) names = list_names(root->fd.get());

  const size_t n = names.size();
  const size_t per = chunk_size(n);
  // One slot per chunk: 20 names at 3 each give 7 slots. Each worker appends only to its own slot,
  // so the rows need no lock. Without names there are no slots and no thread starts.
  std::vector<std::vector<json>> results((n + per - 1) / per);
  auto run_chunk = [&](size_t c) {
    for (size_t i = c * per; i < std::min(n, (c + 1) * per); ++i)
      results[c].push_back(node_at(root->fd.get(), names[i], join(path, names[i]), d - 1, cx));
  };
  std::vector<std::thread> workers;
  std::vector<size_t> here;  // chunks whose thread could not start
  for (size_t c = 0; c < results.size(); ++c) {
    try {
      workers.emplace_back(run_chunk, c);
    } catch (const std::system_error&) {
      here.push_back(c);
    }
  }
  // Chunks without a thread run here, one after the other, so a system short of threads gives a
  // slower answer but not a shorter one.
  for (size_t c : here) run_chunk(c);
  // Must come before `results` and `cx.skipped` are read, since the workers still write to them
  // until then.
  for (auto& t : workers) t.join();

  // Chunks are joined in name order, so the sort gets the same input whatever the timing of the
  // threads.
  json children = json::array();
  for (auto& chunk : results)
    for (auto& r : chunk) children.push_back(std::move(r));
  uint64_t denied = 0, size = 0;
  for (const auto& k : children) denied += count_of(k, "denied");
  core::util::sort_by_size_desc(children);
  for (const auto& k : children) size += count_of(k, "size");
  json data{{"path", path}, {"size", size}, {"children", std::move(children)}, {"denied", denied}};
  if (denied > 0)
    return core::envelope::avail(core::envelope::Status::Partial,
                                 fmt::format("{}; totals are lower bounds", cx.skipped.reason()), std::move(data));
  return core::envelope::ok(std::move(data));
}

core::Envelope analyze(const std::string& path, uint64_t depth) { return analyze_in(path, depth, {}); }

}  // namespace storage
