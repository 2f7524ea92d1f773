#pragma once
// What the space analyses share: the check of the chosen folder, the bounded
// walk over it, the file row and the display name.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/util/walk.hpp"

namespace storage {

// Devices of the mounted procfs, sysfs and devtmpfs (from the kernel's mount
// list: tmpfs and devtmpfs share a magic number): never walked or summed.
std::set<dev_t> virtual_devices();

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

// The bound of one walk. Every query passes 3,000,000 entries and 60 s; tests
// pass small limits and their own clock.
struct ScanLimits {
  uint64_t max_entries = 3'000'000;
  std::chrono::nanoseconds limit = std::chrono::seconds(60);
  Clock clock;  // the steady clock when empty
};

class ScanBudget {
 public:
  explicit ScanBudget(const ScanLimits& limits = {});
  // Counts one entry; false once the entry bound is reached or, read every
  // 4,096 entries, the time is up. The entry that got false is not handled.
  bool tick();
  // After the walk: the entry bound reached or the time up, read now.
  bool cut_short() const;
  std::chrono::nanoseconds elapsed() const;

  uint64_t count = 0;
  uint64_t max_entries;
  std::chrono::nanoseconds limit;
  Instant started;

 private:
  Clock clock_;
};

// The chosen folder, opened once: the walk starts from this descriptor, so
// the folder checked is the folder walked.
struct ScanRoot {
  std::string path;             // as given
  core::util::UniqueFd fd;      // invalid when the folder exists but cannot be opened
};

// invalid_input "Invalid path: {}", "Not a directory" or "Virtual
// filesystems cannot be analyzed". A link to a folder is followed; a folder
// that resolves into a virtual root or lies on procfs, sysfs or devtmpfs is
// refused like one named so.
core::AppResult<ScanRoot> validate_scan_dir(std::string_view text);
// The reply of a refused folder: "unsupported", the message, data null.
core::Envelope refused(const core::AppError& error);

// Read-ahead threads of the query walks.
unsigned read_ahead_threads();

// The root's tree: links not followed (the root itself is), the root's
// filesystem only, the virtual roots pruned unless `prune` is off.
void scan_walk(const ScanRoot& root, const core::util::WalkVisit& visit, bool prune = true,
               unsigned threads = read_ahead_threads());

// {"path", "name", "size", "modified", "accessed", "ext"}.
core::json file_row(std::string_view path, const core::util::WalkStat& st);
// The final component (trailing slashes ignored), invalid UTF-8 replaced; the
// whole path when there is none ("/", a path ending in "..").
std::string name_of(std::string_view path);
// Lower-cased text after the last dot of the final component; none when it
// has no dot, only a leading one, or is "..".
std::optional<std::string> ext_of(std::string_view path);
// Seconds since 1970 as rows carry them: 0 before 1970.
uint64_t row_time(int64_t secs);

}  // namespace storage
