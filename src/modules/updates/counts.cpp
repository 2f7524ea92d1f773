#include "modules/updates/counts.hpp"

#include <ctime>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/util/http.hpp"
#include "core/util/time.hpp"
#include "modules/software/snaps.hpp"

namespace updates {
namespace {

struct Slot {
  std::mutex lock;
  std::optional<std::pair<int64_t, core::json>> value;
};
Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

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

core::json cached_counts() {
  Slot& s = slot();
  {
    std::lock_guard g(s.lock);
    if (s.value && core::util::now_ms_steady() - s.value->first < kCountsMaxAgeMs) return s.value->second;
  }
  auto records = upgradable_packages();
  auto refresh = core::util::unix_get_json(software::kSnapdSocket, "/v2/find?select=refresh");
  core::json value = counts_from(records, refresh ? refresh.value() : core::json(nullptr), lists_refreshed_at(),
                                 static_cast<uint64_t>(std::time(nullptr)));
  std::lock_guard g(s.lock);
  s.value.emplace(core::util::now_ms_steady(), value);
  return value;
}

void clear_cached_counts() {
  std::lock_guard g(slot().lock);
  slot().value.reset();
}

}  // namespace updates
