#pragma once
// Daily traffic estimated from the sampler's per-minute average rates, plus
// the per-interface figures of the current sample. The totals cover only the
// minutes in which a sampler ran.
#include <cstdint>
#include <string>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace core::store {
class JsonlStore;
}  // namespace core::store

namespace network {

// The local date of a time in ms since 1970, "%Y-%m-%d"; the empty text for
// a time outside the calendar's range.
std::string local_day(int64_t ts_ms);

// {"daily","since_boot","note"} from the newest 50,000 lines of `minute_log`.
core::json usage_from(const core::store::JsonlStore& minute_log, const core::json& since_boot);

// "network.usage", also read by the alert checks and reports. Never fails.
core::json usage_history(const core::Host& host);

}  // namespace network
