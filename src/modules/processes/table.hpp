#pragma once
// The process table: one list of the running processes per program, refreshed
// by every caller, so the CPU and disk rates of a row describe the time since
// the previous refresh by anyone. Read from the host's /proc.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/util/file_version.hpp"
#include "core/util/walk.hpp"

namespace core::json_stream {
class Writer;
}  // namespace core::json_stream

namespace processes {

// One process as the table shows it; a figure that is not known is null.
struct ProcessRow {
  uint32_t pid = 0;
  std::optional<uint32_t> ppid;
  std::string name, user, state, cmd;
  uint32_t uid = 0;
  double cpu_raw = 0, cpu = 0, mem_pct = 0, read_bps = 0, write_bps = 0;  // not finite: null
  uint64_t mem = 0, virt = 0, read_total = 0, write_total = 0, start = 0, run_time = 0;
  std::optional<int32_t> nice;
  std::optional<int64_t> threads;
  std::optional<std::string> exe, unit;
  bool zombie = false, kernel_thread = false;
};
using ProcessRows = std::shared_ptr<const std::vector<ProcessRow>>;

// The row as the object {cmd, cpu, cpu_raw, exe, kernel_thread, mem,
// mem_pct, name, nice, pid, ppid, read_bps, read_total, run_time, start,
// state, threads, uid, unit, user, virt, write_bps, write_total, zombie}.
void write_process(core::json_stream::Writer& w, const ProcessRow& row);
core::json process_value(const ProcessRow& row);

using UserMap = std::map<uint32_t, std::string>;

// uid to account name from the host's /etc/passwd (later lines win); empty
// when the file cannot be read.
UserMap uid_names(const core::Host& host);
// This machine's.

// The user map of the host's /etc/passwd, read again only when the file
// changed (its inode, size or modification time); the process table asks on
// every refresh.
class CachedUserMap {
 public:
  explicit CachedUserMap(const core::Host& host) : passwd_(host.path("/etc/passwd")) {}
  const UserMap& get();

 private:
  std::filesystem::path passwd_;
  UserMap names_;
  core::util::FileVersion read_from_;  // none yet while it does not exist
};

struct TableOptions {
  core::Host host;  // its /proc and /etc/passwd; its wall clock for start and run time, its monotonic one for rates
  std::function<void(std::chrono::milliseconds)> sleep;  // between the two refreshes of a first snapshot
  unsigned cores = 0;               // 0: the CPUs this program may run on
  long ticks_per_second = 0;        // 0: the system's clock tick
  long page_size = 0;               // 0: the system's page size
  // With at least this many processes to describe, their units come from
  // the members of each cgroup rather than from one cgroup file each.
  size_t cgroup_tree_from = 64;
};

// A first snapshot refreshes twice this far apart, so its rates measure
// something; a snapshot within kReuse of the last refresh answers that
// refresh's rows: callers a few milliseconds apart would otherwise divide
// 10 ms clock ticks and single writes by a millisecond or two.
inline constexpr std::chrono::milliseconds kFirstInterval{200};
inline constexpr std::chrono::milliseconds kReuse{500};

class ProcessTable {
 public:
  explicit ProcessTable(TableOptions options = {});
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // One row per live process, in pid order.
  ProcessRows sample();
  // The same rows as values (process_value).
  std::vector<core::json> snapshot();

 private:
  struct Proc {
    uint64_t start_ticks = 0;
    std::string name;
    std::string state;
    std::optional<uint32_t> ppid;
    std::optional<int32_t> nice;
    std::optional<int64_t> threads;
    std::optional<uint32_t> uid;
    std::string cmd;
    bool no_args = true;
    std::optional<std::string> exe;
    std::optional<std::string> unit;
    bool described = false;  // owner, unit, command and program read
    uint64_t cpu_ticks = 0;
    double cpu_raw = 0;
    uint64_t mem = 0, virt = 0;
    uint64_t read_total = 0, write_total = 0;
    double read_bps = 0, write_bps = 0;
    // stat kept open from the first pass of a first snapshot to its second,
    // which reads it again without opening and looking it up.
    core::util::UniqueFd stat_fd;
  };

  // `for_rows`: rows are made from this refresh (all but the first of a
  // first snapshot), so it reads sizes and what describes a process too.
  void refresh(int64_t clock_now, bool for_rows);
  // Reads one process into p; false when it has gone. `measured_from` is the
  // clock tick count after boot of the previous refresh (0: none), so a
  // process first met later counts all its CPU and I/O as new.
  bool read_proc(uint32_t pid, Proc& p, bool fresh, bool for_rows, double seconds, bool have_previous,
                 uint64_t previous_ticks, bool hold);
  ProcessRows rows(int64_t wall_now);
  // Fills cgroup_members_ and cgroup_units_ from the cgroup tree when
  // `undescribed` processes are worth it, else leaves them empty.
  void units_from_cgroups(size_t undescribed);

  TableOptions opt_;
  std::mutex mu_;
  std::map<uint32_t, Proc> procs_;
  std::optional<int64_t> last_clock_;   // clock of the last refresh
  uint64_t last_uptime_ticks_ = 0;      // system uptime at the last refresh, in clock ticks
  ProcessRows last_rows_;
  CachedUserMap users_;
  std::optional<uint64_t> boot_secs_;
  std::string proc_prefix_;  // "<root>/proc/"
  bool procfs_ = false;  // the root's proc is the kernel's: folder owners and flags mean what they say
  size_t fds_held_ = 0;  // descriptors kept in procs_ between the passes of a first snapshot
  size_t fd_budget_ = 0;  // at most that many, well below the process's limit
  // Kept from process to process so that a pass does not allocate per file.
  std::string path_, stat_text_, io_text_, text_;
  std::vector<std::string_view> fields_;
  // (pid, index in cgroup_units_) in pid order, for the pass under way.
  std::vector<std::pair<uint32_t, uint32_t>> cgroup_members_;
  std::vector<std::optional<std::string>> cgroup_units_;
};

// The processes of `host`: those of the machine's own root through the
// program's one table, so a refresh measures from the last one by anyone;
// another root (a fixture tree) through a table of the call's own.
ProcessRows sample(const core::Host& host);
std::vector<core::json> snapshot(const core::Host& host);

}  // namespace processes
