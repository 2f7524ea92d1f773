#pragma once
// The pending-update counts {"apt", "checked", "lists_age_hours", "security",
// "snap"}, kept for ten minutes in one process-wide slot.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json_fwd.hpp"
#include "modules/updates/upgradable.hpp"

namespace updates {

inline constexpr int64_t kCountsMaxAgeMs = 600'000;

// The counts over given readings: snapd's refresh reply (anything but an
// object with a "result" array counts 0), when the lists were refreshed and
// the clock, both in seconds since the epoch.
core::json counts_from(const std::vector<UpgradablePackage>& records, const core::json& snapd_refresh,
                       std::optional<uint64_t> lists_at, uint64_t now_secs);

// Served from the slot while it is younger than ten minutes on the monotonic
// clock, so a wall clock set back cannot keep old counts alive.
core::json cached_counts();
void clear_cached_counts();

}  // namespace updates
