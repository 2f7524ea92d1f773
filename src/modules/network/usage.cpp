/*
 * Estimates daily traffic by adding up the per-minute rates in the metrics log under each line's
 * local date. Lines are visited one at a time, with DayOf remembering the bounds of the current
 * day and an iterator remembering its sums, so a run of lines from one day needs neither a time
 * conversion nor a map lookup. usage_history adds the current interface figures as "since_boot",
 * which are passed on unchanged and not mixed into the daily sums.
 */
#include "modules/network/usage.hpp"

#include <cmath>
#include <ctime>
#include <map>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/json_members.hpp"
#include "modules/metrics/live.hpp"
#include "modules/metrics/minute_reader.hpp"

namespace network {
using core::json;
namespace {

constexpr size_t kLines = 50'000;
constexpr std::string_view kNote =
    "Daily totals are estimated from per-minute averages recorded while Zerlap Orvan or its agent runs; periods "
    "when it was not running are missing.";
// The calendar's range: years -262143 to 262142.
constexpr long kFirstYear = -262143, kLastYear = 262142;

// Rounds down where plain division rounds towards zero: -1 ms gives second -1, not 0, so times
// just before 1970 keep the right day.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool local_tm(int64_t ts_ms, std::tm& out) {
  const int64_t secs = floor_div(ts_ms, 1000);
  const auto t = static_cast<std::time_t>(secs);
  // The round trip catches a second that does not fit time_t, before localtime_r could convert a
  // wrong one.
  if (static_cast<int64_t>(t) != secs || !localtime_r(&t, &out)) return false;
  const long year = static_cast<long>(out.tm_year) + 1900;
  return year >= kFirstYear && year <= kLastYear;
}

std::string day_text(const std::tm& tm) {
  return fmt::format("{}-{:02}-{:02}", static_cast<long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The local day of consecutive times: minute lines come in time order, so
// the bounds of the last day answer nearly every line without a time-zone
// conversion.
class DayOf {
 public:
  // The returned reference is to text_, which the next call may overwrite. A time that cannot be
  // converted gives an empty text.
  const std::string& operator()(int64_t ts_ms) {
    const int64_t secs = floor_div(ts_ms, 1000);
    if (known_ && secs >= start_ && secs < end_) return text_;
    known_ = false;
    std::tm tm{};
    if (!local_tm(ts_ms, tm)) {
      text_.clear();
      return text_;
    }
    text_ = day_text(tm);
    std::tm a{}, b{};
    a.tm_year = b.tm_year = tm.tm_year;
    a.tm_mon = b.tm_mon = tm.tm_mon;
    a.tm_mday = tm.tm_mday;
    // mktime normalises the overflow, so January 32 becomes February 1.
    b.tm_mday = tm.tm_mday + 1;
    // Lets mktime work out daylight saving for each midnight, so a day of 23 or 25 hours gets its
    // true bounds.
    a.tm_isdst = b.tm_isdst = -1;
    const std::time_t start = std::mktime(&a), end = std::mktime(&b);
    // If mktime fails or the bounds do not hold this time, nothing is remembered: the text is
    // still right, and the next call converts afresh.
    if (start != -1 && end != -1 && secs >= start && secs < end) {
      start_ = start;
      end_ = end;
      known_ = true;
    }
    return text_;
  }

 private:
  bool known_ = false;
  int64_t start_ = 0, end_ = 0;
  std::string text_;
};

// JSON has no infinity or NaN, so such a sum is given as null.
json rounded(double sum) { return std::isfinite(sum) ? json(std::round(sum)) : json(); }

}  // namespace

std::string local_day(int64_t ts_ms) {
  std::tm tm{};
  return local_tm(ts_ms, tm) ? day_text(tm) : std::string();
}

json usage_from(const core::store::JsonlStore& minute_log, const json& since_boot) {
  std::map<std::string, std::pair<double, double>, std::less<>> days;
  DayOf day_of;
  std::map<std::string, std::pair<double, double>, std::less<>>::iterator last = days.end();
  metrics::visit_minute_lines(minute_log, kLines,
                              [&](metrics::LineKind kind, const metrics::MinuteLine& line, std::string_view) {
                                // Lines of another kind than point are taken at time 0 and so
                                // share the local day of that moment.
                                const std::string& day = day_of(kind == metrics::LineKind::point ? line.ts : 0);
                                // Map inserts leave iterators valid, so last can be kept between
                                // lines. try_emplace finds an existing day without resetting it,
                                // so a day that comes back after another goes on adding up.
                                if (last == days.end() || last->first != day)
                                  last = days.try_emplace(day, 0.0, 0.0).first;
                                // An average per second times 60 gives the minute's total: 1,000
                                // bytes/s adds 60,000. A figure that is absent adds nothing.
                                if (metrics::has(line.fig[metrics::kRx])) last->second.first += line.fig[metrics::kRx] * 60;
                                if (metrics::has(line.fig[metrics::kTx])) last->second.second += line.fig[metrics::kTx] * 60;
                              });
  json daily = json::array();
  // The map sorts by text, which for four-digit years is also date order.
  for (const auto& [day, sums] : days)
    daily.push_back({{"day", day}, {"rx", rounded(sums.first)}, {"tx", rounded(sums.second)}});
  return {{"daily", std::move(daily)}, {"since_boot", since_boot}, {"note", kNote}};
}

json usage_history(const core::Host& host) {
  json sample = metrics::current(host);
  return usage_from(metrics::minute_log(), core::util::member_or_null(sample, "ifaces"));
}

}  // namespace network
