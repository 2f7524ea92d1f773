#include "app/recorder.hpp"

#include <dirent.h>
#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <typeinfo>

#include <cxxabi.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace app {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr const char* kLog = "zorq::app";

std::mutex g_lock_slot_mutex;
int g_lock_fd = -1;

constexpr size_t kMarkerCap = 64 * 1024;
constexpr size_t kRecordCap = 64 * 1024;

// The content of an open file from its start, at most `cap` bytes; nothing
// when it is longer or cannot be read.
std::optional<std::string> read_fd(int fd, size_t cap) {
  std::string s;
  if (::lseek(fd, 0, SEEK_SET) != 0 || core::util::read_at_most(fd, s, cap) != 0) return std::nullopt;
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
  // A crash folder that is a link to somewhere else is not written into.
  int dir = core::util::open_own_dir(folder);
  if (dir < 0) return;
  std::string tmp = fmt::format(".{}-{}.tmp", prefix, ::syscall(SYS_gettid));
  int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    // No live thread shares our id, so this is what a killed process left:
    // it must not block every later record of a process that gets the same id.
    ::unlinkat(dir, tmp.c_str(), 0);
    fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) {
    ::close(dir);
    return;
  }
  bool ok = write_fd(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok) {
    int64_t ms = core::util::now_ms_system();
    for (int n = 0; n < 100; ++n) {
      std::string name = n == 0 ? fmt::format("{}-{}.json", prefix, ms) : fmt::format("{}-{}-{}.json", prefix, ms, n);
      if (::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) == 0 || errno != EEXIST) break;
    }
  }
  ::unlinkat(dir, tmp.c_str(), 0);
  ::close(dir);
}

// ---- crash hook ----
//
// Two paths. std::terminate runs ordinary code: it writes the full record
// (symbols, redacted message) and logs. A fatal signal can arrive while the
// thread holds the allocator's, the logger's or the loader's lock, so its
// handler keeps to async-signal-safe calls: it formats into a static buffer,
// writes with write(2) to an unnamed file opened at start and links that
// file into the crash folder, under an alarm() that ends a stuck handler.

std::terminate_handler g_prev_terminate = nullptr;
std::atomic<bool> g_hook_installed{false};
std::atomic<bool> g_recording_crash{false};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = std::size(kFatalSignals);
struct sigaction g_prev_actions[kSignalCount];
constexpr unsigned kWatchdogSecs = 5;
constexpr int kBacktraceLines = 60;

// A loaded object, so a frame can be written as "<file>+0x<offset>": raw
// addresses mean nothing once the process and its address layout are gone.
struct Module {
  uintptr_t start = 0, end = 0, bias = 0;
  char name[48] = {};
};

// Everything the signal path needs, prepared at start.
struct SignalPath {
  char file_link[64] = {};  // "/proc/self/fd/<file_fd>"
  // Local time offsets (seconds east of UTC) from the start on, with the
  // moments they take effect: the handler cannot ask the time zone.
  struct OffsetFrom {
    int64_t from;
    long offset;
  } offsets[16] = {};
  size_t offset_count = 0;
  char program[16] = {};    // the name a thread nobody named carries
  char messages[kSignalCount][96] = {};
  Module modules[128];
  size_t module_count = 0;
};
// All zero, so it lies in pages a one-shot query never touches: set up by a
// start-up routine it would cost that query a page fault each.
constinit SignalPath g_sig;
struct SignalFiles {
  int dir_fd = -1;   // the crash folder
  int file_fd = -1;  // unnamed file for the record; -1 where O_TMPFILE is missing
};
constinit SignalFiles g_sig_files;

// The program's own name, as /proc/<pid>/comm gives it.
std::string program_name() { return comm_of("self"); }

json thread_name() {
  if (::syscall(SYS_gettid) == ::getpid()) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return nullptr;
  if (name[0] == '\0' || program_name() == name) return nullptr;
  return std::string(name);
}

json backtrace_lines() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  json out = json::array();
  char** syms = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n && out.size() < kBacktraceLines; ++i)
    out.push_back(fmt::format("{:>2}: {}", i, syms ? syms[i] : fmt::format("{}", frames[i])));
  std::free(syms);
  return out;
}

// The full record, for std::terminate. Best effort: the process is failing.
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
    // Anything at all: this runs inside std::terminate, where a second
    // exception would end the process before it aborts with the first one's
    // record half written; a record that cannot be made is simply missing.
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

// A fixed buffer filled with async-signal-safe steps only; what does not fit
// is cut off.
template <size_t N>
class FixedText {
 public:
  void clear() { len_ = 0; }
  void add(std::string_view s) {
    for (char c : s) put(c);
  }
  void add_uint(uint64_t v, int width = 0, char fill = '0') {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    for (int i = n; i < width; ++i) put(fill);
    while (n) put(digits[--n]);
  }
  void add_hex(uintptr_t v) {
    add("0x");
    char digits[2 * sizeof v];
    int n = 0;
    do {
      digits[n++] = kHex[v & 0xF];
      v >>= 4;
    } while (v);
    while (n) put(digits[--n]);
  }
  // A JSON string; bytes outside ASCII become '?' so the record stays UTF-8.
  void add_json_string(std::string_view s) {
    put('"');
    add_json_text(s);
    put('"');
  }
  // The same without the quotes.
  void add_json_text(std::string_view s) {
    for (char ch : s) {
      auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        put('\\');
        put(ch);
      } else if (c < 0x20) {
        add("\\u00");
        put(kHex[c >> 4]);
        put(kHex[c & 0xF]);
      } else {
        put(c < 0x80 ? ch : '?');
      }
    }
  }
  std::string_view view() const { return {buf_, len_}; }
  const char* c_str() {
    buf_[len_] = '\0';
    return buf_;
  }

 private:
  static constexpr const char* kHex = "0123456789abcdef";
  void put(char c) {
    if (len_ < N) buf_[len_++] = c;
  }
  char buf_[N + 1] = {};
  size_t len_ = 0;
};
using RecordText = FixedText<16384>;
constinit RecordText g_record;
constinit FixedText<64> g_record_name;

// Local time as now_iso() writes it, with the offsets worked out at start:
// localtime_r may take a lock.
void add_timestamp(RecordText& out, int64_t unix_secs) {
  long off = 0;
  for (size_t i = 0; i < g_sig.offset_count && g_sig.offsets[i].from <= unix_secs; ++i)
    off = g_sig.offsets[i].offset;
  int64_t t = unix_secs + off;
  int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  int64_t secs = t - days * 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  out.add_uint(static_cast<uint64_t>(year), 4);
  out.add("-");
  out.add_uint(static_cast<uint64_t>(month), 2);
  out.add("-");
  out.add_uint(static_cast<uint64_t>(day), 2);
  out.add("T");
  out.add_uint(static_cast<uint64_t>(secs / 3600), 2);
  out.add(":");
  out.add_uint(static_cast<uint64_t>(secs % 3600 / 60), 2);
  out.add(":");
  out.add_uint(static_cast<uint64_t>(secs % 60), 2);
  out.add(off < 0 ? "-" : "+");
  if (off < 0) off = -off;
  out.add_uint(static_cast<uint64_t>(off / 3600), 2);
  out.add(":");
  out.add_uint(static_cast<uint64_t>(off % 3600 / 60), 2);
}

// The record as save_json would write it: pretty, two spaces, sorted keys.
void format_signal_record(RecordText& out, size_t signal_index, int64_t unix_secs) {
  out.clear();
  out.add("{\n  \"backtrace\": [");
  void* frames[64];
  int n = ::backtrace(frames, 64);
  for (int i = 0; i < n && i < kBacktraceLines; ++i) {
    out.add(i ? ",\n    \"" : "\n    \"");
    out.add_uint(static_cast<uint64_t>(i), 2, ' ');
    out.add(": ");
    auto at = reinterpret_cast<uintptr_t>(frames[i]);
    const Module* m = nullptr;
    for (size_t k = 0; k < g_sig.module_count && !m; ++k)
      if (at >= g_sig.modules[k].start && at < g_sig.modules[k].end) m = &g_sig.modules[k];
    if (m) {
      out.add_json_text(m->name);
      out.add("+");
      at -= m->bias;
    }
    out.add_hex(at);
    out.add("\"");
  }
  out.add(n > 0 ? "\n  ],\n  \"message\": " : "],\n  \"message\": ");
  out.add_json_string(g_sig.messages[signal_index]);
  out.add(",\n  \"thread\": ");
  char name[17] = {};
  if (::syscall(SYS_gettid) == ::getpid()) {
    out.add("\"main\"");
  } else if (::prctl(PR_GET_NAME, name) == 0 && name[0] && std::strcmp(name, g_sig.program) != 0) {
    out.add_json_string(name);
  } else {
    out.add("null");
  }
  out.add(",\n  \"ts\": \"");
  add_timestamp(out, unix_secs);
  out.add("\",\n  \"version\": \"" ZORQ_VERSION "\"\n}");
}

void write_signal_record(size_t signal_index) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  format_signal_record(g_record, signal_index, now.tv_sec);
  std::string_view text = g_record.view();
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
  bool written = g_sig_files.file_fd >= 0 && core::util::write_all(g_sig_files.file_fd, text) == 0;
  // "crash-<ms>.json", then "crash-<ms>-<n>.json" while the name is taken.
  for (uint64_t n = 0; n < 100; ++n) {
    auto& name = g_record_name;
    name.clear();
    name.add("crash-");
    name.add_uint(ms);
    if (n) {
      name.add("-");
      name.add_uint(n);
    }
    name.add(".json");
    if (written) {
      if (::linkat(AT_FDCWD, g_sig.file_link, g_sig_files.dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
      if (errno == EEXIST) continue;
      written = false;  // no /proc, say: write the file by its name instead
    }
    int fd = ::openat(g_sig_files.dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    core::util::write_all(fd, text);
    ::close(fd);
    return;
  }
}

void on_fatal_signal(int sig) {
  size_t index = 0;
  while (index < kSignalCount && kFatalSignals[index] != sig) ++index;
  if (index < kSignalCount && g_sig_files.dir_fd >= 0 && !g_recording_crash.exchange(true)) {
    int saved_errno = errno;
    // A handler stuck on a hung disk must not keep the process alive.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGALRM, &dfl, nullptr);
    sigset_t alarm_set;
    sigemptyset(&alarm_set);
    sigaddset(&alarm_set, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarm_set, nullptr);
    ::alarm(kWatchdogSecs);
    write_signal_record(index);
    ::alarm(0);
    errno = saved_errno;
  }
  // Hand the signal to what was there before (by default: end the process).
  if (index < kSignalCount) ::sigaction(sig, &g_prev_actions[index], nullptr);
  ::raise(sig);
}

int add_module(dl_phdr_info* info, size_t, void*) {
  if (g_sig.module_count >= std::size(g_sig.modules)) return 1;
  Module& m = g_sig.modules[g_sig.module_count];
  m.start = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    m.start = std::min<uintptr_t>(m.start, info->dlpi_addr + ph.p_vaddr);
    m.end = std::max<uintptr_t>(m.end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (m.start >= m.end) return 0;
  m.bias = info->dlpi_addr;
  std::error_code ec;
  std::string path =
      info->dlpi_name && *info->dlpi_name ? info->dlpi_name : fs::read_symlink("/proc/self/exe", ec).string();
  std::string name = fs::path(path).filename().string();
  std::strncpy(m.name, name.c_str(), sizeof m.name - 1);
  ++g_sig.module_count;
  return 0;
}

long offset_at(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

// The offset now and each change over the next year or so, found by looking
// every six hours and narrowing down to the second.
void plan_offsets(std::time_t now) {
  constexpr std::time_t kStep = 6 * 3600, kSpan = 400 * 86400;
  auto& o = g_sig.offsets;
  size_t& n = g_sig.offset_count;
  n = 0;
  o[n++] = {INT64_MIN, offset_at(now)};
  for (std::time_t t = now; t < now + kSpan && n < std::size(o); t += kStep) {
    long next = offset_at(t + kStep);
    if (next == o[n - 1].offset) continue;
    std::time_t lo = t, hi = t + kStep;  // offset at lo is the old one, at hi the new one
    while (hi - lo > 1) {
      std::time_t mid = lo + (hi - lo) / 2;
      (offset_at(mid) == next ? hi : lo) = mid;
    }
    o[n++] = {hi, next};
  }
}

void prepare_signal_path(const fs::path& folder) {
  g_sig_files.dir_fd = core::util::open_own_dir(folder);
  if (g_sig_files.dir_fd >= 0) {
    g_sig_files.file_fd = ::openat(g_sig_files.dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (g_sig_files.file_fd >= 0)
      fmt::format_to_n(g_sig.file_link, sizeof g_sig.file_link - 1, "/proc/self/fd/{}", g_sig_files.file_fd);
  }
  plan_offsets(std::time(nullptr));
  std::string program = program_name();
  std::strncpy(g_sig.program, program.c_str(), sizeof g_sig.program - 1);
  for (size_t i = 0; i < kSignalCount; ++i)
    fmt::format_to_n(g_sig.messages[i], sizeof g_sig.messages[i] - 1, "fatal signal {} ({})", kFatalSignals[i],
                     ::strsignal(kFatalSignals[i]));
  // Objects loaded after the start check show as bare addresses.
  g_sig.module_count = 0;
  ::dl_iterate_phdr(add_module, nullptr);
  // The first backtrace() loads the unwinder, which allocates.
  void* frame[1];
  ::backtrace(frame, 1);
}

void install_crash_hook() {
  if (g_hook_installed.exchange(true)) return;
  prepare_signal_path(core::util::data_subdir("crash"));
  g_prev_terminate = std::set_terminate(on_terminate);
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER;
    ::sigaction(kFatalSignals[i], &sa, &g_prev_actions[i]);
  }
}
}  // namespace

// ---- recorder ----

namespace {
// The last reason agent.lock could not be used, so a scheduler that retries
// every pass warns once per reason instead of once per pass.
std::mutex g_lock_warning_mutex;
std::string g_lock_warning;

void warn_lock_once(const fs::path& lock_file, const std::string& why) {
  {
    std::lock_guard lk(g_lock_warning_mutex);
    if (g_lock_warning == why) return;
    g_lock_warning = why;
  }
  ZLOG_WARN(kLog, "history recording is off in this process: cannot use {}: {}", lock_file.string(), why);
}
}  // namespace

bool try_lock_file(const fs::path& lock_file) {
  auto f = core::util::open_own_file(lock_file, O_RDWR | O_CREAT, 0644);
  if (f.fd < 0) {
    warn_lock_once(lock_file, f.why);
    return false;
  }
  int fd = f.fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held by the recorder: the ordinary case, nothing to say.
    if (errno != EWOULDBLOCK) warn_lock_once(lock_file, std::error_code(errno, std::generic_category()).message());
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
  core::process::set_recorder(true);
  return true;
}

bool is_recorder() { return core::process::is_recorder(); }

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
    if (size_t blank = core::util::space_length(text, i)) {
      i += blank;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !core::util::space_length(text, i)) ++i;
    pid_t p = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, p);
    if (ec == std::errc() && end == text.data() + i && p > 0) out.push_back(p);
  }
  return out;
}

namespace {
// The marker opened and locked, or -1 (logged) when it cannot be used. The
// lock is waited for a bounded time: a holder that hangs must not hang the
// start or the end of every other process; the marker is then used unlocked.
int open_marker(const fs::path& marker, bool create, bool* existed) {
  auto f = core::util::open_own_file(marker, O_RDWR);
  if (existed) *existed = f.fd >= 0 || !f.missing();
  if (f.fd < 0 && f.missing() && create) f = core::util::open_own_file(marker, O_RDWR | O_CREAT, 0644);
  if (f.fd < 0) {
    if (!f.missing()) ZLOG_WARN(kLog, "cannot use {}: {}; unclean ends are not tracked", marker.string(), f.why);
    return -1;
  }
  if (int e = core::util::lock_within(f.fd, core::store::lock_wait())) {
    std::string holder = e == EWOULDBLOCK ? core::util::lock_holder(f.fd) : std::string();
    ZLOG_WARN(kLog, "{} stayed locked{}; used without its lock", marker.string(),
              holder.empty() ? std::string() : " by " + holder);
  }
  return f.fd;
}

// "1234, 5678 and 3 more": a marker may hold any number of ids.
std::string short_id_list(const std::vector<pid_t>& ids) {
  constexpr size_t kShown = 5;
  std::string out;
  for (size_t i = 0; i < ids.size() && i < kShown; ++i)
    out += (out.empty() ? "" : ", ") + (ids[i] ? std::to_string(ids[i]) : std::string("unknown"));
  if (ids.size() > kShown) out += fmt::format(" and {} more", ids.size() - kShown);
  return out;
}
}  // namespace

MarkerStart marker_on_start(const fs::path& marker, pid_t self, const AliveFn& alive) {
  MarkerStart out;
  bool existed = false;
  int fd = open_marker(marker, true, &existed);
  if (fd < 0) return out;
  auto text = read_fd(fd, kMarkerCap);
  if (!text) {
    ZLOG_WARN(kLog, "{} is larger than {} bytes or unreadable; counted as one unclean end", marker.string(),
              kMarkerCap);
    out.ended.push_back(0);
    text = "";
  }
  std::vector<pid_t> keep;
  auto pids = marker_pids(*text);
  for (pid_t p : pids) {
    if (p != self && alive(p)) {
      if (std::find(keep.begin(), keep.end(), p) == keep.end()) keep.push_back(p);
    } else {
      out.ended.push_back(p);
    }
  }
  if (existed && pids.empty() && out.ended.empty()) out.ended.push_back(0);
  out.unclean = !out.ended.empty();
  keep.push_back(self);
  write_fd(fd, join_pids(keep));
  ::close(fd);
  return out;
}

void marker_on_clean_end(const fs::path& marker, pid_t self) {
  int fd = open_marker(marker, false, nullptr);
  if (fd < 0) return;
  std::vector<pid_t> keep;
  for (pid_t p : marker_pids(read_fd(fd, kMarkerCap).value_or("")))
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
    ZLOG_WARN(kLog, "previous session did not shut down cleanly (process {})", short_id_list(r.ended));
  }
}

void mark_clean_shutdown() {
  marker_on_clean_end(marker_path(), ::getpid());
  ZLOG_INFO("zorq::app", "clean shutdown");
}

// ---- crash records ----

std::vector<json> crash_reports_in(const fs::path& folder) {
  std::vector<json> recs;
  // Not followed when it is a link; each entry read only when it is a
  // regular file of a record's size (a link to an endless device is not).
  int dir = core::util::open_own_dir(folder);
  if (dir < 0) return recs;
  DIR* d = ::fdopendir(dir);
  if (!d) {
    ::close(dir);
    return recs;
  }
  while (struct dirent* de = ::readdir(d)) {
    std::string_view name = de->d_name;
    if (name == "." || name == "..") continue;
    auto r = core::util::read_own_file(de->d_name, kRecordCap, ::dirfd(d));
    if (r.state != core::util::OwnRead::State::Text) continue;
    json v = core::json_io::parse_or_null(r.text);
    // A crash message can quote anything the program held; it leaves its
    // file (bug report, first-run and diagnostics replies) only redacted.
    if (!v.is_null()) recs.push_back(core::util::redact_value(v));
  }
  ::closedir(d);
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
