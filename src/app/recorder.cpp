#include "app/recorder.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <typeinfo>

#include <cxxabi.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"

namespace app {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr const char* kLog = "zorq::app";

std::shared_mutex g_recorder_mutex;
bool g_recorder = false;
std::mutex g_lock_slot_mutex;
int g_lock_fd = -1;

int open_lock(const fs::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

std::string read_fd(int fd) {
  std::string s;
  char buf[4096];
  off_t off = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
    off += n;
  }
  return s;
}

// Replaces the whole content of an open file.
bool write_fd(int fd, const std::string& s) {
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && core::util::write_all(fd, s) == 0;
}

std::string join_pids(const std::vector<pid_t>& pids) {
  std::string s;
  for (pid_t p : pids) {
    if (!s.empty()) s += '\n';
    s += std::to_string(p);
  }
  return s;
}

std::string comm_of(const std::string& pid) {
  return core::util::read_trimmed("/proc/" + pid + "/comm").value_or("");
}

fs::path marker_path() { return core::util::data_dir() / "running.marker"; }

// Crash records are written once under a fresh name: a private temporary file,
// flushed, then linked in under the first free name "<prefix>-<ms>[-n].json".
// Without the store's per-path lock, nothing but the record is left behind.
void write_record(const fs::path& folder, std::string_view prefix, const json& rec) {
  std::string text = core::json_io::dump_pretty(rec);
  fs::path tmp = folder / fmt::format(".{}-{}.tmp", prefix, ::syscall(SYS_gettid));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    // No live thread shares our id, so this is what a killed process left:
    // it must not block every later record of a process that gets the same id.
    ::unlink(tmp.c_str());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) return;
  bool ok = write_fd(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok) {
    int64_t ms = core::util::now_ms();
    for (int n = 0; n < 100; ++n) {
      fs::path name = folder / (n == 0 ? fmt::format("{}-{}.json", prefix, ms) : fmt::format("{}-{}-{}.json", prefix, ms, n));
      if (::link(tmp.c_str(), name.c_str()) == 0 || errno != EEXIST) break;
    }
  }
  ::unlink(tmp.c_str());
}

// ---- crash hook ----

std::terminate_handler g_prev_terminate = nullptr;
std::atomic<bool> g_hook_installed{false};
std::atomic<bool> g_recording_crash{false};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_prev_actions[sizeof kFatalSignals / sizeof kFatalSignals[0]];

json thread_name() {
  if (::syscall(SYS_gettid) == ::getpid()) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return nullptr;
  // A thread nobody named carries the program's name.
  if (name[0] == '\0' || comm_of("self") == name) return nullptr;
  return std::string(name);
}

json backtrace_lines() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  json out = json::array();
  char** syms = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n && out.size() < 60; ++i)
    out.push_back(fmt::format("{:>2}: {}", i, syms ? syms[i] : fmt::format("{}", frames[i])));
  std::free(syms);
  return out;
}

// Best effort: the process is already failing.
void record_crash(const std::string& message) {
  if (g_recording_crash.exchange(true)) return;
  try {
    fs::path folder = core::util::data_subdir("crash");
    json rec = {{"backtrace", backtrace_lines()},
                {"message", core::util::redact(message)},
                {"thread", thread_name()},
                {"ts", core::util::now_iso()},
                {"version", ZORQ_VERSION}};
    write_record(folder, "crash", rec);
    ZLOG_ERROR(kLog, "panic: {}", message);
    core::log::flush_queued(std::chrono::milliseconds(500));
  } catch (...) {
  }
}

std::string describe_current_exception() {
  std::exception_ptr e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  const std::type_info* t = abi::__cxa_current_exception_type();
  std::string type = t ? t->name() : "unknown";
  if (t) {
    int status = 0;
    char* dem = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
    if (dem && status == 0) type = dem;
    std::free(dem);
  }
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return fmt::format("terminate called after throwing an instance of '{}': {}", type, ex.what());
  } catch (...) {
    return fmt::format("terminate called after throwing an instance of '{}'", type);
  }
}

void on_terminate() {
  record_crash(describe_current_exception());
  if (g_prev_terminate) g_prev_terminate();
  std::abort();
}

void on_fatal_signal(int sig) {
  record_crash(fmt::format("fatal signal {} ({})", sig, ::strsignal(sig)));
  // Hand the signal to what was there before (by default: end the process).
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_prev_actions[i], nullptr);
  ::raise(sig);
}

void install_crash_hook() {
  if (g_hook_installed.exchange(true)) return;
  g_prev_terminate = std::set_terminate(on_terminate);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER;
    ::sigaction(kFatalSignals[i], &sa, &g_prev_actions[i]);
  }
}
}  // namespace

// ---- recorder ----

bool try_lock_file(const fs::path& lock_file) {
  int fd = open_lock(lock_file);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard lk(g_lock_slot_mutex);
  if (g_lock_fd >= 0) ::close(g_lock_fd);
  g_lock_fd = fd;
  return true;
}

bool try_become_recorder() {
  if (!try_lock_file(core::util::data_dir() / "agent.lock")) return false;
  std::unique_lock lk(g_recorder_mutex);
  g_recorder = true;
  return true;
}

bool is_recorder() {
  std::shared_lock lk(g_recorder_mutex);
  return g_recorder;
}

// ---- running marker ----

bool same_program_alive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A reused id belongs to some other program.
  std::string theirs = comm_of(std::to_string(pid));
  return !theirs.empty() && theirs == comm_of("self");
}

std::vector<pid_t> marker_pids(std::string_view text) {
  std::vector<pid_t> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
    size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
    if (i == start) break;
    pid_t p = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, p);
    if (ec == std::errc() && end == text.data() + i && p > 0) out.push_back(p);
  }
  return out;
}

MarkerStart marker_on_start(const fs::path& marker, pid_t self, const AliveFn& alive) {
  MarkerStart out;
  bool existed = true;
  int fd = ::open(marker.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    existed = false;
    fd = ::open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  }
  if (fd < 0) return out;
  ::flock(fd, LOCK_EX);
  std::string text = read_fd(fd);
  std::vector<pid_t> keep;
  auto pids = marker_pids(text);
  for (pid_t p : pids) {
    if (p != self && alive(p)) {
      if (std::find(keep.begin(), keep.end(), p) == keep.end()) keep.push_back(p);
    } else {
      out.ended.push_back(p);
    }
  }
  if (existed && pids.empty()) out.ended.push_back(0);
  out.unclean = !out.ended.empty();
  keep.push_back(self);
  write_fd(fd, join_pids(keep));
  ::close(fd);
  return out;
}

void marker_on_clean_end(const fs::path& marker, pid_t self) {
  int fd = ::open(marker.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  std::vector<pid_t> keep;
  for (pid_t p : marker_pids(read_fd(fd)))
    if (p != self) keep.push_back(p);
  if (keep.empty())
    ::unlink(marker.c_str());
  else
    write_fd(fd, join_pids(keep));
  ::close(fd);
}

void write_unclean_record(const fs::path& crash_folder) {
  json rec = {{"message", "Previous session did not shut down cleanly"}, {"ts", core::util::now_iso()}};
  write_record(crash_folder, "unclean", rec);
}

void check_unclean_shutdown() {
  install_crash_hook();
  auto r = marker_on_start(marker_path(), ::getpid(), same_program_alive);
  if (r.unclean) {
    write_unclean_record(core::util::data_subdir("crash"));
    std::string ids;
    for (pid_t p : r.ended) ids += (ids.empty() ? "" : ", ") + (p ? std::to_string(p) : std::string("unknown"));
    ZLOG_WARN(kLog, "previous session did not shut down cleanly (process {})", ids);
  }
}

void mark_clean_shutdown() {
  marker_on_clean_end(marker_path(), ::getpid());
  ZLOG_INFO("zorq::app", "clean shutdown");
}

// ---- crash records ----

std::vector<json> crash_reports_in(const fs::path& folder) {
  std::vector<json> recs;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto text = core::util::read_file(it->path());
    if (!text) continue;
    json v = core::json_io::parse_or_null(*text);
    if (!v.is_null()) recs.push_back(std::move(v));
  }
  auto ts = [](const json& r) -> const std::string* {
    if (!r.is_object()) return nullptr;
    auto it = r.find("ts");
    return it != r.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  std::stable_sort(recs.begin(), recs.end(), [&](const json& a, const json& b) {
    const std::string* ta = ts(a);
    const std::string* tb = ts(b);
    if (ta && tb) return *ta > *tb;
    return ta && !tb;
  });
  if (recs.size() > 20) recs.resize(20);
  return recs;
}

std::vector<json> crash_reports() { return crash_reports_in(core::util::data_subdir("crash")); }

}  // namespace app
