/*
 * Answers three questions about a folder tree: its largest files, its long-unused files and its
 * empty entries. Each *_in function checks the root, walks it with scan_walk and lets a callback
 * pick the rows, while a ScanBudget bounds the work. Entries that could not be read go into
 * WalkSkips and the walk goes on, but the reply is then marked partial. The size-ranked lists pass
 * through TopRows, asked with wants() before add(); the empty entries are gathered in walk order.
 */
#include "modules/storage/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/walk_skips.hpp"

namespace storage {
namespace {

using core::json;
using core::util::WalkControl;
using core::util::WalkEntry;
using core::util::WalkType;

constexpr size_t kMaxRows = 2000;
constexpr size_t kMaxEmptyRows = 5000;
constexpr char kCutShort[] = "Scan stopped at the time/entry budget; results cover part of the tree";
constexpr char kRelatimeNote[] = "Access times use 'relatime' (updated at most daily), so 'last used' is approximate.";
constexpr char kEmptyNote[] =
    "Folders inside .git, node_modules and .cache are skipped. Some programs rely on empty placeholder "
    "files/folders; review before removing.";

// The rows that a full sort by size (stable, largest first) would put first,
// kept in a bounded heap: memory stays flat however many files match.
class TopRows {
 public:
  explicit TopRows(size_t keep) : keep_(keep) {}

  // In a full heap an equal size is refused, because the row met earlier ranks first. Keeping 2 of
  // the sizes 5, 9, 5, 7: the second 5 is refused, then 7 pushes out the first. The test for keep_
  // of 0 also stops front() from being called on an empty heap.
  bool wants(uint64_t size) const {
    return keep_ > 0 && (heap_.size() < keep_ || size > heap_.front().size);
  }
  // Rows come in walk order; build the row only when wants() said yes.
  void add(uint64_t size, json row) {
    // Only admitted rows are numbered, which is enough to keep their relative walk order.
    Item it{size, next_++, std::move(row)};
    if (heap_.size() < keep_) {
      heap_.push_back(std::move(it));
      std::push_heap(heap_.begin(), heap_.end(), Worse{});
    } else {
      // pop_heap moves the worst row to the back, where the new one overwrites it; push_heap then
      // restores the heap order.
      std::pop_heap(heap_.begin(), heap_.end(), Worse{});
      heap_.back() = std::move(it);
      std::push_heap(heap_.begin(), heap_.end(), Worse{});
    }
  }
  json take() {
    std::sort(heap_.begin(), heap_.end(), Worse{});
    json out = json::array();
    for (auto& it : heap_) out.push_back(std::move(it.row));
    heap_.clear();
    return out;
  }

 private:
  struct Item {
    uint64_t size;
    uint64_t order;
    json row;
  };
  // Heap top is the row a better one would push out: the smallest, and of
  // equal sizes the one met last.
  struct Worse {
    // True when a ranks ahead of b. The standard heap keeps its greatest element on top, which is
    // therefore the worst row, and the plain sort in take() puts the best row first.
    bool operator()(const Item& a, const Item& b) const {
      return a.size != b.size ? a.size > b.size : a.order < b.order;
    }
  };
  size_t keep_;
  uint64_t next_ = 0;
  std::vector<Item> heap_;
};

// Compares whole components, so /a/.git/x matches and /a/.github does not.
bool has_skipped_component(std::string_view path) {
  size_t i = 0;
  // With a trailing slash i reaches path.size(), where substr still gives a valid empty component;
  // the next step ends the loop.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    auto c = path.substr(i, j - i);
    if (c == ".git" || c == "node_modules" || c == ".cache") return true;
    i = j + 1;
  }
  return false;
}

// A folder the walk did not enter (another filesystem): listed here, as far
// as its first entry.
bool listing_is_empty(const std::string& path) {
  core::util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A folder that cannot be opened is not reported as empty.
  if (!fd) return false;
  DIR* d = ::fdopendir(fd.get());
  if (!d) return false;
  // From here the DIR owns the descriptor and closedir closes it. Releasing only after fdopendir
  // succeeded lets UniqueFd close it on failure.
  fd.release();
  bool empty = true;
  while (struct dirent* de = ::readdir(d)) {
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    empty = false;
    break;
  }
  ::closedir(d);
  return empty;
}

}  // namespace

uint64_t mib_threshold(uint64_t min_mb) {
  constexpr uint64_t kMiB = 1'048'576;
  // Tested by division because the product could wrap: 17,592,186,044,416 MiB is exactly 2^64
  // bytes, which would become 0 and let every file through.
  return min_mb > std::numeric_limits<uint64_t>::max() / kMiB ? std::numeric_limits<uint64_t>::max()
                                                              : min_mb * kMiB;
}

core::Envelope largest_in(const std::string& path, uint64_t min_mb, uint64_t limit, const ScanLimits& limits) {
  auto root = validate_scan_dir(path);
  if (!root) return refused(root.error());
  ScanBudget budget(limits);
  const uint64_t threshold = mib_threshold(min_mb);
  // The cap is applied in 64 bits, before the cast, so a huge limit cannot be narrowed first. A
  // limit of 0 still walks and counts but lists nothing.
  TopRows top(static_cast<size_t>(std::min<uint64_t>(limit, kMaxRows)));
  core::util::WalkSkips skips;
  scan_walk(*root, [&](const WalkEntry& e) {
    if (e.is_error()) {
      skips.add(e.path, e.error);
      return WalkControl::Continue;
    }
    if (!budget.tick()) return WalkControl::Stop;
    if (e.st && e.type == WalkType::Regular && e.st->size >= threshold && top.wants(e.st->size))
      top.add(e.st->size, file_row(e.path, *e.st));
    return WalkControl::Continue;
  });
  bool cut = budget.cut_short();
  json data = {{"files", top.take()}, {"scanned", budget.count}, {"truncated", cut}};
  // A cut scan takes precedence, so its reason is the one given even when entries were skipped
  // too.
  if (cut) return core::envelope::avail(core::envelope::Status::Partial, kCutShort, std::move(data));
  if (!skips.empty()) return core::envelope::avail(core::envelope::Status::Partial, skips.reason(), std::move(data));
  return core::envelope::ok(std::move(data));
}

core::Envelope largest(const std::string& path, uint64_t min_mb, uint64_t limit) {
  return largest_in(path, min_mb, limit, {});
}

core::Envelope old_files_in(const std::string& path, uint64_t days, uint64_t min_mb, const ScanLimits& limits,
                            int64_t now_secs) {
  auto root = validate_scan_dir(path);
  if (!root) return refused(root.error());
  ScanBudget budget(limits);
  auto mounts = core::util::read_file("/proc/self/mounts");
  bool relatime = mounts && mounts->find("relatime") != std::string::npos;
  const uint64_t threshold = mib_threshold(min_mb);
  const double min_days = static_cast<double>(days);
  uint64_t total = 0;
  TopRows top(kMaxRows);
  core::util::WalkSkips skips;
  scan_walk(*root, [&](const WalkEntry& e) {
    if (e.is_error()) {
      skips.add(e.path, e.error);
      return WalkControl::Continue;
    }
    if (!budget.tick()) return WalkControl::Stop;
    if (!e.st || e.type != WalkType::Regular || e.st->size < threshold) return WalkControl::Continue;
    // The later of access and modification counts as last use, so a file written lately but never
    // read is not old.
    uint64_t last = std::max(row_time(e.st->atime), row_time(e.st->mtime));
    // Doubles let a time ahead of the clock give a negative age, where unsigned arithmetic would
    // wrap to a huge one. With days at 30, a file last used 2,592,000 seconds ago has age 30.0 and
    // is listed.
    double age = (static_cast<double>(now_secs) - static_cast<double>(last)) / 86400.0;
    if (age >= min_days) {
      // Adds up every match, also those TopRows refuses, so total can exceed the sum of the listed
      // sizes.
      total += e.st->size;
      if (top.wants(e.st->size)) top.add(e.st->size, file_row(e.path, *e.st));
    }
    return WalkControl::Continue;
  });
  json data{{"files", top.take()}, {"total", total}, {"note", relatime ? kRelatimeNote : ""}};
  if (!skips.empty()) return core::envelope::avail(core::envelope::Status::Partial, skips.reason(), std::move(data));
  return core::envelope::ok(std::move(data));
}

core::Envelope old_files(const core::Host& host, const std::string& path, uint64_t days, uint64_t min_mb) {
  return old_files_in(path, days, min_mb, {}, host.wall_ms() / 1000);
}

core::Envelope empty_in(const std::string& path, const ScanLimits& limits) {
  auto root = validate_scan_dir(path);
  if (!root) return refused(root.error());
  ScanBudget budget(limits);
  json dirs = json::array(), files = json::array();
  uint64_t root_dev = 0;
  core::util::WalkSkips skips;
  scan_walk(*root, [&](const WalkEntry& e) {
    if (e.is_error()) {
      skips.add(e.path, e.error);
      return WalkControl::Continue;
    }
    if (!budget.tick()) return WalkControl::Stop;
    // Needed before any child is compared with it, so the walk must give the root first.
    if (e.depth == 0 && e.st) root_dev = e.st->dev;
    if (has_skipped_component(e.path)) return WalkControl::Continue;
    if (e.type == WalkType::Directory) {
      bool is_empty = e.listed == 0;
      // A negative count means the folder was not entered. Only one on another device is listed
      // here; any other stays out of the rows.
      if (e.listed < 0 && e.st && e.st->dev != root_dev) is_empty = listing_is_empty(std::string(e.path));
      // The chosen folder itself is not offered as an empty one.
      if (is_empty && e.depth > 0)
        dirs.push_back({{"path", core::util::repair_utf8(e.path)}, {"name", name_of(e.path)}});
    } else if (e.type == WalkType::Regular && e.st && e.st->size == 0) {
      files.push_back({{"path", core::util::repair_utf8(e.path)},
                       {"name", name_of(e.path)},
                       {"modified", row_time(e.st->mtime)}});
    }
    // Folders and files share one cap, tested after the row is added: the 5,001st row stops the
    // walk.
    return dirs.size() + files.size() > kMaxEmptyRows ? WalkControl::Stop : WalkControl::Continue;
  });
  json data{{"empty_dirs", std::move(dirs)}, {"empty_files", std::move(files)}, {"note", kEmptyNote}};
  if (!skips.empty()) return core::envelope::avail(core::envelope::Status::Partial, skips.reason(), std::move(data));
  return core::envelope::ok(std::move(data));
}

core::Envelope empty(const std::string& path) { return empty_in(path, {}); }

}  // namespace storage
