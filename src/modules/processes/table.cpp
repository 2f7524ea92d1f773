#include "modules/processes/table.hpp"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "core/util/collections.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/processes/readers.hpp"

namespace processes {
namespace fs = std::filesystem;
using core::json;

namespace {

template <class T>
std::optional<T> number(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string read_or_empty(const fs::path& p) { return core::util::read_file(p).value_or(""); }

// One decimal, halves away from zero; null when not finite.
json one_decimal(double v) {
  double r = std::round(v * 10.0) / 10.0;
  return std::isfinite(r) ? json(r) : json(nullptr);
}
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// The value of the first "Key: value" line of a /proc key file, as words.
std::vector<std::string_view> key_words(std::string_view text, std::string_view key) {
  for (std::string_view line : core::util::split_lines(text))
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return core::util::split_words(line.substr(key.size() + 1));
  return {};
}

uint64_t key_number(std::string_view text, std::string_view key) {
  auto w = key_words(text, key);
  return w.empty() ? 0 : number<uint64_t>(w[0]).value_or(0);
}

unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

std::vector<uint32_t> list_pids(const fs::path& root) {
  std::vector<uint32_t> out;
  DIR* d = ::opendir((root / "proc").c_str());
  if (!d) return out;
  while (struct dirent* de = ::readdir(d))
    if (auto pid = number<uint32_t>(de->d_name)) out.push_back(*pid);
  ::closedir(d);
  return out;
}

}  // namespace

std::map<uint32_t, std::string> uid_names(const fs::path& root) {
  return core::util::id_name_map(read_or_empty(root / "etc/passwd"));
}

ProcessTable::ProcessTable(TableOptions options) : opt_(std::move(options)) {
  if (!opt_.now_ms) opt_.now_ms = core::util::now_ms_system;
  if (opt_.cores == 0) opt_.cores = usable_cpus();
  if (opt_.ticks_per_second <= 0) opt_.ticks_per_second = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  if (opt_.page_size <= 0) opt_.page_size = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
}

bool ProcessTable::read_proc(uint32_t pid, Proc& p, bool fresh, double seconds) const {
  const fs::path dir = opt_.root / "proc" / std::to_string(pid);
  auto stat = core::util::read_file(dir / "stat");
  if (!stat) return false;
  size_t open = stat->find('('), close = stat->rfind(')');
  auto f = stat_fields(*stat);
  if (!f || f->size() < 22 || open == std::string::npos || open > close) return false;
  const auto& v = *f;

  uint64_t start_ticks = number<uint64_t>(v[19]).value_or(0);
  if (!fresh && start_ticks != p.start_ticks) {
    p = Proc{};  // the pid belongs to another process now
    fresh = true;
  }
  p.start_ticks = start_ticks;
  p.name = core::util::repair_utf8(std::string_view(*stat).substr(open + 1, close - open - 1));
  p.ppid = number<uint32_t>(v[1]);
  auto threads = number<int64_t>(v[17]);
  p.threads = threads;
  p.virt = number<uint64_t>(v[20]).value_or(0);

  uint64_t ticks = number<uint64_t>(v[11]).value_or(0) + number<uint64_t>(v[12]).value_or(0);
  // A process met for the first time has no earlier figure to measure from.
  if (fresh) p.cpu_raw = 0;
  else
    p.cpu_raw = ticks < p.cpu_ticks ? 0.0
                                    : double(ticks - p.cpu_ticks) / double(opt_.ticks_per_second) /
                                          seconds * 100.0;
  p.cpu_ticks = ticks;

  std::string statm_text = read_or_empty(dir / "statm");
  auto statm = core::util::split_words(statm_text);
  uint64_t pages = statm.size() > 1 ? number<uint64_t>(statm[1]).value_or(0)
                                    : number<uint64_t>(v[21]).value_or(0);
  p.mem = pages * static_cast<uint64_t>(opt_.page_size);

  // I/O counters of other users' processes are readable only with admin rights.
  std::string io = read_or_empty(dir / "io");
  uint64_t rd = key_number(io, "read_bytes"), wr = key_number(io, "write_bytes");
  uint64_t prev_rd = fresh ? 0 : p.read_total, prev_wr = fresh ? 0 : p.write_total;
  p.read_bps = double(rd < prev_rd ? 0 : rd - prev_rd) / seconds;
  p.write_bps = double(wr < prev_wr ? 0 : wr - prev_wr) / seconds;
  p.read_total = rd;
  p.write_total = wr;

  if (fresh) {
    std::string status = read_or_empty(dir / "status");
    p.uid = uid_from_status(status);
    std::string raw = read_or_empty(dir / "cmdline");
    std::string cmd;
    std::string_view rest = raw;
    bool any = false;
    while (!rest.empty()) {
      size_t nul = rest.find('\0');
      std::string_view arg = rest.substr(0, nul);
      if (any) cmd += ' ';
      cmd += core::util::repair_utf8(arg);
      any = true;
      if (nul == std::string_view::npos) break;
      rest.remove_prefix(nul + 1);
    }
    p.no_args = !any;
    p.cmd = core::util::redact(cmd);
    std::error_code ec;
    fs::path exe = fs::read_symlink(dir / "exe", ec);
    if (ec) p.exe.reset();
    else p.exe = core::util::repair_utf8(exe.native());
  }
  return true;
}

std::vector<json> ProcessTable::snapshot() {
  int64_t now = opt_.now_ms();
  {
    std::lock_guard lock(mu_);
    int64_t elapsed = now - last_ms_;
    if (elapsed < 2) elapsed = 1;
    double seconds = double(elapsed) / 1000.0;
    std::map<uint32_t, Proc> next;
    for (uint32_t pid : list_pids(opt_.root)) {
      auto it = procs_.find(pid);
      bool fresh = it == procs_.end();
      Proc p = fresh ? Proc{} : std::move(it->second);
      if (read_proc(pid, p, fresh, seconds)) next.emplace(pid, std::move(p));
    }
    procs_ = std::move(next);
    last_ms_ = now;
  }

  auto names = uid_names(opt_.root);

  std::lock_guard lock(mu_);
  std::string meminfo = read_or_empty(opt_.root / "proc/meminfo");
  uint64_t total = key_number(meminfo, "MemTotal") * 1024;
  if (total == 0) total = 1;
  uint64_t boot = 0;  // the line "btime N" of /proc/stat
  std::string proc_stat = read_or_empty(opt_.root / "proc/stat");
  for (std::string_view line : core::util::split_lines(proc_stat)) {
    auto w = core::util::split_words(line);
    if (w.size() == 2 && w[0] == "btime") boot = number<uint64_t>(w[1]).value_or(0);
  }
  const int64_t now_secs = now / 1000;
  std::vector<json> rows;
  rows.reserve(procs_.size());
  for (const auto& [pid, p] : procs_) {
    json r = json::object();
    r["pid"] = pid;
    r["ppid"] = p.ppid ? json(*p.ppid) : json(nullptr);
    r["name"] = p.name;
    auto name = p.uid ? names.find(*p.uid) : names.end();
    r["user"] = name != names.end() ? name->second : std::string();
    // The kernel's "no id" value when the owner could not be read.
    r["uid"] = p.uid.value_or(4294967295u);
    r["cpu_raw"] = finite_or_null(p.cpu_raw);
    r["cpu"] = one_decimal(p.cpu_raw / double(opt_.cores));
    r["mem"] = p.mem;
    r["mem_pct"] = one_decimal(double(p.mem) / double(total) * 100.0);
    r["virt"] = p.virt;
    r["read_bps"] = finite_or_null(p.read_bps);
    r["write_bps"] = finite_or_null(p.write_bps);
    r["read_total"] = p.read_total;
    r["write_total"] = p.write_total;
    std::string state = state_of(pid, opt_.root).value_or("");
    r["zombie"] = state == "Z";
    r["state"] = std::move(state);
    auto nice = nice_of(pid, opt_.root);
    r["nice"] = nice ? json(*nice) : json(nullptr);
    r["threads"] = p.threads ? json(*p.threads) : json(nullptr);
    uint64_t start = boot + p.start_ticks / static_cast<uint64_t>(opt_.ticks_per_second);
    r["start"] = start;
    r["run_time"] = now_secs > int64_t(start) ? uint64_t(now_secs - int64_t(start)) : 0;
    r["cmd"] = p.cmd;
    r["exe"] = p.exe ? json(*p.exe) : json(nullptr);
    auto unit = unit_of(pid, opt_.root);
    r["unit"] = unit ? json(*unit) : json(nullptr);
    r["kernel_thread"] = p.no_args && !p.exe;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<json> snapshot() {
  static ProcessTable table;
  return table.snapshot();
}

}  // namespace processes
