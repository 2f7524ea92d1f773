// Per-path serialisation of saves, shared by the file store and the
// JSON-lines stores.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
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

namespace core::store {
namespace fs = std::filesystem;

std::filesystem::path corrupt_path(const std::filesystem::path& path) {
  auto p = path;
  return p.replace_extension("corrupt");
}

std::filesystem::path lock_path(const std::filesystem::path& path) {
  auto p = path;
  return p.replace_extension("lock");
}

bool holds_secrets(const std::filesystem::path& path) {
  const auto name = path.filename();
  return name == "alert-rules.json" || name == "api-keys.json" || name == "plugin-digests.json";
}

namespace {
std::atomic<int64_t> g_lock_wait_ms{5000};
}  // namespace

std::chrono::milliseconds lock_wait() { return std::chrono::milliseconds(g_lock_wait_ms.load()); }
void set_lock_wait(std::chrono::milliseconds wait) { g_lock_wait_ms.store(wait.count() > 0 ? wait.count() : 1); }

namespace {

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

std::string key_of(const fs::path& path) {
  std::error_code ec;
  auto abs = fs::absolute(path, ec);
  return (ec ? path : abs).lexically_normal().string();
}

std::string seconds_text(std::chrono::milliseconds d) {
  return d.count() % 1000 == 0 ? fmt::format("{} s", d.count() / 1000) : fmt::format("{:.1f} s", d.count() / 1000.0);
}

}  // namespace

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
  if (!m->try_lock_until(end)) {
    fail(AppError::make(ErrorCode::Timeout, fmt::format("Timed out after {} waiting for the lock {} (held by "
                                                        "another thread of this process)",
                                                        seconds_text(budget), lp.string())));
    return;
  }
  mutex_ = m;
  owner_ = true;
  t_held.insert(key_);

  auto f = core::util::open_own_file(lp, create ? O_RDWR | O_CREAT : O_RDWR, 0600);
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

void PathLock::fail(AppError e) {
  ZLOG_WARN("zorq::core::store", "{}", e.message);
  error_ = std::move(e);
  release();
}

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
