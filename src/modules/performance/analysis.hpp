#pragma once
// Two read-only analyses of the machine's present state: saturated
// resources ("performance.bottlenecks") and CPU frequency limits and thermal
// throttling ("performance.throttling").
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace performance {

// The findings for one sample (a JSON object as "metrics.current" answers
// it); a single "ok" finding when nothing is saturated.
core::json bottleneck_findings(const core::json& sample);
core::json bottlenecks(const core::Host& host);

// The number after the leading "cpu"s of a row's name; 0 when there is none.
uint32_t cpu_index_key(std::string_view cpu);
// Per-CPU frequency rows, findings and the driver's mode under
// /sys/devices/system/cpu; "partial" or "unsupported" without
// thermal-throttle counters.
core::Envelope throttling(const core::Host& host);

}  // namespace performance
