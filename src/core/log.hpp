#pragma once
// Logging: one plain-text file per program mode and UTC day in the data
// folder's "logs", written by a background thread. Code logs through the
// small facade below with a target ("zorq::app"); a filtered-out call costs an
// atomic load and, at most, a walk over the few ZORQ_LOG directives.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace core::log {

enum class Level : int { trace = 0, debug, info, warn, error, off };

std::optional<Level> parse_level(std::string_view text);

// ZORQ_LOG: comma-separated directives, each a level or target=level. Targets
// match as "::"-separated prefixes; the longest matching one wins; a target no
// directive matches takes the bare level, or nothing at all when none is given.
struct Filter {
  std::optional<Level> base;
  std::vector<std::pair<std::string, Level>> targets;

  Level level_for(std::string_view target) const;
  bool allows(std::string_view target, Level level) const;
  // The most verbose level any target can reach.
  Level most_verbose() const;
};

// Nothing when any directive does not read.
std::optional<Filter> parse_filter(std::string_view text);
// ZORQ_LOG, or "info" when unset or invalid.
Filter filter_from_env();

// Keeps the writer alive; dropping it writes what is queued and detaches the
// file, so later calls are dropped silently.
class LogGuard {
 public:
  LogGuard() = default;
  LogGuard(LogGuard&& o) noexcept : active_(std::exchange(o.active_, false)) {}
  LogGuard& operator=(LogGuard&& o) noexcept;
  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;
  ~LogGuard();
  bool active() const { return active_; }

 private:
  friend bool init_logging_at(const std::filesystem::path&, std::string_view, const Filter&, LogGuard&,
                              std::string*);
  explicit LogGuard(bool active) : active_(active) {}
  bool active_ = false;
};

// Sets up the file "<mode>.log.<UTC date>" in the data folder's "logs" and
// makes it spdlog's default logger too. A second call while one is installed
// leaves the first in place and returns an inactive guard. When the file
// cannot be opened the process stops with a message on standard error.
LogGuard init_logging(std::string_view mode);
// Same, into a given folder and filter (tests). Returns false when the file
// cannot be opened.
bool init_logging_at(const std::filesystem::path& folder, std::string_view mode, const Filter& filter,
                     LogGuard& guard, std::string* error = nullptr);

// Waits, at most `budget`, until every line queued so far is in the file: for
// a process about to end abnormally, whose queue would otherwise be lost.
void flush_queued(std::chrono::milliseconds budget);

// Replaces spdlog's built-in stdout logger by one that discards everything.
// Called first thing in every mode, so nothing reaches standard output.
void silence_default_logger();

// The most verbose level currently let through anywhere; off when no log is set up.
inline std::atomic<int> g_threshold{static_cast<int>(Level::off)};

bool enabled_slow(std::string_view target, Level level);
inline bool enabled(std::string_view target, Level level) {
  if (static_cast<int>(level) < g_threshold.load(std::memory_order_relaxed)) return false;
  return enabled_slow(target, level);
}
void write(std::string_view target, Level level, std::string_view message);

template <class... A>
void log(std::string_view target, Level level, fmt::format_string<A...> f, A&&... a) {
  if (enabled(target, level)) write(target, level, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(target, Level::trace, f, std::forward<A>(a)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(target, Level::debug, f, std::forward<A>(a)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(target, Level::info, f, std::forward<A>(a)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(target, Level::warn, f, std::forward<A>(a)...);
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(target, Level::error, f, std::forward<A>(a)...);
}

}  // namespace core::log

// The arguments are not evaluated when the line is filtered out.
#define ZLOG_AT(target, level, ...)                                                        \
  do {                                                                                     \
    if (::core::log::enabled((target), (level)))                                           \
      ::core::log::write((target), (level), ::fmt::format(__VA_ARGS__));                   \
  } while (0)
#define ZLOG_TRACE(target, ...) ZLOG_AT(target, ::core::log::Level::trace, __VA_ARGS__)
#define ZLOG_DEBUG(target, ...) ZLOG_AT(target, ::core::log::Level::debug, __VA_ARGS__)
#define ZLOG_INFO(target, ...) ZLOG_AT(target, ::core::log::Level::info, __VA_ARGS__)
#define ZLOG_WARN(target, ...) ZLOG_AT(target, ::core::log::Level::warn, __VA_ARGS__)
#define ZLOG_ERROR(target, ...) ZLOG_AT(target, ::core::log::Level::error, __VA_ARGS__)
