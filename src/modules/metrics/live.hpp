#pragma once
// The process's sampling entry points and the queries answered from its
// metrics state: "metrics.current", "storage.io" and "metrics.history".
#include <cstdint>
#include <string_view>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/metrics/state.hpp"

namespace core::store {
class JsonlStore;
}  // namespace core::store

namespace metrics {

// One sample of this machine under the process's state. A minute record is
// stored only by the recorder (the holder of agent.lock) and only while
// `record_history` is on; any other process drops it.
Sample sample(const core::Host& host);
// The last sample, or a fresh one when the process has none yet.
Sample current_sample(const core::Host& host);

// "metrics.current".
core::json current(const core::Host& host);
// "storage.io": the disks of the last sample; never samples.
core::json disk_io();

// The minute history store ("minute" in the data folder's "metrics").
core::store::JsonlStore minute_log();
// What `sample` does with a minute record.
void store_minute(const Aggregate& record);

// How far back a range reaches, and whether it is answered from memory.
struct Range {
  int64_t span_ms;
  bool live;
};
Range range_of(std::string_view range);

inline constexpr size_t kHistoryLines = 50'000;
inline constexpr size_t kMaxMinutePoints = 1'439;

// "metrics.history" at the instant `now_ms`, from the given state and store.
core::json history_at(std::string_view range, int64_t now_ms, Monitor& state,
                      const core::store::JsonlStore& store);
// At the host's time.
core::json history(const core::Host& host, std::string_view range);

}  // namespace metrics
