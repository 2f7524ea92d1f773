// Per-path serialisation of saves, shared by the file store and the
// JSON-lines stores.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/store.hpp"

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
  return name == "alert-rules.json" || name == "api-keys.json";
}

namespace detail {
namespace {

struct Registry {
  std::mutex guard;
  std::map<std::string, std::unique_ptr<std::mutex>> locks;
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

int open_lock_file(const fs::path& lp, bool create) {
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd = ::open(lp.c_str(), flags, 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(lp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd;
}

}  // namespace

PathLock::PathLock(const fs::path& path, bool create) : key_(key_of(path)) {
  if (t_held.count(key_)) return;
  std::mutex* m = nullptr;
  {
    auto& reg = registry();
    std::lock_guard g(reg.guard);
    auto& slot = reg.locks[key_];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  m->lock();
  mutex_ = m;
  owner_ = true;
  t_held.insert(key_);
  // Without the side file (read-only folder) only this process is serialised;
  // the save that follows fails on its own in such a folder anyway.
  fd_ = open_lock_file(lock_path(path), create);
  if (fd_ >= 0) {
    while (::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
    }
  }
}

PathLock::~PathLock() {
  if (!owner_) return;
  if (fd_ >= 0) ::close(fd_);
  t_held.erase(key_);
  static_cast<std::mutex*>(mutex_)->unlock();
}

}  // namespace detail
}  // namespace core::store
