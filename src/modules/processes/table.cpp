#include "modules/processes/table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json_stream.hpp"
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

std::string read_or_empty(const fs::path& p) { return core::util::read_file(p).value_or(""); }

// One decimal, halves away from zero.
double one_decimal(double v) { return std::round(v * 10.0) / 10.0; }

// The first word of a text as split_words would give it; empty when none.
std::string_view first_word(std::string_view s) {
  size_t i = 0;
  while (size_t n = i < s.size() ? core::util::space_length(s, i) : 0) i += n;
  const size_t start = i;
  while (i < s.size() && !core::util::space_length(s, i)) ++i;
  return s.substr(start, i - start);
}

// The first word of the first "Key: value" line of a /proc key file; nothing
// when there is no such line.
std::optional<std::string_view> key_word(std::string_view text, std::string_view key) {
  char prefix[32];
  if (key.size() + 1 > sizeof prefix) return std::nullopt;
  key.copy(prefix, key.size());
  prefix[key.size()] = ':';
  const auto line = line_starting(text, std::string_view(prefix, key.size() + 1));
  if (!line) return std::nullopt;
  return first_word(line->substr(key.size() + 1));
}

uint64_t key_number(std::string_view text, std::string_view key) {
  auto w = key_word(text, key);
  return w ? decimal<uint64_t>(*w).value_or(0) : 0;
}

unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

std::vector<uint32_t> list_pids(const std::string& proc) {
  std::vector<uint32_t> out;
  DIR* d = ::opendir(proc.c_str());
  if (!d) return out;
  while (struct dirent* de = ::readdir(d))
    if (auto pid = decimal<uint32_t>(de->d_name)) out.push_back(*pid);
  ::closedir(d);
  return out;
}

}  // namespace

UserMap uid_names(const core::Host& host) { return core::util::id_name_map(read_or_empty(host.path("/etc/passwd"))); }

const UserMap& CachedUserMap::get() {
  const auto now = core::util::file_version(passwd_);
  if (!now.exists) {
    names_.clear();
    read_from_ = {};
  } else if (now != read_from_) {
    names_ = core::util::id_name_map(read_or_empty(passwd_));
    read_from_ = now;
  }
  return names_;
}

ProcessTable::ProcessTable(TableOptions options) : opt_(std::move(options)), users_(opt_.host) {
  if (!opt_.sleep) opt_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (opt_.cores == 0) opt_.cores = usable_cpus();
  if (opt_.ticks_per_second <= 0) opt_.ticks_per_second = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  if (opt_.page_size <= 0) opt_.page_size = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  struct statfs sf {};
  proc_prefix_ = opt_.host.path("/proc").native() + '/';
  procfs_ = ::statfs(proc_prefix_.c_str(), &sf) == 0 && sf.f_type == PROC_SUPER_MAGIC;
  // Other threads go on opening files meanwhile: they keep a share.
  struct rlimit rl {};
  size_t limit = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? size_t(rl.rlim_cur) : 1024;
  fd_budget_ = limit > 1024 ? limit - 512 : limit / 2;
}

namespace {

// A /proc file from its start into `out`, in reads of at most `chunk`
// bytes; false when it cannot be read. These files give all they hold to the
// first read that asks for more: a short read is the end, without another
// read to be told so (a pass makes thousands of these calls).
bool read_from_start(int fd, std::string& out, size_t chunk) {
  out.clear();
  char buf[4096];
  chunk = std::min(chunk, sizeof buf);
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, chunk, at);
    if (n > 0) {
      out.append(buf, size_t(n));
      at += n;
      if (size_t(n) < chunk) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

bool read_small(const char* path, std::string& out, size_t chunk = 4096) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = read_from_start(fd, out, chunk);
  ::close(fd);
  return ok;
}

// Through the descriptor an earlier pass kept, which a read from the start
// makes the kernel write afresh; it fails once its process has gone, and the
// path (which may name a new process of the same pid by then) is opened
// instead. `keep` leaves a newly opened descriptor in `held`.
bool read_held(const char* path, std::string& out, core::util::UniqueFd& held, bool keep) {
  if (held) {
    bool ok = read_from_start(held.get(), out, 4096);
    held = core::util::UniqueFd();
    if (ok) return true;
  }
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = read_from_start(fd, out, 4096);
  if (ok && keep)
    held = core::util::UniqueFd(fd);
  else
    ::close(fd);
  return ok;
}

// The kernel copies as much of a process's memory as a read of cmdline asks
// for, environment included, whatever the arguments' length: small reads.
constexpr size_t kCmdlineChunk = 512;

// The arguments of a cmdline text joined by blanks, each made valid UTF-8.
std::string joined_args(std::string_view rest) {
  std::string cmd;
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
  return cmd;
}

constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD in the flags of stat

// The path of the unified hierarchy's line ("0::<path>") of a cgroup text.
std::optional<std::string_view> unified_path(std::string_view cgroup_text) {
  auto line = line_starting(cgroup_text, "0::");
  if (!line) return std::nullopt;
  return line->substr(3);
}

// Walks the cgroups under the folder `dir_fd` (whose path is `rel`; closed
// here), appending each member to `members` with the index of its cgroup's
// path in `paths`. False when a cgroup cannot be listed (those of a threaded
// subtree refuse) or there are more than `budget` of them.
bool walk_cgroups(int dir_fd, std::string& rel, size_t& budget, std::vector<std::pair<uint32_t, uint32_t>>& members,
                  std::vector<std::string>& paths, std::string& text) {
  DIR* d = ::fdopendir(dir_fd);
  if (!d) {
    ::close(dir_fd);
    return false;
  }
  dir_fd = ::dirfd(d);
  bool ok = budget > 0;
  if (ok) {
    --budget;
    core::util::UniqueFd procs(::openat(dir_fd, "cgroup.procs", O_RDONLY | O_CLOEXEC));
    text.clear();
    ok = procs && core::util::read_all(procs.get(), text) == 0;
  }
  if (!ok) {
    ::closedir(d);
    return false;
  }
  const auto index = static_cast<uint32_t>(paths.size());
  paths.push_back(rel.empty() ? "/" : rel);
  for (std::string_view rest = text; !rest.empty();) {
    const size_t nl = rest.find('\n');
    if (auto pid = decimal<uint32_t>(rest.substr(0, nl)); pid && *pid != 0) members.emplace_back(*pid, index);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  while (ok) {
    errno = 0;
    struct dirent* de = ::readdir(d);
    if (!de) {
      ok = errno == 0;
      break;
    }
    if (de->d_name[0] == '.' && (!de->d_name[1] || (de->d_name[1] == '.' && !de->d_name[2]))) continue;
    bool folder = de->d_type == DT_DIR;
    if (de->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::fstatat(dir_fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!folder) continue;
    const int sub = ::openat(dir_fd, de->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      ok = false;  // gone meanwhile, or unreadable: its members are not known
      break;
    }
    const size_t at = rel.size();
    rel += '/';
    rel += de->d_name;
    ok = walk_cgroups(sub, rel, budget, members, paths, text);
    rel.resize(at);
  }
  ::closedir(d);
  return ok;
}

}  // namespace

void ProcessTable::units_from_cgroups(size_t undescribed) {
  cgroup_members_.clear();
  cgroup_units_.clear();
  if (undescribed < opt_.cgroup_tree_from) return;
  // The unified hierarchy: mounted alone, or beside the controllers of the
  // first version. Inside a fixture tree any folder with a member list does.
  core::util::UniqueFd top;
  for (const char* where : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    core::util::UniqueFd fd(::open(opt_.host.path(where).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) continue;
    struct statfs sf {};
    if (procfs_ ? ::fstatfs(fd.get(), &sf) == 0 && sf.f_type == CGROUP2_SUPER_MAGIC
                : ::faccessat(fd.get(), "cgroup.procs", F_OK, 0) == 0) {
      top = std::move(fd);
      break;
    }
  }
  if (!top) return;
  // A cgroup walked costs about four times the calls of one process's file:
  // a tree of more than one cgroup for six processes is not walked, or given
  // up once that many are met where its size is not told.
  size_t budget = std::max<size_t>(undescribed / 6, 16);
  {
    core::util::UniqueFd stat_fd(::openat(top.get(), "cgroup.stat", O_RDONLY | O_CLOEXEC));
    text_.clear();
    if (stat_fd && core::util::read_all(stat_fd.get(), text_) == 0) {
      const auto line = line_starting(text_, "nr_descendants ");
      const auto below = line ? decimal<uint64_t>(first_word(line->substr(15))) : std::nullopt;
      if (below && *below >= budget) return;
    }
  }
  std::string rel;
  std::vector<std::pair<uint32_t, uint32_t>> members;
  std::vector<std::string> paths;
  if (!walk_cgroups(top.release(), rel, budget, members, paths, text_)) return;
  std::sort(members.begin(), members.end());
  // A process listed twice (met while it moved) is read from its own file.
  std::vector<std::pair<uint32_t, uint32_t>> once;
  once.reserve(members.size());
  for (size_t i = 0; i < members.size();) {
    size_t j = i + 1;
    while (j < members.size() && members[j].first == members[i].first) ++j;
    bool same = std::all_of(members.begin() + long(i), members.begin() + long(j),
                            [&](const auto& m) { return m.second == members[i].second; });
    if (same) once.push_back(members[i]);
    i = j;
  }
  if (procfs_) {
    // The tree and /proc must see the hierarchy from the same place: a
    // hierarchy mounted from another cgroup namespace names other paths.
    // This process must be found where its own cgroup file puts it.
    std::string self;
    if (!read_small((proc_prefix_ + "self/cgroup").c_str(), self)) return;
    auto path = unified_path(self);
    auto me = std::lower_bound(once.begin(), once.end(), std::pair<uint32_t, uint32_t>(uint32_t(::getpid()), 0));
    if (!path || me == once.end() || me->first != uint32_t(::getpid()) || paths[me->second] != *path) return;
  }
  // Each cgroup's unit as its members' cgroup files give it.
  cgroup_units_.reserve(paths.size());
  for (const auto& path : paths) {
    std::string line = "0::" + path + "\n";
    cgroup_units_.push_back(core::util::is_valid_utf8(line) ? unit_from_cgroup(line) : std::nullopt);
  }
  cgroup_members_ = std::move(once);
}

bool ProcessTable::read_proc(uint32_t pid, Proc& p, bool fresh, bool for_rows, double seconds, bool have_previous,
                             uint64_t previous_ticks, bool hold) {
  // stat and io on every pass, status when rows follow, and what hardly
  // changes while a process lives once per process.
  std::string& dir = path_;
  dir = proc_prefix_;
  char digits[16];
  dir.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, pid).ptr - digits));
  dir += '/';
  const size_t base = dir.size();
  auto file = [&](const char* name) -> const char* {
    dir.resize(base);
    dir += name;
    return dir.c_str();
  };
  // One read of stat gives state, parent, nice, threads, start, CPU times
  // and the virtual size; a line cut short leaves the later figures unknown.
  // Descriptors are kept for the kernel's own files only, and within a
  // budget of the descriptors this process may open.
  auto keep = [&] {
    if (!hold || !procfs_ || fds_held_ >= fd_budget_) return false;
    ++fds_held_;
    return true;
  };
  std::string& stat = stat_text_;
  if (!read_held(file("stat"), stat, p.stat_fd, keep())) return false;
  const std::optional<std::string_view> name = stat_name(stat);
  if (!stat_fields_into(stat, fields_) || !name) return false;
  const auto& v = fields_;
  auto field = [&v](size_t i) -> std::string_view { return i < v.size() ? v[i] : std::string_view(); };

  uint64_t start_ticks = decimal<uint64_t>(field(19)).value_or(0);
  if (!fresh && start_ticks != p.start_ticks) {
    p = Proc{};  // the pid belongs to another process now
    fresh = true;
  }
  p.start_ticks = start_ticks;
  if (core::util::is_valid_utf8(*name))
    p.name.assign(*name);
  else
    p.name = core::util::repair_utf8(*name);
  if (v.empty())
    p.state.clear();
  else
    p.state.assign(v.front());
  p.nice = nice_from_fields(v);
  p.ppid = decimal<uint32_t>(field(1));
  p.threads = decimal<int64_t>(field(17));
  p.virt = decimal<uint64_t>(field(20)).value_or(0);

  // A process met after the previous refresh did all its work since then;
  // one met at the very first refresh has nothing to be measured from.
  const bool from_zero = fresh && have_previous && previous_ticks > 0 && start_ticks >= previous_ticks;
  const bool measured = !fresh || from_zero;

  auto utime = decimal<uint64_t>(field(11)), stime = decimal<uint64_t>(field(12));
  uint64_t ticks = utime.value_or(0) + stime.value_or(0);
  uint64_t prev_ticks = fresh ? 0 : p.cpu_ticks;
  if (!utime || !stime) p.cpu_raw = std::nan("");
  else if (!measured) p.cpu_raw = 0;
  else
    p.cpu_raw = ticks < prev_ticks
                    ? 0.0
                    : double(ticks - prev_ticks) / double(opt_.ticks_per_second) / seconds * 100.0;
  p.cpu_ticks = ticks;

  // I/O counters of other users' processes are readable only with admin rights.
  // Opened afresh on each pass: every descriptor kept between the passes
  // holds a page of kernel memory, and allocating thousands of those cost
  // more than the opens they spare.
  std::string& io = io_text_;
  if (!read_small(file("io"), io)) io.clear();
  uint64_t rd = key_number(io, "read_bytes"), wr = key_number(io, "write_bytes");
  uint64_t prev_rd = fresh ? 0 : p.read_total, prev_wr = fresh ? 0 : p.write_total;
  p.read_bps = measured ? double(rd < prev_rd ? 0 : rd - prev_rd) / seconds : 0.0;
  p.write_bps = measured ? double(wr < prev_wr ? 0 : wr - prev_wr) / seconds : 0.0;
  p.read_total = rd;
  p.write_total = wr;

  // The rows' pass only: the pass a first snapshot measures from needs CPU
  // and I/O counters alone.
  if (!for_rows) return true;
  const uint64_t stat_rss = decimal<uint64_t>(field(21)).value_or(0) * static_cast<uint64_t>(opt_.page_size);

  // A kernel thread has no memory, command line, program or owner but root,
  // and stays in the root control group: nothing more to open.
  const auto flags = decimal<unsigned long>(field(6));
  if (procfs_ && flags && (*flags & kKernelThreadFlag)) {
    p.mem = stat_rss;
    p.uid = 0;
    p.unit.reset();
    p.no_args = true;
    p.cmd.clear();
    p.exe.reset();
    p.described = true;
    return true;
  }

  // The resident size of stat lags behind by dozens of pages on recent
  // kernels; status carries the figure ps shows, and the owner.
  std::string& text = text_;
  if (!read_small(file("status"), text)) text.clear();
  auto rss_kb = key_word(text, "VmRSS");
  p.mem = !rss_kb || rss_kb->empty() ? stat_rss : decimal<uint64_t>(*rss_kb).value_or(0) * 1024;
  if (!p.described) p.uid = uid_from_status(text);

  if (p.described) return true;
  p.described = true;
  const auto member =
      std::lower_bound(cgroup_members_.begin(), cgroup_members_.end(), std::pair<uint32_t, uint32_t>(pid, 0));
  if (member != cgroup_members_.end() && member->first == pid)
    p.unit = cgroup_units_[member->second];
  else
    p.unit =
        read_small(file("cgroup"), text) && core::util::is_valid_utf8(text) ? unit_from_cgroup(text) : std::nullopt;

  if (!read_small(file("cmdline"), text, kCmdlineChunk)) text.clear();
  p.no_args = text.empty();
  if (core::util::is_valid_utf8(text)) {
    // The arguments end with a NUL each; a program may rewrite them without.
    std::string cmd = text;
    if (cmd.ends_with('\0')) cmd.pop_back();
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    p.cmd = core::util::redact(cmd);
  } else {
    p.cmd = core::util::redact(joined_args(text));
  }
  char target[4096];
  ssize_t n = ::readlink(file("exe"), target, sizeof target);
  if (n < 0 || size_t(n) == sizeof target) p.exe.reset();
  else p.exe = core::util::repair_utf8(std::string_view(target, size_t(n)));
  return true;
}

void ProcessTable::refresh(int64_t clock_now, bool for_rows) {
  const bool have_previous = last_clock_.has_value();
  int64_t elapsed = have_previous ? clock_now - *last_clock_ : 0;
  if (elapsed < 2) elapsed = 1;
  const double seconds = double(elapsed) / 1000.0;
  // Uptime in clock ticks, the unit of a process's start time.
  uint64_t uptime_ticks = 0;
  const std::string uptime = read_or_empty(opt_.host.path("/proc/uptime"));  // the words are views into it
  auto up = core::util::split_words(uptime);
  if (!up.empty()) {
    double secs = std::strtod(std::string(up[0]).c_str(), nullptr);
    if (std::isfinite(secs) && secs > 0) uptime_ticks = uint64_t(secs * double(opt_.ticks_per_second));
  }
  // The table is updated in place, in pid order: a process met again keeps
  // its entry, and those gone (with what an earlier pass kept open for them)
  // are dropped.
  std::vector<uint32_t> pids = list_pids(proc_prefix_);
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  if (for_rows) {
    size_t described = 0;
    for (const auto& [pid, p] : procs_) described += p.described;
    units_from_cgroups(pids.size() > described ? pids.size() - described : 0);
  }
  auto it = procs_.begin();
  for (uint32_t pid : pids) {
    while (it != procs_.end() && it->first < pid) it = procs_.erase(it);
    const bool fresh = it == procs_.end() || it->first != pid;
    if (fresh) it = procs_.emplace_hint(it, pid, Proc{});
    if (read_proc(pid, it->second, fresh, for_rows, seconds, have_previous, last_uptime_ticks_, !for_rows))
      ++it;
    else
      it = procs_.erase(it);
  }
  procs_.erase(it, procs_.end());
  if (for_rows) fds_held_ = 0;
  cgroup_members_.clear();
  cgroup_units_.clear();
  last_clock_ = clock_now;
  last_uptime_ticks_ = uptime_ticks;
}

ProcessRows ProcessTable::sample() {
  std::lock_guard lock(mu_);
  int64_t clock_now = opt_.host.mono_ms();
  if (last_rows_ && last_clock_ && clock_now >= *last_clock_ && clock_now - *last_clock_ < kReuse.count())
    return last_rows_;
  if (!last_clock_) {
    refresh(clock_now, false);
    opt_.sleep(kFirstInterval);
    clock_now = opt_.host.mono_ms();
  }
  refresh(clock_now, true);
  last_rows_ = rows(opt_.host.wall_ms());
  return last_rows_;
}

namespace {
std::vector<json> values_of(const ProcessRows& rows) {
  std::vector<json> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(process_value(r));
  return out;
}
}  // namespace

std::vector<json> ProcessTable::snapshot() { return values_of(sample()); }

ProcessRows ProcessTable::rows(int64_t wall_now) {
  const UserMap& names = users_.get();
  std::string meminfo = read_or_empty(opt_.host.path("/proc/meminfo"));
  uint64_t total = key_number(meminfo, "MemTotal") * 1024;
  if (total == 0) total = 1;
  if (!boot_secs_) {  // the line "btime N" of /proc/stat; fixed while the system runs
    std::string proc_stat = read_or_empty(opt_.host.path("/proc/stat"));
    for (std::string_view line : core::util::split_lines(proc_stat)) {
      auto w = core::util::split_words(line);
      if (w.size() == 2 && w[0] == "btime") boot_secs_ = decimal<uint64_t>(w[1]);
    }
  }
  const uint64_t boot = boot_secs_.value_or(0);
  const int64_t now_secs = wall_now / 1000;
  auto out = std::make_shared<std::vector<ProcessRow>>();
  out->reserve(procs_.size());
  for (const auto& [pid, p] : procs_) {
    ProcessRow& r = out->emplace_back();
    r.pid = pid;
    r.ppid = p.ppid;
    r.name = p.name;
    auto name = p.uid ? names.find(*p.uid) : names.end();
    if (name != names.end()) r.user = name->second;
    // The kernel's "no id" value when the owner could not be read.
    r.uid = p.uid.value_or(4294967295u);
    r.cpu_raw = p.cpu_raw;
    r.cpu = one_decimal(p.cpu_raw / double(opt_.cores));
    r.mem = p.mem;
    r.mem_pct = one_decimal(double(p.mem) / double(total) * 100.0);
    r.virt = p.virt;
    r.read_bps = p.read_bps;
    r.write_bps = p.write_bps;
    r.read_total = p.read_total;
    r.write_total = p.write_total;
    r.zombie = p.state == "Z";
    r.state = p.state;
    r.nice = p.nice;
    r.threads = p.threads;
    r.start = boot + p.start_ticks / static_cast<uint64_t>(opt_.ticks_per_second);
    r.run_time = now_secs > int64_t(r.start) ? uint64_t(now_secs - int64_t(r.start)) : 0;
    r.cmd = p.cmd;
    r.exe = p.exe;
    r.unit = p.unit;
    r.kernel_thread = p.no_args && !p.exe;
  }
  return out;
}

void write_process(core::json_stream::Writer& w, const ProcessRow& r) {
  auto text_or_null = [&w](std::string_view k, const std::optional<std::string>& v) {
    w.key(k);
    if (v) w.string(*v);
    else w.null();
  };
  auto number_or_null = [&w](std::string_view k, const auto& v) {
    w.key(k);
    if (v) w.number(*v);
    else w.null();
  };
  w.begin_object();
  w.member("cmd", r.cmd);
  w.member("cpu", r.cpu);
  w.member("cpu_raw", r.cpu_raw);
  text_or_null("exe", r.exe);
  w.member("kernel_thread", r.kernel_thread);
  w.member("mem", r.mem);
  w.member("mem_pct", r.mem_pct);
  w.member("name", r.name);
  number_or_null("nice", r.nice);
  w.member("pid", r.pid);
  number_or_null("ppid", r.ppid);
  w.member("read_bps", r.read_bps);
  w.member("read_total", r.read_total);
  w.member("run_time", r.run_time);
  w.member("start", r.start);
  w.member("state", r.state);
  number_or_null("threads", r.threads);
  w.member("uid", r.uid);
  text_or_null("unit", r.unit);
  w.member("user", r.user);
  w.member("virt", r.virt);
  w.member("write_bps", r.write_bps);
  w.member("write_total", r.write_total);
  w.member("zombie", r.zombie);
  w.end_object();
}

json process_value(const ProcessRow& row) {
  core::json_stream::TreeWriter t;
  write_process(t, row);
  return t.take();
}

namespace {
ProcessTable& the_table() {
  static ProcessTable table;
  return table;
}
}  // namespace

ProcessRows sample(const core::Host& host) {
  if (host.local()) return the_table().sample();
  // A tree of files holds still: its first snapshot's two passes need no time between them.
  ProcessTable table(TableOptions{.host = host, .sleep = [](std::chrono::milliseconds) {}});
  return table.sample();
}

std::vector<json> snapshot(const core::Host& host) { return values_of(sample(host)); }

}  // namespace processes
