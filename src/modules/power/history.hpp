#pragma once
// The battery's long-term record: the sampler the recorder calls every
// tenth scheduler pass, the store it writes ("battery" in the data folder's
// metrics) and the query "power.history".
#include <cstdint>
#include <functional>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace core::store {
class JsonlStore;
}  // namespace core::store

namespace power {

core::store::JsonlStore battery_log();

// One line of the log from a battery record: {"cycles", "full_wh",
// "health_pct", "percent", "power_w", "status", "ts"}; a key the record
// lacks is null.
core::json battery_sample(const core::json& record, int64_t ts_ms);

// What one sampling reads; tests hand in their own.
struct SamplerSources {
  std::function<bool()> record_history;  // the preference, read on every call
  std::function<core::json()> battery;   // the envelope of power.battery
  std::function<int64_t()> now_ms;
};
SamplerSources live_sources(const core::Host& host);

// Appends a sample of the first battery; nothing when recording is off
// (then the battery is not even read), when there is no battery or when the
// append fails. True when a line was written.
bool record_sample(const SamplerSources& sources, const core::store::JsonlStore& log);
void record_sample(const core::Host& host);

// {"points": the newest 10,000 samples oldest first, "degradation": the
// oldest and newest samples with a capacity compared, or null}.
core::json history_of(const core::store::JsonlStore& log);
core::json history();

}  // namespace power
