#pragma once
// The user's preferences (settings.json) and their nested thresholds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_box.hpp"
#include "core/store/record.hpp"

namespace core::store {

struct Thresholds {
  double disk_free_pct = 10.0;
  ZORQ_RECORD_CODEC(Thresholds);
};

struct Prefs {
  std::string theme = "system";
  std::string language = "en";
  uint64_t monitor_interval_secs = 2;
  uint64_t refresh_secs = 15;
  uint32_t log_retention_days = 30;
  uint32_t metrics_retention_days = 30;
  JsonBox dashboard;
  Thresholds thresholds;
  bool local_only = false;
  bool record_history = true;
  bool reduce_motion = false;
  double font_scale = 1.0;
  bool high_contrast = false;
  bool start_agent_at_login = false;
  bool first_run_done = false;
  bool confirm_low_risk = true;
  bool show_commands = true;
  bool api_enabled = false;
  uint16_t api_port = 47821;

  // `default` in the record's vocabulary; a keyword here. Adds the default
  // dashboard to the member defaults.
  static Prefs defaults();
  // One widget entry of the dashboard layout: {id, order, size, visible}.
  static json dashboard_entry(std::string_view name, size_t order);
  ZORQ_RECORD_CODEC(Prefs);
};

// <config>/settings.json.
std::filesystem::path settings_path();
// The cached preferences, read from settings.json on first use; never fails
// and never creates the file.
Prefs load_prefs();
// Empties the cache so the next load_prefs reads settings.json again.
void drop_cached_prefs();
// Puts a record just saved in the cache.
void cache_prefs(const Prefs& p);

}  // namespace core::store
