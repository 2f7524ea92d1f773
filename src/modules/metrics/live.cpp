/*
 * Answers the metrics queries from the monitor's state in memory and from the minute log on disk.
 * Sampling hands store_minute to the monitor, which is how minute records reach the log;
 * history_at reads them back for the longer ranges, while the live ones are answered without
 * reading it. history_at takes its time, state and store as arguments, and history fills in those
 * of the host and the process.
 */
#include "modules/metrics/live.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/store.hpp"
#include "core/store/prefs.hpp"
#include "core/util/folders.hpp"
#include "core/util/time.hpp"
#include "modules/metrics/minute_reader.hpp"

namespace metrics {
using core::json;

namespace {
constexpr std::string_view kLog = "zorq::metrics";
constexpr std::string_view kNoHistory =
    "No history recorded yet for this range. History is collected while Zerlap Orvan or its background agent is "
    "running.";
}  // namespace

Sample sample(const core::Host& host) { return monitor(host).sample(host, store_minute); }

Sample current_sample(const core::Host& host) {
  if (auto last = monitor(host).last()) return std::move(*last);
  return sample(host);
}

json current(const core::Host& host) { return to_json(current_sample(host)); }

json disk_io() { return disks_json(monitor().last_disks()); }

core::store::JsonlStore minute_log() {
  if (auto store = core::store::open_store("minute")) return std::move(*store);
  // The table of stores always names it; this keeps the function total.
  return core::store::JsonlStore::make(core::util::data_subdir("metrics"), "minute", 2'000'000, 6);
}

// The recorder test comes first, so other processes do not load the preferences. A failed append
// is logged and that minute is dropped, with no error passed to the caller.
void store_minute(const Aggregate& record) {
  // One process per machine writes histories; the other's minutes would be
  // written twice and count twice in the daily traffic read from them.
  if (!core::process::is_recorder() || !core::store::load_prefs().record_history) return;
  if (auto r = minute_log().append(to_json(record)); !r)
    ZLOG_DEBUG(kLog, "minute record not stored: {}", r.error().message);
}

Range range_of(std::string_view range) {
  static constexpr std::array<std::pair<std::string_view, Range>, 7> kRanges = {{
      {"5m", {300'000, true}},
      {"15m", {900'000, true}},
      {"1h", {3'600'000, true}},
      {"6h", {21'600'000, false}},
      {"24h", {86'400'000, false}},
      {"7d", {604'800'000, false}},
      {"30d", {2'592'000'000, false}},
  }};
  for (const auto& [name, r] : kRanges)
    if (name == range) return r;
  // An unknown name is answered as "1h" is.
  return {3'600'000, true};
}

json history_at(std::string_view range, int64_t now_ms, Monitor& state, const core::store::JsonlStore& store) {
  const Range r = range_of(range);
  const int64_t since = now_ms - r.span_ms;
  if (r.live) {
    json points = json::array();
    for (const Point& p : state.live_since(since)) points.push_back(to_json(p));
    return json{{"resolution", "live"}, {"points", std::move(points)}};
  }
  // The texts are capped at the same count the next branch tests, so whenever that branch uses
  // them there is one for each line.
  MinuteRead read = read_minute_lines(store, kHistoryLines, since, kMaxMinutePoints);
  const size_t n = read.lines.size();
  json points = json::array();
  std::string resolution = "1 min";
  if (n <= kMaxMinutePoints) {
    // As stored, oldest first.
    for (auto it = read.texts.rbegin(); it != read.texts.rend(); ++it)
      points.push_back(core::json_io::parse_or_null(*it));
  } else {
    // At least 1440 lines get here, so b is at least 2: 1440 lines give 720 points of 2 lines,
    // 10080 give 720 of 14. A remainder makes a shorter last bucket. Buckets count lines, not
    // clock time, so a gap in the log widens the span of one.
    const size_t b = std::max<size_t>(n / 720, 1);
    resolution = fmt::format("{} min", b);
    std::vector<Row> bucket;
    bucket.reserve(b);
    // Oldest first: the lines came newest first.
    for (size_t i = 0; i < n; i += b) {
      bucket.clear();
      // Index n - 1 is the oldest line, so k = 0 starts there and each bucket runs forward in
      // time.
      for (size_t k = i; k < std::min(n, i + b); ++k) bucket.push_back(row_of(read.lines[n - 1 - k]));
      points.push_back(to_json(aggregate_points(bucket)));
    }
  }
  // Taken before `points` is moved into the result, since the moved-from array no longer tells. A
  // single point is enough to make it true.
  const bool complete = !points.empty();
  return json{{"resolution", resolution},
              {"points", std::move(points)},
              {"complete", complete},
              {"note", complete ? std::string_view() : kNoHistory}};
}

json history(const core::Host& host, std::string_view range) {
  return history_at(range, host.wall_ms(), monitor(host), minute_log());
}

}  // namespace metrics
