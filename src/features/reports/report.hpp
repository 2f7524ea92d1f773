#pragma once
// Report generation: the kind table (each kind's sections, each a function
// giving its data or null), the report frame and the period arithmetic.
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace reports {

// The host's wall clock in whole seconds (rounded down).
std::time_t now_secs(const core::Host& host);

struct Period {
  std::string range;
  int64_t length_ms = 0;
};
// "24h" one day, "30d" 30 days, "90d" 90 days, anything else 7 days; the
// range is args["range"] when that is text, else `fallback`.
Period period(const core::json& args, std::string_view fallback);
Period period_of(std::string_view range);
// The metrics history range that covers the period: the range itself when
// the history knows it, else the period's ("24h", "7d", or "30d" for longer).
std::string metrics_range(const Period& p);
// Whether a row's "ts" lies in the period ending at `now_ms`; an unusable
// "ts" (missing, floating point, unreadable text) counts as inside.
bool in_period(const core::json& ts, int64_t length_ms, int64_t now_ms);
core::json series_stats(const core::json& points, std::string_view field);
core::json perf_summary_of(const core::json& points);
core::json perf_summary(const core::Host& host, std::string_view metrics_range);
core::json temperature_point(const core::json& point);

// Replies one section of a report reads anyway and hands to the others,
// which would otherwise read them again beside it.
class Handoff {
 public:
  void give(std::string_view key, core::json reply);
  // Wakes the takers of every key not given: the giver is done.
  void close();
  // The reply given under `key`, waiting for it; nothing once the giver is
  // done without it.
  std::optional<core::json> take(std::string_view key);

 private:
  std::mutex mutex_;
  std::condition_variable given_cv_;
  std::map<std::string, core::json, std::less<>> given_;
  bool closed_ = false;
};

// What a section builder sees.
struct Context {
  const core::Host& host;  // its clock and host name; the sections read their modules
  const core::json& args;
  Period period;
  std::vector<std::string>& unavailable;
  Handoff* handoff = nullptr;
};
using SectionFn = core::json (*)(Context&);
struct Section {
  std::string_view key;  // empty: the builder's value is the whole sections value
  SectionFn build;
};
struct Kind {
  std::string_view kind;
  std::string_view name;
  std::span<const Section> sections;
  // Period kinds: the default range, and whether "range" is ignored.
  std::string_view range{};
  bool fixed_range = false;
  // Always listed under "unavailable".
  std::string_view note{};
};
// The 24 kinds in catalogue order; "custom" last, with no sections of its own.
std::span<const Kind> kinds();
const Kind* find_kind(std::string_view kind);

// [{"kind", "name"}] in table order.
core::json catalog();
// The envelope of "reports.generate" around the report
// {kind, title, generated, host, sections, unavailable}.
// "generated" is the host's clock, "host" its /proc/sys/kernel/hostname.
core::AppResult<core::json> generate(const core::Host& host, std::string_view kind, const core::json& args);

}  // namespace reports
