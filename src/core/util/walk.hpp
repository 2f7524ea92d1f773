#pragma once
// Directory walker shared by the size helpers and the space analyses.
// Pre-order: a folder comes right before its entries, which come in the order
// the filesystem lists them. No link is followed below the start; other
// filesystems and the virtual roots can be kept out; an item that cannot be
// read comes as an entry error in its place. Folders are opened relative to
// their parent's descriptor, so depth is not bounded by PATH_MAX, and only
// folders still waiting to be opened hold a descriptor. Listings may be read
// ahead on other threads; entries still reach the visitor in walk order on
// the caller's thread.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace core::util {

// An owned descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

enum class WalkType : uint8_t { Directory, Symlink, Regular, Other };

// Metadata of the entry itself, never of a link's target.
struct WalkStat {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  uint64_t blocks = 0;  // 512-byte units allocated
  int64_t mtime = 0;    // seconds since 1970, as the filesystem keeps them
  int64_t atime = 0;
  uint32_t mode = 0;
};

struct WalkEntry {
  std::string_view path;    // the start as given, then "/" and each name
  int depth = 0;            // 0 for the start
  WalkType type = WalkType::Other;
  const WalkStat* st = nullptr;  // null when not read or unreadable
  int error = 0;            // an entry error: errno; path names the item (or the folder it could not list)
  int64_t listed = -1;      // a folder about to be entered: its number of entries; else -1
  bool is_error() const { return error != 0; }
};

enum class WalkControl { Continue, SkipChildren, Stop };

struct WalkOptions {
  bool follow_start_link = false;  // a link given as the start is followed
  bool same_filesystem = true;     // a folder on another device is yielded, not entered
  bool prune_virtual = false;      // /proc, /sys, /dev and /run are neither yielded nor entered
  bool metadata = true;            // read every entry's metadata (folders' always)
  unsigned threads = 0;            // read-ahead threads; 0 reads everything on the caller's thread
  uint64_t max_entries = 0;        // 0 = no bound; counts every entry yielded, errors included
};

using WalkVisit = std::function<WalkControl(const WalkEntry&)>;

// Returns the number of entries yielded. A start that cannot be read is one
// entry error at depth 0.
uint64_t walk(std::string_view start, const WalkOptions& opt, const WalkVisit& visit);
// The same from a descriptor already open on the start folder (not taken
// over): the folder walked is the one the caller checked. `start` is the text
// the paths begin with.
uint64_t walk_fd(int start_fd, std::string_view start, const WalkOptions& opt, const WalkVisit& visit);

// The virtual filesystems' roots, in this order: /proc, /sys, /dev, /run.
std::span<const std::string_view> virtual_roots();
// Whether a path equals one of them, component by component ("//proc/" and
// "/./sys" do; "/procedures" does not).
bool is_virtual_root(std::string_view path);
// Whether a path lies at or below one of them ("/run/user/1000" does).
bool under_virtual_root(std::string_view path);
// Whether a path, as written or as the file system resolves it now, lies at
// or below /proc, /sys or /dev: kernel views and devices, never a user's file.
bool in_kernel_folders(std::string_view path);
// The same for a file already opened: where the descriptor really leads, and
// whether it lies on the kernel's own file systems wherever those are mounted.
bool fd_in_kernel_folders(int fd);

}  // namespace core::util
