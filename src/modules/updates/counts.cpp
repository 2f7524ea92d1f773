#include "modules/updates/counts.hpp"

#include <ctime>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/util/http.hpp"
#include "core/util/time.hpp"
#include "modules/software/snaps.hpp"

namespace updates {

core::json counts_from(const std::vector<UpgradablePackage>& records, const core::json& snapd_refresh,
                       std::optional<uint64_t> lists_at, uint64_t now_secs) {
  size_t security = 0;
  for (const auto& r : records) security += r.security ? 1 : 0;
  size_t snap = 0;
  if (snapd_refresh.is_object()) {
    auto it = snapd_refresh.find("result");
    if (it != snapd_refresh.end() && it->is_array()) snap = it->size();
  }
  core::json age = nullptr;
  if (lists_at && *lists_at <= now_secs) age = (now_secs - *lists_at) / 3600;
  return {{"apt", records.size()},
          {"checked", core::util::now_iso()},
          {"lists_age_hours", age},
          {"security", security},
          {"snap", snap}};
}

core::json CountCache::get() {
  {
    std::lock_guard g(lock_);
    if (value_ && clock_() - at_ < kCountsMaxAgeMs) return *value_;
  }
  auto value = std::make_shared<const core::json>(compute_());
  std::lock_guard g(lock_);
  at_ = clock_();
  value_ = value;
  return *value;
}

bool CountCache::filled() {
  std::lock_guard g(lock_);
  return value_ != nullptr;
}

void CountCache::clear() {
  std::lock_guard g(lock_);
  value_.reset();
}

core::json compute_counts() {
  auto records = upgradable_packages();
  auto refresh = core::util::unix_get_json(software::kSnapdSocket, "/v2/find?select=refresh");
  return counts_from(records, refresh ? refresh.value() : core::json(nullptr), lists_refreshed_at(),
                     static_cast<uint64_t>(std::time(nullptr)));
}

CountCache& process_count_cache() {
  static CountCache cache(core::util::now_ms_steady, compute_counts);
  return cache;
}

core::json cached_counts() { return process_count_cache().get(); }

void clear_cached_counts() { process_count_cache().clear(); }

}  // namespace updates
