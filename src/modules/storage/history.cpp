/*
 * Keeps a log of how full the mounted filesystems are and derives a growth rate per mount from it.
 * On the write side, record_usage_sample_into takes the current usage rows, usage_sample cuts them
 * down to mount, total and used, and the result is appended as one line. On the read side,
 * history_from loads the recent lines and history_of compares the first sample with the last. The
 * two sides meet in the log from usage_log and in the "mounts" and "ts" layout, so a change to
 * that layout has to be made on both.
 */
#include "modules/storage/history.hpp"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/store/prefs.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/time.hpp"
#include "modules/storage/usage.hpp"

namespace storage {
using core::json;

namespace {
// Upper bound on the samples read back: at one an hour, 5000 of them reach about 208 days into the
// past.
constexpr size_t kWindow = 5000;

using core::util::member_or_null;

// A missing or non-integer timestamp counts as 0. The unsigned case is tested first because
// is_number_integer is also true for unsigned values, and one above INT64_MAX would turn negative
// in the cast.
int64_t ts_of(const json& point) {
  json t = member_or_null(point, "ts");
  if (t.is_number_unsigned()) {
    auto u = t.get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(u);
  }
  if (t.is_number_integer()) return t.get<int64_t>();
  return 0;
}

double number_or_zero(const json& entry, const char* key) {
  json v = member_or_null(entry, key);
  return v.is_number() ? v.get<double>() : 0.0;
}

// The pointer refers into `point`, so it is valid only while that value lives unchanged.
const json* mounts_of(const json& point) {
  if (!point.is_object()) return nullptr;
  auto it = point.find("mounts");
  return it != point.end() && it->is_array() ? &*it : nullptr;
}
}  // namespace

core::store::JsonlStore usage_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("storage"), "usage", 1'000'000, 4);
}

json usage_sample_entry(const json& row) {
  return json{{"mount", member_or_null(row, "mount")},
              {"total", member_or_null(row, "total")},
              {"used", member_or_null(row, "used")}};
}

json usage_sample(const json& rows, int64_t ts_ms) {
  json mounts = json::array();
  if (rows.is_array())
    for (const json& r : rows) mounts.push_back(usage_sample_entry(r));
  return json{{"mounts", std::move(mounts)}, {"ts", ts_ms}};
}

void record_usage_sample_into(const core::Host& host, const core::store::JsonlStore& log) {
  try {
    if (!core::store::load_prefs().record_history) return;
    json rows = usage(host).value["data"];
    (void)log.append(usage_sample(rows, host.wall_ms()));
  } catch (const std::exception&) {
    // A missed sample is only a gap in the history.
  }
}

void record_usage_sample(const core::Host& host) { record_usage_sample_into(host, usage_log()); }

json history_of(json points) {
  json trend = json::array();
  if (!points.empty()) {
    const json& oldest = points.front();
    const json& newest = points.back();
    // Timestamps are in milliseconds and a day has 86,400,000 of them: samples 172,800,000 apart
    // give 2.0 days.
    const double days = static_cast<double>(ts_of(newest) - ts_of(oldest)) / 86'400'000.0;
    const json* now_mounts = mounts_of(newest);
    const json* then_mounts = mounts_of(oldest);
    if (now_mounts) {
      for (const json& e : *now_mounts) {
        if (!then_mounts) break;
        const json mount = member_or_null(e, "mount");
        auto o = std::ranges::find_if(*then_mounts, [&](const json& x) { return member_or_null(x, "mount") == mount; });
        // A mount that the oldest sample lacks has no starting figure, so it gets no trend row.
        if (o == then_mounts->end()) continue;
        const double used = number_or_zero(e, "used");
        const double change = used - number_or_zero(*o, "used");
        // Spans of half a day or less give a rate of 0, since a short burst would extrapolate
        // wildly. This also covers a single sample, where oldest and newest are the same and days
        // is 0.
        const double per_day = days > 0.5 ? change / days : 0.0;
        json until = nullptr;
        // Growth of 1 MB a day or less, and shrinking, leave this null. With 500 GB in total, 400
        // GB used and 2 GB a day, the result is 100 / 2 = 50 days.
        if (per_day > 1'000'000.0) until = (number_or_zero(e, "total") - used) / per_day;
        trend.push_back(json{{"change", change},
                             {"days_observed", days},
                             {"days_until_full", until},
                             {"mount", mount},
                             {"per_day", per_day}});
      }
    }
  }
  // The size is read here because the return below moves `points` away.
  const char* note = points.size() >= 2
                         ? "Projection is a linear extrapolation of observed growth, not a prediction."
                         : "Usage is recorded hourly while Zerlap Orvan or its agent runs; trends appear after a few "
                           "samples.";
  return json{{"note", note}, {"points", std::move(points)}, {"trend", std::move(trend)}};
}

json history_from(const core::store::JsonlStore& log) {
  auto recent = log.read_recent(kWindow);
  // The log hands back the newest line first, while history_of takes the front as the oldest
  // sample.
  std::reverse(recent.begin(), recent.end());
  json points = json::array();
  for (auto& p : recent) points.push_back(std::move(p));
  return history_of(std::move(points));
}

json history() { return history_from(usage_log()); }

}  // namespace storage
