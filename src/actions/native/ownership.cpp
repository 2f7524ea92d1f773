// Ownership changes, run as root by the helper. Every item is reached through
// descriptors: the start is opened with no link allowed at any component of
// its path, each entry below relative to its folder's descriptor, so
// a folder swapped for a link between the check and the change hands over
// nothing outside the tree the user chose.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "actions/native/executors.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/users/accounts.hpp"

namespace actions::native {
namespace fs = std::filesystem;
using core::util::UniqueFd;

namespace {

core::AppError refused(std::string message) { return core::AppError::make(core::ErrorCode::Protected, std::move(message)); }

struct Owner {
  uid_t uid;
  gid_t gid;  // (gid_t)-1: unchanged
};

core::AppResult<Owner> owner_of(const Chown& a) {
  auto user = users::find_user(a.owner, core::host());
  if (!user) return core::AppError::invalid(fmt::format("Unknown user: {}", a.owner));
  Owner o{static_cast<uid_t>(user->uid), static_cast<gid_t>(-1)};
  if (a.group) {
    bool found = false;
    for (const auto& g : users::group_entries(core::host()))
      if (g.name == *a.group) {
        o.gid = static_cast<gid_t>(g.gid);
        found = true;
        break;
      }
    if (!found) return core::AppError::invalid(fmt::format("Unknown group: {}", *a.group));
  }
  return o;
}

int change(int fd, const Owner& o) { return ::fchownat(fd, "", o.uid, o.gid, AT_EMPTY_PATH) == 0 ? 0 : errno; }

core::AppError failure(const std::string& path, int e) {
  return core::AppError::make(core::ErrorCode::Internal,
                              fmt::format("Cannot change the owner of {}: {}", path, std::generic_category().message(e)));
}

// The entries of an open folder, each changed as itself (a link stays a
// link), folders entered through the entry's own descriptor. Other file
// systems mounted inside are left alone.
core::AppResult<void> change_below(int dir_path_fd, const std::string& path, dev_t dev, const Owner& o,
                                   core::tasks::ProgressSink& sink) {
  int listing = ::openat(dir_path_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return failure(path, errno);
  DIR* d = ::fdopendir(listing);
  if (!d) {
    int e = errno;
    ::close(listing);
    return failure(path, e);
  }
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{d};
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno) return failure(path, errno);
      return {};
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (sink.cancelled()) return core::AppError::make(core::ErrorCode::Cancelled, "Cancelled");
    const std::string child = path + "/" + std::string(name);
    UniqueFd fd(::openat(::dirfd(d), e->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return failure(child, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failure(child, errno);
    if (st.st_dev != dev) continue;
    if (int err = change(fd.get(), o)) return failure(child, err);
    if (S_ISDIR(st.st_mode))
      if (auto r = change_below(fd.get(), child, dev, o, sink); !r) return r;
  }
}

}  // namespace

core::AppResult<core::json> change_owner(const Chown& a, core::tasks::ProgressSink& sink) {
  auto owner = owner_of(a);
  if (!owner) return std::move(owner).error();
  const std::string& path = a.path;
  if (core::util::canonical_protected(path, true))
    return refused(fmt::format("{} is a protected location; modification is not allowed here", path));
  // No link is followed anywhere on the way: what was checked is what changes.
  UniqueFd fd(core::util::open_without_links(path, O_PATH | O_NOFOLLOW));
  if (!fd) {
    if (errno == ELOOP) return refused(fmt::format("{} is or passes through a symbolic link", path));
    return failure(path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(a.path, errno);
  if (int e = change(fd.get(), *owner)) return failure(a.path, e);
  if (a.recursive && S_ISDIR(st.st_mode))
    if (auto r = change_below(fd.get(), path, st.st_dev, *owner, sink); !r) return std::move(r).error();
  return core::json::object();
}

}  // namespace actions::native
