// Per-path serialisation of saves, shared by the file store and the
// JSON-lines stores.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <tuple>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <fmt/core.h>

#include "core/log.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/time.hpp"

namespace core::store {
namespace fs = std::filesystem;

namespace {
// The name without its last extension: "settings.json" gives "settings.corrupt-".
std::string kept_prefix(const fs::path& path) { return path.stem().string() + ".corrupt-"; }
}  // namespace

// Lists the copies oldest first. Links are resolved first, so the search runs beside the real
// file, not beside a link to it. A folder that cannot be opened gives an empty list, since the
// iterator reports through ec instead of throwing.
std::vector<fs::path> damaged_copies(const fs::path& path) {
  const fs::path real = detail::resolve_links(path);
  const fs::path dir = real.has_parent_path() ? real.parent_path() : fs::path(".");
  const std::string prefix = kept_prefix(real);
  // "<stamp>" or "<stamp>-<n>" after the prefix: by time, then by the number.
  std::vector<std::tuple<std::string, unsigned long, fs::path>> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    // A dash within the first nine characters counts as part of the stamp. Only a later one starts
    // the number, and a name without one counts as number 1.
    const size_t dash = rest.find('-', 9);
    const unsigned long n = dash == std::string::npos ? 1 : std::strtoul(rest.c_str() + dash + 1, nullptr, 10);
    found.emplace_back(rest.substr(0, dash), n, e.path());
  }
  // The number is compared as a number, so a copy ending in "-10" comes after "-2"; sorted as text
  // it would come before.
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(std::move(std::get<2>(f)));
  return out;
}

// Here n counts from zero while the name counts from one: n = 0 adds nothing and n = 1 adds "-2",
// which fits damaged_copies taking a bare stamp as 1. Links in the path are not resolved here.
fs::path damaged_copy_name(const fs::path& path, std::time_t when, unsigned n) {
  std::string name = kept_prefix(path) + core::util::file_stamp(when);
  if (n > 0) name += fmt::format("-{}", n + 1);
  return (path.has_parent_path() ? path.parent_path() : fs::path()) / name;
}

// The lock sits beside the data as a file of its own: "settings.json" is guarded by
// "settings.lock". Names that differ only in their extension share one lock file.
std::filesystem::path lock_path(const std::filesystem::path& path) {
  auto p = path;
  return p.replace_extension("lock");
}

// Only the file name is compared, so the answer is the same in whatever folder the file lies.
bool holds_secrets(const std::filesystem::path& path) {
  const auto name = path.filename();
  return name == "alert-rules.json" || name == "api-keys.json" || name == "plugin-digests.json";
}

namespace {
std::atomic<int64_t> g_lock_wait_ms{5000};
}  // namespace

std::chrono::milliseconds lock_wait() { return std::chrono::milliseconds(g_lock_wait_ms.load()); }
// Zero and negative waits are stored as 1 ms, so the budget read by PathLock is always positive.
void set_lock_wait(std::chrono::milliseconds wait) { g_lock_wait_ms.store(wait.count() > 0 ? wait.count() : 1); }

namespace {

// The guard covers the map only and is held just long enough to find or add an entry. Entries are
// not removed, so the mutex pointer stays valid after the guard is released.
struct Registry {
  std::mutex guard;
  std::map<std::string, std::unique_ptr<std::timed_mutex>> locks;
};

// Never destroyed: locks may be taken by threads still running at exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// Paths whose lock this thread holds, so nested load/save inside update()
// does not wait for itself.
thread_local std::set<std::string> t_held;

// Gives different spellings of one path the same key: "a/../b.json" and "b.json" match. This works
// on the text alone, so a link and its target get separate keys.
std::string key_of(const fs::path& path) {
  std::error_code ec;
  auto abs = fs::absolute(path, ec);
  return (ec ? path : abs).lexically_normal().string();
}

// Whole seconds lose the fraction: 5000 ms reads "5 s" and 1500 ms reads "1.5 s".
std::string seconds_text(std::chrono::milliseconds d) {
  return d.count() % 1000 == 0 ? fmt::format("{} s", d.count() / 1000) : fmt::format("{:.1f} s", d.count() / 1000.0);
}

}  // namespace

// Takes two locks in turn, a mutex against other threads and then the lock file against other
// processes, both within one deadline: of 5000 ms, 2000 spent on the mutex leave 3000 for the
// file. A nested lock on a path this thread already holds returns before becoming an owner, so its
// destructor leaves the outer lock in place.
PathLock::PathLock(const fs::path& path, bool create) : key_(key_of(path)) {
  if (t_held.count(key_)) return;
  const auto budget = lock_wait();
  const auto end = std::chrono::steady_clock::now() + budget;
  const fs::path lp = lock_path(path);
  std::timed_mutex* m = nullptr;
  {
    auto& reg = registry();
    std::lock_guard g(reg.guard);
    auto& slot = reg.locks[key_];
    if (!slot) slot = std::make_unique<std::timed_mutex>();
    m = slot.get();
  }
  // A timeout here comes before owner_ is set, so the release inside fail does not unlock a mutex
  // this thread never got.
  if (!m->try_lock_until(end)) {
    fail(AppError::make(ErrorCode::Timeout, fmt::format("Timed out after {} waiting for the lock {} (held by "
                                                        "another thread of this process)",
                                                        seconds_text(budget), lp.string())));
    return;
  }
  // Ownership is recorded before the file is opened, so that each later failure lets release undo
  // the mutex and the held key.
  mutex_ = m;
  owner_ = true;
  t_held.insert(key_);

  auto f = core::util::open_own_file(lp, create ? O_RDWR | O_CREAT : O_RDWR, 0600);
  // Where writing is refused, an existing lock file may still be readable, and a read-only
  // descriptor is tried for the lock.
  if (f.fd < 0 && (f.err == EACCES || f.err == EROFS)) f = core::util::open_own_file(lp, O_RDONLY);
  if (f.fd < 0) {
    // A missing or read-only folder leaves only this process serialised; the
    // save that follows fails on its own there anyway. Anything else in the
    // lock's place must not be waited on or written through.
    if (f.missing() || f.err == EACCES || f.err == EROFS) return;
    fail(AppError::make(ErrorCode::Internal, fmt::format("Cannot use the lock file {}: {}", lp.string(), f.why)));
    return;
  }
  fd_ = f.fd;
  // The mutex may have used up the whole budget; a negative rest is passed on as zero.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  int e = core::util::lock_within(fd_, left.count() > 0 ? left : std::chrono::milliseconds(0));
  if (e == 0) return;
  std::string holder = e == EWOULDBLOCK ? core::util::lock_holder(fd_) : std::string();
  if (e == EWOULDBLOCK)
    fail(AppError::make(ErrorCode::Timeout,
                        fmt::format("Timed out after {} waiting for the lock file {}{}", seconds_text(budget),
                                    lp.string(), holder.empty() ? "" : fmt::format(" (held by {})", holder))));
  else
    fail(AppError::make(ErrorCode::Internal, fmt::format("Cannot lock {}: {}", lp.string(),
                                                         std::error_code(e, std::generic_category()).message())));
}

// The message is logged before the error is moved away. Releasing at once means a failed PathLock
// blocks nobody while it stays in scope.
void PathLock::fail(AppError e) {
  ZLOG_WARN("zorq::core::store", "{}", e.message);
  error_ = std::move(e);
  release();
}

// The mutex goes last: unlocked earlier, another thread could enter while this one still had the
// lock file open. The held key is per thread, so the release must run on the thread that took the
// lock. Clearing owner_ makes the destructor's call after a fail do nothing.
void PathLock::release() {
  if (!owner_) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  t_held.erase(key_);
  static_cast<std::timed_mutex*>(mutex_)->unlock();
  owner_ = false;
}

PathLock::~PathLock() { release(); }
}  // namespace core::store
