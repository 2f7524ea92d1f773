#pragma once
// The pending-update counts {"apt", "checked", "lists_age_hours", "security",
// "snap"}, kept for ten minutes in one process-wide slot.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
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

// One slot of counts over a clock in milliseconds. The lock is held only to
// read or replace the slot, never while computing: two callers that find it
// stale both compute, and the last to finish is kept.
class CountCache {
 public:
  using Clock = std::function<int64_t()>;
  using Compute = std::function<core::json()>;
  CountCache(Clock clock, Compute compute) : clock_(std::move(clock)), compute_(std::move(compute)) {}
  core::json get();
  void clear();
  bool filled();

 private:
  Clock clock_;
  Compute compute_;
  std::mutex lock_;
  int64_t at_ = 0;
  std::shared_ptr<const core::json> value_;  // empty: nothing cached
};

// The counts of this machine now (no cache).
core::json compute_counts();

// Served from the process's slot while it is younger than ten minutes on the
// monotonic clock, so a wall clock set back cannot keep old counts alive.
core::json cached_counts();
void clear_cached_counts();
// The process's slot itself.
CountCache& process_count_cache();

}  // namespace updates
