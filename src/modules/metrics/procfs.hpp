#pragma once
// Readers of the kernel's counters and figures under /proc and /sys. Parsers
// take the file's text; readers take the host (the machine, or a fixture
// tree in tests). Nothing here fails: what cannot be read or parsed
// gives the fallback its caller documents. A sampler passes its KeptFiles
// (over the host's root) instead of the host, so its files stay open between
// samples.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "modules/metrics/kept_files.hpp"

namespace metrics {

// The second field of the first line beginning with `key`, times 1024; 0
// when there is no such line or no number there.
uint64_t meminfo_bytes(std::string_view meminfo, std::string_view key);
// The rest of the first line beginning with `key` and one blank, trimmed; 0
// when there is no such line or no number there.
uint64_t vmstat_value(std::string_view vmstat, std::string_view key);
// "avg10=" of the first line of a pressure file.
std::optional<double> psi_avg10_text(std::string_view text);
// /proc/pressure/<resource>; nothing when unreadable.
std::optional<double> psi_avg10(std::string_view resource, const core::Host& host);
std::optional<double> psi_avg10(std::string_view resource, KeptFiles& files);

// Jiffies of one CPU line of /proc/stat: all of them, and those idle or
// waiting for I/O.
struct CpuTimes {
  uint64_t total = 0;
  uint64_t idle = 0;
};
struct CpuStat {
  CpuTimes all;
  // "cpu0", "cpu1", ... in the file's order.
  std::vector<std::pair<std::string, CpuTimes>> cores;
};
CpuStat parse_stat(std::string_view text);
// Busy share in percent between two readings; 0 when no time passed.
double busy_percent(const CpuTimes& before, const CpuTimes& now);

// The three load averages; 0 where unreadable.
std::array<double, 3> parse_loadavg(std::string_view text);

struct MemFigures {
  uint64_t total = 0;
  uint64_t available = 0;
  uint64_t swap_total = 0;
  uint64_t swap_used = 0;
};
MemFigures mem_figures(std::string_view meminfo);

// "cpu MHz" of each "processor" block of /proc/cpuinfo, whole MHz.
std::vector<std::pair<uint32_t, uint64_t>> parse_cpuinfo_mhz(std::string_view text);
// Current frequency of each named CPU ("cpu3"): cpufreq's scaling_cur_freq,
// else the processor's "cpu MHz" in /proc/cpuinfo, else 0.
std::vector<uint64_t> core_frequencies_mhz(const std::vector<std::pair<std::string, CpuTimes>>& cores,
                                           const core::Host& host);
std::vector<uint64_t> core_frequencies_mhz(const std::vector<std::pair<std::string, CpuTimes>>& cores,
                                           KeptFiles& files);

// Cumulative bytes of one interface.
struct NetCounter {
  std::string name;
  uint64_t rx = 0;
  uint64_t tx = 0;
};
// /proc/net/dev: lines "name: rx_bytes ... tx_bytes ..."; a field that is
// not a number counts 0, a line without ":" or with fewer than nine fields
// is skipped.
std::vector<NetCounter> parse_net_dev(std::string_view text);

struct DiskCounter {
  std::string name;
  uint64_t sectors_read = 0;
  uint64_t sectors_written = 0;
  uint64_t io_ms = 0;
};
// /proc/diskstats lines of at least 14 fields, a later line of one device
// replacing an earlier one; a field that is not a number counts 0.
std::vector<DiskCounter> parse_diskstats(std::string_view text);
// Whole disks: a /sys/block entry, not loop or ram devices.
bool counted_disk(std::string_view name, const core::Host& host);

// package_throttle_count of cpu0; nothing when missing or not a number.
std::optional<uint64_t> package_throttle_count(const core::Host& host);
std::optional<uint64_t> package_throttle_count(KeptFiles& files);

// One path component: not empty, ".", ".." and without "/".
bool plain_name(std::string_view name);

}  // namespace metrics
