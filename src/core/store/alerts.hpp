/*
 * Holds the alert settings and one notification as plain structs that the codec fills and writes
 * through the table each one's schema() returns. A new member is neither read nor saved until it
 * has a row in that table.
 */
#pragma once
// The alert rules (alert-rules.json) and one stored notification (an element
// of notifications.json).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/store/record.hpp"

namespace core::store {

// The zeros are blanks for the reader, not usable thresholds; defaults() gives those. An empty
// optional is written as null.
struct Rules {
  double cpu_high_pct = 0;
  uint64_t cpu_sustain_secs = 0;
  double mem_high_pct = 0;
  double disk_free_pct = 0;
  double temp_high_c = 0;
  double battery_low_pct = 0;
  double battery_health_pct = 0;
  uint64_t cooldown_minutes = 0;
  std::optional<std::string> quiet_start;
  std::optional<std::string> quiet_end;
  bool desktop = false;
  std::optional<std::string> email_to;
  uint64_t escalate_after_hours = 0;
  std::optional<double> data_daily_gb;
  std::optional<std::string> webhook_url;
  std::optional<std::string> webhook_min;
  std::map<std::string, bool> categories;

  static constexpr bool holds_secrets = true;  // the webhook address
  static Rules defaults();
  ZORQ_RECORD_CODEC(Rules);
};

struct Note {
  std::string id;
  std::string ts;
  std::string category;
  std::string severity;
  std::string title;
  std::string body;
  std::string module;
  bool read = false;
  bool acknowledged = false;
  bool escalated = false;
  uint32_t count = 0;
  ZORQ_RECORD_CODEC(Note);
};

}  // namespace core::store
