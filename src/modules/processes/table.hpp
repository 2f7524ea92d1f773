#pragma once
// The process table: one list of the running processes per program, refreshed
// by every caller, so the CPU and disk rates of a row describe the time since
// the previous refresh by anyone. Read from /proc under a root folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"

namespace processes {

// uid to account name from <root>/etc/passwd (later lines win); empty when
// the file cannot be read.
std::map<uint32_t, std::string> uid_names(const std::filesystem::path& root = "/");

struct TableOptions {
  std::filesystem::path root = "/";
  std::function<int64_t()> now_ms;  // wall clock when empty
  unsigned cores = 0;               // 0: the CPUs this program may run on
  long ticks_per_second = 0;        // 0: the system's clock tick
  long page_size = 0;               // 0: the system's page size
};

class ProcessTable {
 public:
  explicit ProcessTable(TableOptions options = {});
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Refreshes the table and answers one row per live process, in pid order:
  // {cmd, cpu, cpu_raw, exe, kernel_thread, mem, mem_pct, name, nice, pid,
  // ppid, read_bps, read_total, run_time, start, state, threads, uid, unit,
  // user, virt, write_bps, write_total, zombie}.
  std::vector<core::json> snapshot();

 private:
  struct Proc {
    uint64_t start_ticks = 0;
    std::string name;
    std::optional<uint32_t> ppid;
    std::optional<uint32_t> uid;
    std::string cmd;
    bool no_args = true;
    std::optional<std::string> exe;
    uint64_t cpu_ticks = 0;
    double cpu_raw = 0;
    uint64_t mem = 0, virt = 0;
    uint64_t read_total = 0, write_total = 0;
    double read_bps = 0, write_bps = 0;
    std::optional<int64_t> threads;
  };

  // Reads one process into p; false when it has gone.
  bool read_proc(uint32_t pid, Proc& p, bool fresh, double seconds) const;

  TableOptions opt_;
  std::mutex mu_;
  std::map<uint32_t, Proc> procs_;
  int64_t last_ms_ = 0;
};

// The program's one table.
std::vector<core::json> snapshot();

}  // namespace processes
