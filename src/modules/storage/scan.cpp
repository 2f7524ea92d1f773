/*
 * Gives the space analyses a checked starting folder, a bound on their work and uniform result
 * rows. validate_scan_dir opens the folder and refuses virtual filesystems, scan_walk then walks
 * from the descriptor it opened, and a visitor can call ScanBudget::tick per entry to learn when
 * to stop. file_row turns a path and its metadata into JSON, taking the display name and extension
 * from the raw path before invalid UTF-8 is replaced.
 */
#include "modules/storage/scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"

namespace storage {
namespace {

constexpr char kVirtualReason[] = "Virtual filesystems cannot be analyzed";

// Whether the folder is on procfs, sysfs or devtmpfs, by its device in the
// kernel's mount list (tmpfs and devtmpfs share a magic number).
bool on_virtual_fs(int fd) {
  struct statfs sf;
  // These two types are settled by the magic number alone; the mount list is read only when
  // neither matches.
  if (::fstatfs(fd, &sf) == 0 && (sf.f_type == 0x9fa0 || sf.f_type == 0x62656572)) return true;
  struct stat st;
  return ::fstat(fd, &st) == 0 && virtual_devices().count(st.st_dev) != 0;
}

// The folder's resolved path, from its descriptor when the kernel shows it.
std::string resolved_path(int fd, const std::string& given) {
  if (fd >= 0) {
    char buf[4096];
    ssize_t n = ::readlink(fmt::format("/proc/self/fd/{}", fd).c_str(), buf, sizeof buf);
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut off and is left to canonical below.
    if (n > 0 && static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  }
  std::error_code ec;
  auto c = std::filesystem::canonical(given, ec);
  return ec ? given : c.string();
}

}  // namespace

std::set<dev_t> virtual_devices() {
  std::set<dev_t> out;
  auto text = core::util::read_file("/proc/self/mountinfo");
  if (!text) return out;
  for (auto line : core::util::split_lines(*text)) {
    auto words = core::util::split_words(line);
    if (words.size() < 3) continue;
    // The number of optional fields before the lone "-" varies, so the type is found relative to
    // it, not by position. In "22 28 0:21 / /proc rw shared:12 - proc proc rw" the third word
    // gives device 0:21 and the word after the dash gives "proc".
    auto dash = std::find(words.begin(), words.end(), std::string_view("-"));
    if (dash == words.end() || dash + 1 == words.end()) continue;
    auto type = *(dash + 1);
    if (type != "proc" && type != "sysfs" && type != "devtmpfs") continue;
    unsigned ma = 0, mi = 0;
    if (std::sscanf(std::string(words[2]).c_str(), "%u:%u", &ma, &mi) == 2) out.insert(makedev(ma, mi));
  }
  return out;
}

ScanBudget::ScanBudget(const ScanLimits& limits)
    : max_entries(limits.max_entries),
      limit(limits.limit),
      clock_(limits.clock ? limits.clock : Clock([] { return std::chrono::steady_clock::now(); })) {
  // Set in the body because `started` is declared before clock_ and would be initialized before
  // the clock exists.
  started = clock_();
}

bool ScanBudget::tick() {
  ++count;
  // The bound is tested after counting, so with max_entries 3 the first two calls return true and
  // the third returns false. Reading the clock at multiples of 4096 keeps the cost per entry low.
  if (count >= max_entries) return false;
  if (count % 4096 != 0) return true;
  return elapsed() < limit;
}

bool ScanBudget::cut_short() const { return count >= max_entries || elapsed() >= limit; }

std::chrono::nanoseconds ScanBudget::elapsed() const { return clock_() - started; }

core::AppResult<ScanRoot> validate_scan_dir(std::string_view text) {
  auto valid = core::util::validate_path(text);
  if (!valid) return std::move(valid).error();
  std::string path(text);
  // O_DIRECTORY makes the open itself prove that this is a folder, with no gap between a check and
  // the open.
  ScanRoot root{path, core::util::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))};
  if (!root.fd) {
    // A folder that cannot be opened is still a folder; the walk reports it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return core::AppError::invalid("Not a directory");
  }
  if (core::util::under_virtual_root(path)) return core::AppError::invalid(kVirtualReason);
  // The given name has passed the test above, but a link such as /data/p pointing to /proc shows
  // itself only once resolved.
  std::string real = root.fd ? resolved_path(root.fd.get(), path) : resolved_path(-1, path);
  if (core::util::under_virtual_root(real) || (root.fd && on_virtual_fs(root.fd.get())))
    return core::AppError::invalid(kVirtualReason);
  return root;
}

core::Envelope refused(const core::AppError& error) {
  return core::envelope::avail(core::envelope::Status::Unsupported, error.message, nullptr);
}

unsigned read_ahead_threads() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown. One core is left over where
  // possible: 4 cores give 3 threads, 1 gives 1, and 16 give 7.
  return std::clamp(n == 0 ? 1u : n - 1, 1u, 7u);
}

void scan_walk(const ScanRoot& root, const core::util::WalkVisit& visit, bool prune, unsigned threads) {
  core::util::WalkOptions opt;
  opt.follow_start_link = true;
  opt.same_filesystem = true;
  opt.prune_virtual = prune;
  opt.metadata = true;
  opt.threads = threads;
  // The walk borrows the descriptor and `root` keeps owning it, so `root` must outlive the call.
  if (root.fd) core::util::walk_fd(root.fd.get(), root.path, opt, visit);
  else core::util::walk(root.path, opt, visit);
}

uint64_t row_time(int64_t secs) { return secs < 0 ? 0 : static_cast<uint64_t>(secs); }

namespace {
// The final component: trailing slashes and "." components ignored; empty
// for "/".
std::string_view last_component(std::string_view p) {
  // Loops because removing one kind of ending can expose the other: "/a/b/./" becomes "/a/b/.",
  // then "/a/b", and yields "b".
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    if (p.size() > 2 && p.ends_with("/.")) {
      p.remove_suffix(2);
      continue;
    }
    break;
  }
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}
}  // namespace

std::string name_of(std::string_view path) {
  std::string_view last = last_component(path);
  if (last.empty() || last == ".." || last == ".") return core::util::repair_utf8(path);
  return core::util::repair_utf8(last);
}

std::optional<std::string> ext_of(std::string_view path) {
  std::string_view name = last_component(path);
  if (name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  // "a.tar.gz" gives "gz" and ".profile" gives none, while "name." gives an empty string, which is
  // distinct from none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return core::util::lower_utf8(core::util::repair_utf8(name.substr(dot + 1)));
}

core::json file_row(std::string_view path, const core::util::WalkStat& st) {
  std::string name = name_of(path);
  std::optional<std::string> ext = ext_of(path);
  core::json row = core::json::object();
  row["path"] = core::util::repair_utf8(path);
  row["name"] = std::move(name);
  row["size"] = st.size;
  row["modified"] = row_time(st.mtime);
  row["accessed"] = row_time(st.atime);
  row["ext"] = ext ? core::json(std::move(*ext)) : core::json(nullptr);
  return row;
}

}  // namespace storage
