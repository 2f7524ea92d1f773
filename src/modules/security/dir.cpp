/*
 * Lists folders and looks at their entries through descriptors, without following links at the
 * last step of a path. list_folder opens the path with open_folder and leaves the reading to
 * list_folder_fd, which can also be given a descriptor the caller already holds.
 */
#include "modules/security/dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/util/text.hpp"

namespace security {

core::util::UniqueFd open_folder(const std::filesystem::path& path) {
  return core::util::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The caller keeps ownership of dirfd. The copy shares its read position, so without the rewind a
// second listing could start at the end. A failure here looks the same as an empty folder.
std::vector<DirEntry> list_folder_fd(int dirfd) {
  std::vector<DirEntry> out;
  // fdopendir takes the descriptor over, so it gets a copy of its own.
  int copy = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return out;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return out;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry{e->d_name, e->d_type};
    // Some file systems do not fill in d_type. An entry that vanished since it was read is
    // skipped; sockets, FIFOs and devices stay DT_UNKNOWN.
    if (entry.type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entry.type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  return out;
}

std::optional<std::vector<DirEntry>> list_folder(const std::filesystem::path& path) {
  auto fd = open_folder(path);
  if (!fd) return std::nullopt;
  return list_folder_fd(fd.get());
}

std::optional<struct stat> stat_entry(int dirfd, const std::string& name) {
  struct stat st{};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

std::string name_text(const std::string& bytes) { return core::util::repair_utf8(std::string_view(bytes)); }

}  // namespace security
