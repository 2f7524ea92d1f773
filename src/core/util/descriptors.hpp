#pragma once
// Reading and writing through file descriptors, and whole files.
#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::util {

// One read(2) appended to out, retried on EINTR: the byte count, 0 at the
// end of the stream, or -1 with errno set.
ssize_t read_some(int fd, std::string& out);
// Reads a descriptor to its end into out (appending); 0, or the errno of a
// failed read with what came before kept.
int read_all(int fd, std::string& out);
// The same, stopping once out has grown by more than `cap` bytes: EFBIG then.
int read_at_most(int fd, std::string& out, size_t cap);
// Writes all of text to a descriptor (retrying short writes and EINTR); 0, or
// the errno of the failed write. Safe in a signal handler.
int write_all(int fd, std::string_view text);
// Appends the names in the open folder `dir_fd` ("." and ".." left out), in
// listing order; the descriptor stays open. 0, or the errno of the failure.
int folder_names(int dir_fd, std::vector<std::string>& out);

// openat2 of `path` with no symbolic link allowed at any of its components
// (close-on-exec added): what was checked by name is what is opened. -1 and
// errno on failure, ELOOP where a link stands.
int open_without_links(const std::string& path, int flags);

// Whole file as bytes; nothing when unreadable. For files of the machine
// (/proc, /sys, /etc); the program's own folders use read_own_file.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Whole file as trimmed UTF-8 text; nothing when unreadable, not UTF-8 or blank.
std::optional<std::string> read_trimmed(const std::filesystem::path& path);
// A file of the machine read only when its path resolves to a regular file
// (a link to one counts): a FIFO, device or socket in its place is never
// opened, so it can neither block nor stream for ever. Nothing when missing,
// not regular, unreadable or longer than `cap` bytes; a longer file is not
// read to its end. `path` is relative to `dirfd` when that is given.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, size_t cap = SIZE_MAX,
                                             int dirfd = AT_FDCWD);

// ---- files in the program's own folders ----
//
// Whatever lies in the configuration, data, log, crash and temporary folders
// is outside input: a FIFO, a device, a link to another folder or an endless
// file may stand where a file of ours is expected. Opening never blocks
// (O_NONBLOCK), never follows a final link when writing, and hands out only
// regular files; reads stop at a cap.

// "a FIFO", "a symbolic link", "a folder", ... for a path that is not a file.
std::string kind_of(const std::filesystem::path& path, int dirfd = AT_FDCWD);

struct OwnFile {
  int fd = -1;
  int err = 0;      // errno-style; ENOENT when missing
  std::string why;  // human reason when fd < 0: "a FIFO, not a regular file"
  bool missing() const { return fd < 0 && (err == ENOENT || err == ENOTDIR); }
};
// `flags`: the access mode plus O_CREAT/O_APPEND/O_EXCL as needed. O_CLOEXEC
// and O_NONBLOCK are added; O_NOFOLLOW too unless the file is only read.
// `path` is relative to `dirfd` when that is given.
OwnFile open_own_file(const std::filesystem::path& path, int flags, mode_t mode = 0666, int dirfd = AT_FDCWD);

struct OwnRead {
  enum class State { Text, Missing, Refused } state = State::Missing;
  std::string text;
  std::string why;  // when refused: never the file's content
};
OwnRead read_own_file(const std::filesystem::path& path, size_t cap, int dirfd = AT_FDCWD);

// A sub-folder opened as a folder descriptor without following a link in its
// last component; -1 with `why` set otherwise.
int open_own_dir(const std::filesystem::path& path, std::string* why = nullptr, int dirfd = AT_FDCWD);

// Takes an exclusive flock on fd, waiting at most `budget`; 0 or the errno
// (EWOULDBLOCK when the wait ran out).
int lock_within(int fd, std::chrono::milliseconds budget);
// The same for an exclusive lock on the byte at `offset` of fd's file, held
// by the open file (F_OFD_SETLK): one file carries many independent locks,
// two descriptors of one process exclude each other as two processes do,
// and the kernel lets go when the holder ends. flock locks never meet it.
int lock_byte_within(int fd, off_t offset, std::chrono::milliseconds budget);
// A file as /proc/locks names it: the device of its mount's superblock and
// the kernel's inode number. stat may report others (overlayfs gives its
// layers devices of their own, btrfs each subvolume), so locks are looked up
// by this id, never by stat's.
struct LockId {
  uint32_t major = 0, minor = 0;
  uint64_t inode = 0;
  bool operator==(const LockId&) const = default;
};
// "MAJ:MIN:INODE" (hex, hex, decimal) as /proc/locks prints it.
std::optional<LockId> parse_lock_id(std::string_view field);
// The id from a descriptor's /proc/self/fdinfo text ("mnt_id:", "ino:") and
// the mount table (/proc/self/mountinfo); what they lack comes from stat_id.
LockId lock_id_from(std::string_view fdinfo, std::string_view mountinfo, const LockId& stat_id);
// The id of the file open on fd (an O_PATH descriptor will do); nothing when
// fstat fails.
std::optional<LockId> lock_id(int fd);

// Who holds a flock on the file of fd, as far as /proc/locks tells:
// "process 123 (zerlap-orvan, stopped)"; empty when it cannot be told.
std::string lock_holder(int fd);

}  // namespace core::util
