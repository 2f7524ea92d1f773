#pragma once
// The history of how full each filesystem is: one sample an hour from the
// recorder, and the query "storage.history" with a linear trend per mount.
#include <cstdint>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"

namespace storage {

// storage/usage.jsonl of the data folder.
core::store::JsonlStore usage_log();

// {"mount", "total", "used"} of one usage row, each copied (null when missing).
core::json usage_sample_entry(const core::json& row);

// The sample line {"mounts", "ts"} of usage rows (a non-list counts as none).
core::json usage_sample(const core::json& rows, int64_t ts_ms);

// Appends one sample of storage.usage to `log` unless the preferences turn
// history recording off. Never fails: errors are dropped.
void record_usage_sample_into(const core::Host& host, const core::store::JsonlStore& log);
void record_usage_sample(const core::Host& host);

// {"note", "points", "trend"} from the samples, oldest first.
core::json history_of(core::json points);
core::json history_from(const core::store::JsonlStore& log);
// "storage.history".
core::json history();

}  // namespace storage
