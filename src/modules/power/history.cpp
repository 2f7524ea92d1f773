/*
 * Turns battery readings into log lines and sums that log up again. A sampling asks the preference
 * first, then reads the battery envelope, takes its first battery and appends a reduced record.
 * The query reads the newest lines back, puts them in time order and compares the two ends. The
 * halves meet only in the "battery" store, and the core functions take their sources and log as
 * arguments.
 */
#include "modules/power/history.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/store/prefs.hpp"
#include "modules/power/battery.hpp"

namespace power {
using core::json;

namespace {
constexpr size_t kPoints = 10'000;

// Returns a reference, so a miss needs an object that outlives the call, the static null. A
// non-object gives that null too, so lookups can be nested with no check between them.
const json& member(const json& obj, const char* key) {
  static const json null_value;
  if (!obj.is_object()) return null_value;
  auto it = obj.find(key);
  return it == obj.end() ? null_value : *it;
}
}  // namespace

core::store::JsonlStore battery_log() { return *core::store::open_store("battery"); }

json battery_sample(const json& record, int64_t ts_ms) {
  return json{{"ts", ts_ms},
              {"percent", member(record, "percent")},
              {"power_w", member(record, "power_w")},
              {"status", member(record, "status")},
              {"health_pct", member(record, "health_pct")},
              {"full_wh", member(record, "energy_full_wh")},
              {"cycles", member(record, "cycle_count")}};
}

SamplerSources live_sources(const core::Host& host) {
  // The lambdas hold their own copy of host, so the sources stay usable after the caller's
  // reference is gone.
  return {[] { return core::store::load_prefs().record_history; }, [host] { return battery(host).value; },
          [host] { return host.wall_ms(); }};
}

bool record_sample(const SamplerSources& s, const core::store::JsonlStore& log) {
  if (!s.record_history()) return false;
  json envelope = s.battery();
  const json& list = member(member(envelope, "data"), "batteries");
  // An envelope without "data" arrives here as null, which is no array, so a failed reading writes
  // no line.
  if (!list.is_array() || list.empty() || !list.front().is_object()) return false;
  // A failed append is dropped; the next pass takes a new sample.
  return log.append(battery_sample(list.front(), s.now_ms())).ok();
}

void record_sample(const core::Host& host) { record_sample(live_sources(host), battery_log()); }

json history_of(const core::store::JsonlStore& log) {
  std::vector<json> recent = log.read_recent(kPoints);
  std::reverse(recent.begin(), recent.end());
  auto has_capacity = [](const json& p) { return !member(p, "full_wh").is_null(); };
  auto first = std::find_if(recent.begin(), recent.end(), has_capacity);
  // The backward search finds the newest match under the same test, so it succeeds whenever the
  // forward one does and checking `first` is enough. With a single match both ends are the same
  // sample.
  auto last = std::find_if(recent.rbegin(), recent.rend(), has_capacity);
  json degradation = nullptr;
  if (first != recent.end())
    degradation = json{{"from", member(*first, "ts")},
                       {"to", member(*last, "ts")},
                       {"full_wh_from", member(*first, "full_wh")},
                       {"full_wh_to", member(*last, "full_wh")},
                       {"health_from", member(*first, "health_pct")},
                       {"health_to", member(*last, "health_pct")}};
  // Moves the samples out, so the comparison above has to be built before this.
  return json{{"points", json(std::move(recent))}, {"degradation", std::move(degradation)}};
}

json history() { return history_of(battery_log()); }

}  // namespace power
