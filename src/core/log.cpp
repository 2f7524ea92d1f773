#include "core/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "core/log_sink.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/enum_names.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"

namespace core::log {
namespace fs = std::filesystem;

// ---- filter ----

namespace {
constexpr auto kLevels = util::enum_names<Level>("trace", "debug", "info", "warn", "error", "off");
}  // namespace

std::optional<Level> parse_level(std::string_view t) {
  std::string s;
  for (char c : t) s.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  return kLevels.from_name(s);
}

namespace {
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Module paths: words joined by "::".
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  size_t i = 0;
  while (i < t.size()) {
    size_t start = i;
    while (i < t.size() && ident_char(t[i])) ++i;
    if (i == start) return false;
    if (i == t.size()) return true;
    if (t.substr(i, 2) != "::") return false;
    i += 2;
    if (i == t.size()) return false;
  }
  return true;
}

// "zorq::app" covers "zorq::app" and "zorq::app::x", not "zorq::apple".
bool covers(std::string_view prefix, std::string_view target) {
  if (target.size() < prefix.size() || target.compare(0, prefix.size(), prefix) != 0) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}
}  // namespace

Level Filter::level_for(std::string_view target) const {
  size_t best = 0;
  std::optional<Level> found;
  for (const auto& [t, l] : targets)
    if (covers(t, target) && (!found || t.size() >= best)) {
      best = t.size();
      found = l;
    }
  if (found) return *found;
  return base.value_or(Level::off);
}

bool Filter::allows(std::string_view target, Level level) const {
  return level != Level::off && static_cast<int>(level) >= static_cast<int>(level_for(target));
}

Level Filter::most_verbose() const {
  Level m = base.value_or(Level::off);
  for (const auto& [t, l] : targets)
    if (static_cast<int>(l) < static_cast<int>(m)) m = l;
  return m;
}

std::optional<Filter> parse_filter(std::string_view text) {
  Filter f;
  bool any = false;
  while (true) {
    size_t comma = text.find(',');
    std::string_view d = util::trim_view(text.substr(0, comma));
    if (!d.empty()) {
      size_t eq = d.find('=');
      if (eq == std::string_view::npos) {
        auto l = parse_level(d);
        if (!l) return std::nullopt;
        f.base = *l;
      } else {
        std::string_view target = util::trim_view(d.substr(0, eq));
        auto l = parse_level(util::trim_view(d.substr(eq + 1)));
        if (!l || !valid_target(target)) return std::nullopt;
        f.targets.emplace_back(std::string(target), *l);
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  return f;
}

Filter filter_from_env() {
  if (const char* v = std::getenv("ZORQ_LOG"))
    if (auto f = parse_filter(v)) return *f;
  Filter f;
  f.base = Level::info;
  return f;
}

// ---- sink ----

std::string DayFileSink::utc_date(spdlog::log_clock::time_point t) {
  std::time_t secs = spdlog::log_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string DayFileSink::format_line(const spdlog::details::log_msg& msg) {
  using namespace std::chrono;
  auto since = msg.time.time_since_epoch();
  std::time_t secs = static_cast<std::time_t>(duration_cast<seconds>(since).count());
  auto micros = duration_cast<microseconds>(since).count() % 1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  // By spdlog's level, trace to critical; critical is written as ERROR.
  static constexpr auto kLineLevels =
      util::enum_names<spdlog::level::level_enum>("TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ERROR");
  std::string_view lvl =
      static_cast<size_t>(msg.level) < kLineLevels.size() ? kLineLevels.name(msg.level) : "INFO";
  std::string_view name(msg.logger_name.data(), msg.logger_name.size());
  std::string_view payload(msg.payload.data(), msg.payload.size());
  std::string line = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {:>5} ", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros, lvl);
  if (name != kFacadeLogger) {
    line += name.empty() ? std::string_view("zorq") : name;
    line += ": ";
  }
  line += payload;
  // One event, one line: embedded line breaks would forge extra entries.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  return line;
}

DayFileSink::DayFileSink(fs::path folder, std::string mode) : folder_(std::move(folder)), mode_(std::move(mode)) {
  std::string date = utc_date(spdlog::log_clock::now());
  std::string why;
  if (!open_for(date, &why))
    throw spdlog::spdlog_ex("cannot open log file " + (folder_ / (mode_ + ".log." + date)).string() + ": " + why);
}

DayFileSink::~DayFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

bool DayFileSink::open_for(const std::string& date, std::string* why) {
  // The folder is not followed when it is a link, and the file is taken only
  // when it is a regular one: a FIFO there must not hang the writer.
  std::string reason;
  int dir = core::util::open_own_dir(folder_, &reason);
  if (dir < 0) {
    if (why) *why = "the folder " + folder_.string() + " is " + reason;
    return false;
  }
  auto f = core::util::open_own_file(mode_ + ".log." + date, O_WRONLY | O_CREAT | O_APPEND, 0644, dir);
  ::close(dir);
  if (f.fd < 0) {
    if (why) *why = f.why;
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = f.fd;
  date_ = date;
  return true;
}

void DayFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  std::string date = utc_date(msg.time);
  // A file that cannot be opened on a new day keeps the lines in the old one.
  if (date != date_) open_for(date);
  if (fd_ < 0) return;
  core::util::write_all(fd_, format_line(msg));
}

// ---- set-up ----

namespace {
spdlog::level::level_enum to_spd(Level l) {
  switch (l) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::off: return spdlog::level::off;
  }
  return spdlog::level::off;
}

std::shared_ptr<spdlog::logger> null_logger() {
  static auto l = std::make_shared<spdlog::logger>("zorq", std::make_shared<spdlog::sinks::null_sink_mt>());
  l->set_level(spdlog::level::off);
  return l;
}

// Filters and loggers are never freed while the process lives: a thread may
// still be inside a call when a guard is dropped.
std::atomic<const Filter*> g_filter{nullptr};
std::vector<std::unique_ptr<const Filter>> g_filters;  // every one installed, kept reachable
std::atomic<spdlog::logger*> g_facade{nullptr};
std::mutex g_setup_mutex;
std::vector<std::shared_ptr<spdlog::logger>> g_kept;
std::shared_ptr<spdlog::details::thread_pool> g_pool;
bool g_installed = false;

void release() {
  std::shared_ptr<spdlog::details::thread_pool> pool;
  {
    std::lock_guard lk(g_setup_mutex);
    if (!g_installed) return;
    g_threshold.store(static_cast<int>(Level::off));
    g_facade.store(nullptr);
    spdlog::set_default_logger(null_logger());
    pool = std::move(g_pool);
    g_installed = false;
  }
  // Destroying the pool writes every queued line, then joins its thread.
  pool.reset();
}
}  // namespace

LogGuard& LogGuard::operator=(LogGuard&& o) noexcept {
  if (this != &o) {
    if (active_) release();
    active_ = std::exchange(o.active_, false);
  }
  return *this;
}

LogGuard::~LogGuard() {
  if (active_) release();
}

void flush_queued(std::chrono::milliseconds budget) {
  std::shared_ptr<spdlog::details::thread_pool> pool;
  spdlog::logger* facade = nullptr;
  {
    // A crash inside the set-up must not wait for itself.
    std::unique_lock lk(g_setup_mutex, std::try_to_lock);
    if (!lk.owns_lock() || !g_installed) return;
    pool = g_pool;
    facade = g_facade.load(std::memory_order_acquire);
  }
  if (!pool || !facade) return;
  // One writer thread takes the queue in order: once a flush request posted
  // now has left the queue, every line queued before it has been written.
  facade->flush();
  auto end = std::chrono::steady_clock::now() + budget;
  while (pool->queue_size() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void silence_default_logger() { spdlog::set_default_logger(null_logger()); }

bool init_logging_at(const fs::path& folder, std::string_view mode, const Filter& filter, LogGuard& guard,
                     std::string* error) {
  std::lock_guard lk(g_setup_mutex);
  if (g_installed) return true;
  std::shared_ptr<DayFileSink> sink;
  try {
    sink = std::make_shared<DayFileSink>(folder, std::string(mode));
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  // Every slot of the queue is allocated up front at about 400 bytes: 1024
  // slots keep it near 0.4 MiB (8192 held 3.3 MiB in every process), still
  // far above a start-up's burst; a longer burst drops its oldest lines.
  auto pool = std::make_shared<spdlog::details::thread_pool>(1024, 1);
  auto quiet = [](const std::string&) {};
  auto facade = std::make_shared<spdlog::async_logger>(kFacadeLogger, sink, pool,
                                                       spdlog::async_overflow_policy::overrun_oldest);
  facade->set_level(spdlog::level::trace);
  facade->set_error_handler(quiet);
  auto dflt = std::make_shared<spdlog::async_logger>("zorq", sink, pool,
                                                     spdlog::async_overflow_policy::overrun_oldest);
  dflt->set_level(to_spd(filter.level_for("zorq")));
  dflt->set_error_handler(quiet);
  g_kept.push_back(facade);
  g_kept.push_back(dflt);
  g_pool = pool;
  g_filters.push_back(std::make_unique<const Filter>(filter));
  g_filter.store(g_filters.back().get(), std::memory_order_release);
  g_facade.store(facade.get(), std::memory_order_release);
  spdlog::set_default_logger(dflt);
  g_threshold.store(static_cast<int>(filter.most_verbose()), std::memory_order_release);
  g_installed = true;
  guard = LogGuard(true);
  return true;
}

LogGuard init_logging(std::string_view mode) {
  {
    std::lock_guard lk(g_setup_mutex);
    if (g_installed) return LogGuard();
  }
  fs::path folder = core::util::data_subdir("logs");
  LogGuard guard;
  std::string why;
  if (!init_logging_at(folder, mode, filter_from_env(), guard, &why)) {
    std::string msg = fmt::format("zerlap-orvan: logging could not be set up: {}\n", why);
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    std::exit(1);
  }
  return guard;
}

bool enabled_slow(std::string_view target, Level level) {
  const Filter* f = g_filter.load(std::memory_order_acquire);
  return f && f->allows(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
  spdlog::logger* l = g_facade.load(std::memory_order_acquire);
  if (!l) return;
  // Messages carry outside text (tool output, paths, errors of other
  // programs): secrets are masked before a line is queued.
  l->log(to_spd(level), "{}: {}", target, core::util::redact(message));
}

}  // namespace core::log
