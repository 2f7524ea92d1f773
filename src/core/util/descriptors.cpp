/*
 * Wraps descriptor calls so that failures come back as errno values, empty results or readable
 * reasons. The whole-file readers are built on read_some, through an unlimited loop or a capped
 * one. The functions for the program's own files open first and then judge the open descriptor
 * with fstat, so the answer concerns the file actually held. Both lock functions share one retry
 * loop. To name a lock's holder, the file's id is worked out from fdinfo and the mount table,
 * matched against /proc/locks, and the process found there is described from its /proc entries.
 */
#include "core/util/descriptors.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "core/util/file_kind.hpp"
#include "core/util/text.hpp"

namespace core::util {
namespace fs = std::filesystem;

ssize_t read_some(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    // errno is inspected only when n is negative; end of stream (0) leaves the loop with nothing
    // appended.
    if (n >= 0 || errno != EINTR) return n;
  }
}

int read_all(int fd, std::string& out) {
  for (;;) {
    ssize_t n = read_some(fd, out);
    if (n == 0) return 0;
    if (n < 0) return errno;
  }
}

int read_at_most(int fd, std::string& out, size_t cap) {
  const size_t start = out.size();
  for (;;) {
    ssize_t n = read_some(fd, out);
    if (n == 0) return 0;
    if (n < 0) return errno;
    // Growth is counted from start, so text already in out does not use up the cap. With a cap of
    // 10, a 10-byte stream returns 0 and an 11-byte one EFBIG. The check follows the append, so
    // out can exceed the cap by up to one 64 KiB buffer.
    if (out.size() - start > cap) return EFBIG;
  }
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write drops only the bytes the kernel took, and the loop goes on with the rest.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int open_without_links(const std::string& path, int flags) {
  // Zeroed because openat2 rejects a non-zero mode when no file is being created.
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

int folder_names(int dir_fd, std::vector<std::string>& out) {
  // A duplicate shares the offset: start from the top whoever read it before.
  int fd = ::dup(dir_fd);
  if (fd < 0) return errno;
  DIR* d = ::fdopendir(fd);
  // On success the stream owns the duplicate and closedir releases it; on failure it is still ours
  // to close, with errno saved first because close may change it.
  if (!d) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(d);
  return 0;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  int err = read_all(fd, out);
  ::close(fd);
  if (err) return std::nullopt;
  return out;
}

std::optional<std::string> read_trimmed(const std::filesystem::path& path) {
  auto raw = read_file(path);
  // The UTF-8 check covers the raw bytes, before trimming, so one bad byte anywhere discards the
  // whole file.
  if (!raw || !is_valid_utf8(*raw)) return std::nullopt;
  std::string t = trim(*raw);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, size_t cap, int dirfd) {
  struct stat st {};
  // This look happens before opening because merely opening some devices or FIFOs has effects.
  // Flag 0 follows links, so a link to a regular file passes.
  if (::fstatat(dirfd, path.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Should a FIFO or terminal appear after the look, O_NONBLOCK keeps the open from waiting for a
  // writer and O_NOCTTY keeps the terminal from becoming the controlling one.
  int fd = ::openat(dirfd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  // The path may have been swapped between the look and the open.
  std::string out;
  int err = EINVAL;
  // err stays EINVAL unless the descriptor is a regular file. A size over the cap is refused
  // without reading; files under /proc report size 0, so the capped read has to enforce the limit
  // for them and for files that grow.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    err = st.st_size > 0 && static_cast<uint64_t>(st.st_size) > cap ? EFBIG : read_at_most(fd, out, cap);
  ::close(fd);
  if (err) return std::nullopt;
  return out;
}

// ---- own folders ----

namespace {
std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::string not_regular(mode_t m) { return kind_of_mode(m) + ", not a regular file"; }
}  // namespace

std::string kind_of_mode(mode_t m) {
  if (S_ISREG(m)) return "a regular file";
  if (S_ISDIR(m)) return "a folder";
  if (S_ISLNK(m)) return "a symbolic link";
  if (S_ISFIFO(m)) return "a FIFO";
  if (S_ISSOCK(m)) return "a socket";
  if (S_ISCHR(m)) return "a character device";
  if (S_ISBLK(m)) return "a block device";
  return "a special file";
}

std::string kind_of(const fs::path& path, int dirfd) {
  struct stat st {};
  if (::fstatat(dirfd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_text(errno);
  return kind_of_mode(st.st_mode);
}

OwnFile open_own_file(const fs::path& path, int flags, mode_t mode, int dirfd) {
  OwnFile out;
  // O_CREAT counts as writing even with O_RDONLY, since following a link could create a file
  // elsewhere.
  const bool read_only = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT);
  flags |= O_CLOEXEC | O_NONBLOCK;
  if (!read_only) flags |= O_NOFOLLOW;
  int fd = ::openat(dirfd, path.c_str(), flags, mode);
  if (fd < 0) {
    out.err = errno;
    // ELOOP: a link refused by O_NOFOLLOW; ENXIO: a FIFO nobody reads.
    if (out.err == ELOOP || out.err == ENXIO || out.err == ENODEV || out.err == EISDIR) {
      // These codes usually mean that something other than a file stands there, so the path is
      // looked at again for a clearer reason. If it is a regular file by now, the plain errno text
      // is used.
      std::string kind = kind_of(path, dirfd);
      out.why = kind == "a regular file" ? errno_text(out.err) : kind + ", not a regular file";
    } else {
      out.why = errno_text(out.err);
    }
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.err = errno;
    out.why = errno_text(out.err);
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.err = EINVAL;
    out.why = not_regular(st.st_mode);
    ::close(fd);
    return out;
  }
  // From here the caller owns the descriptor and must close it; every earlier return leaves fd at
  // -1.
  out.fd = fd;
  return out;
}

OwnRead read_own_file(const fs::path& path, size_t cap, int dirfd) {
  OwnRead out;
  OwnFile f = open_own_file(path, O_RDONLY, 0, dirfd);
  if (f.fd < 0) {
    // Missing is the default state, so an absent file returns without a reason, unlike a refused
    // one.
    if (f.missing()) return out;
    out.state = OwnRead::State::Refused;
    out.why = f.why;
    return out;
  }
  struct stat st {};
  std::string text;
  int e = 0;
  // A failed fstat is not fatal: it only loses the early refusal, and the read below still applies
  // the cap.
  if (::fstat(f.fd, &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) > cap)
    e = EFBIG;
  else
    e = read_at_most(f.fd, text, cap);
  ::close(f.fd);
  if (e) {
    out.state = OwnRead::State::Refused;
    out.why = e == EFBIG ? fmt::format("larger than {} bytes", cap) : errno_text(e);
    return out;
  }
  out.state = OwnRead::State::Text;
  out.text = std::move(text);
  return out;
}

int open_own_dir(const fs::path& path, std::string* why, int dirfd) {
  int fd = ::openat(dirfd, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && why) {
    int e = errno;
    // O_NOFOLLOW and O_DIRECTORY report a link or a non-folder through these two codes; for others
    // the errno text says enough.
    std::string kind = (e == ELOOP || e == ENOTDIR) ? kind_of(path, dirfd) : std::string();
    *why = kind.empty() || kind == "a folder" ? errno_text(e) : kind + ", not a folder";
  }
  return fd;
}

namespace {
// Retries `try_lock` (0 or an errno) while it says EWOULDBLOCK, for at most
// `budget`: neither lock has a timed form, so it looks again with a growing
// pause.
template <class TryLock>
int retry_within(std::chrono::milliseconds budget, const TryLock& try_lock) {
  const auto end = std::chrono::steady_clock::now() + budget;
  auto nap = std::chrono::milliseconds(1);
  for (;;) {
    int e = try_lock();
    if (e == 0) return 0;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK) return e;
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return EWOULDBLOCK;
    // Naps run 1, 2, 4 ms and so on up to 50, cut to the time left so that a last try falls at the
    // deadline. With a 10 ms budget the fourth nap is at most 3 ms instead of 8. A zero budget
    // still gets one try.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, end - now));
    nap = std::min(nap * 2, std::chrono::milliseconds(50));
  }
}
}  // namespace

int lock_within(int fd, std::chrono::milliseconds budget) {
  return retry_within(budget, [fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; });
}

int lock_byte_within(int fd, off_t offset, std::chrono::milliseconds budget) {
  return retry_within(budget, [fd, offset] {
    // Zeroing matters: F_OFD_SETLK requires l_pid to be 0. A write lock also needs fd to be open
    // for writing.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    // A conflicting lock reads as EACCES on some systems.
    return errno == EACCES ? EWOULDBLOCK : errno;
  });
}

namespace {

template <typename T>
bool whole_number(std::string_view s, T& v, int base) {
  T got{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), got, base);
  // The whole text must be consumed, so "12x" fails. v is assigned only on success, which lets
  // callers keep a fallback in it.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  v = got;
  return true;
}

// The value of a "key:\tvalue" line of an fdinfo text.
std::optional<std::string_view> fdinfo_field(std::string_view text, std::string_view key) {
  for (auto line : split_lines(text)) {
    // The colon must follow the key directly, so "ino" does not match a line starting with
    // "inotify".
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    return trim_view(line.substr(key.size() + 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<LockId> parse_lock_id(std::string_view field) {
  size_t a = field.find(':');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = field.find(':', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  LockId id;
  // "08:01:5678" gives major 8, minor 1, inode 5678; "fd:00:12" gives major 253.
  if (!whole_number(field.substr(0, a), id.major, 16) || !whole_number(field.substr(a + 1, b - a - 1), id.minor, 16) ||
      !whole_number(field.substr(b + 1), id.inode, 10))
    return std::nullopt;
  return id;
}

LockId lock_id_from(std::string_view fdinfo, std::string_view mountinfo, const LockId& stat_id) {
  LockId id = stat_id;
  // The result is ignored on purpose of the fallback: an unparsable "ino" leaves stat's inode in
  // place.
  if (auto ino = fdinfo_field(fdinfo, "ino")) whole_number(*ino, id.inode, 10);
  auto mnt = fdinfo_field(fdinfo, "mnt_id");
  if (!mnt) return id;
  // "69 46 0:41 / /merged rw - overlay overlay rw,...": mount id, parent, MAJ:MIN of the superblock.
  for (auto line : split_lines(mountinfo)) {
    auto words = split_words(line);
    if (words.size() < 3 || words[0] != *mnt) continue;
    auto dev = words[2];
    size_t colon = dev.find(':');
    uint32_t ma = 0, mi = 0;
    // Mountinfo is decimal where /proc/locks is hex: "0:41" here matches "00:29" there. Both
    // halves must parse before either is stored, so the id never mixes two devices.
    if (colon != std::string_view::npos && whole_number(dev.substr(0, colon), ma, 10) &&
        whole_number(dev.substr(colon + 1), mi, 10)) {
      id.major = ma;
      id.minor = mi;
    }
    break;
  }
  return id;
}

std::optional<LockId> lock_id(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  LockId from_stat{major(st.st_dev), minor(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  auto fdinfo = read_file(fmt::format("/proc/self/fdinfo/{}", fd));
  if (!fdinfo) return from_stat;
  return lock_id_from(*fdinfo, read_file("/proc/self/mountinfo").value_or(""), from_stat);
}

std::string lock_holder(int fd) {
  auto want = lock_id(fd);
  if (!want) return "";
  auto locks = read_own_file("/proc/locks", 4 << 20);
  if (locks.state != OwnRead::State::Text) return "";
  for (std::string_view line : split_lines(locks.text)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->".
    auto words = split_words(line);
    // A waiter's "->" shifts its words by one, so words[1] is no longer "FLOCK" and the line is
    // skipped. A field that does not parse yields nullopt, which differs from the engaged want.
    if (words.size() < 6 || words[1] != "FLOCK" || parse_lock_id(words[5]) != want) continue;
    std::string pid(words[4]);
    // The pid becomes part of a /proc path below, so only digits are let through.
    if (pid.empty() || pid == "0" || pid.find_first_not_of("0123456789") != std::string::npos) return "";
    std::string comm = read_trimmed("/proc/" + pid + "/comm").value_or("");
    std::string state;
    if (auto stat = read_file("/proc/" + pid + "/stat")) {
      // The command name sits in parentheses and may itself contain ")" or spaces, so the last ")"
      // is the reliable mark. In "12 (a) b) T 1" the state letter is two characters after it.
      size_t close = stat->rfind(')');
      if (close != std::string::npos && close + 2 < stat->size()) {
        switch ((*stat)[close + 2]) {
          case 'T': case 't': state = "stopped"; break;
          case 'D': state = "waiting on a device"; break;
          case 'Z': state = "ended, not yet reaped"; break;
          default: break;
        }
      }
    }
    std::string what = comm;
    // Name and state are each optional: the result is "process 12 (sh, stopped)", "process 12
    // (sh)" or just "process 12".
    if (!state.empty()) what += what.empty() ? state : ", " + state;
    return what.empty() ? fmt::format("process {}", pid) : fmt::format("process {} ({})", pid, what);
  }
  return "";
}

}  // namespace core::util
