/*
 * Describes the alert rules and the stored notification as field tables, and supplies the starting
 * values of the rules. Each table is built on first use and then handed out by reference. The
 * codec walks a table both to read and to write, so its order is the order of the written keys and
 * also the position of each value when a record arrives as an array. Moving a row therefore
 * changes how array records are read, while adding one without D makes older records fail to load.
 */
#include "core/store/alerts.hpp"

#include "core/store/codec.hpp"

namespace core::store {
using namespace codec;
// A field marked D may be absent: the value from the blank record then stays, where a required one
// would be an error.
constexpr auto D = Presence::Defaulted;

const Schema& Rules::schema() {
  static const Schema s{
      {
          number("cpu_high_pct", &Rules::cpu_high_pct),
          uint("cpu_sustain_secs", &Rules::cpu_sustain_secs),
          number("mem_high_pct", &Rules::mem_high_pct),
          number("disk_free_pct", &Rules::disk_free_pct),
          number("temp_high_c", &Rules::temp_high_c),
          number("battery_low_pct", &Rules::battery_low_pct),
          number("battery_health_pct", &Rules::battery_health_pct),
          uint("cooldown_minutes", &Rules::cooldown_minutes),
          opt_text("quiet_start", &Rules::quiet_start),
          opt_text("quiet_end", &Rules::quiet_end),
          boolean("desktop", &Rules::desktop),
          opt_text("email_to", &Rules::email_to),
          uint("escalate_after_hours", &Rules::escalate_after_hours),
          opt_number("data_daily_gb", &Rules::data_daily_gb),
          opt_text("webhook_url", &Rules::webhook_url),
          opt_text("webhook_min", &Rules::webhook_min),
          flags("categories", &Rules::categories),
      },
      // No default record fills gaps: a missing required key is an error.
      [] { return Rules{}; },
      /*exact=*/false,
      /*repeat_ok=*/"categories"};
  return s;
}

// Notes stored without "escalated" or "count" still load, as false and 0 from the blank Note.
const Schema& Note::schema() {
  static const Schema s{{
                            text("id", &Note::id),
                            text("ts", &Note::ts),
                            text("category", &Note::category),
                            text("severity", &Note::severity),
                            text("title", &Note::title),
                            text("body", &Note::body),
                            text("module", &Note::module),
                            boolean("read", &Note::read),
                            boolean("acknowledged", &Note::acknowledged),
                            boolean("escalated", &Note::escalated, D),
                            uint("count", &Note::count, D),
                        },
                        [] { return Note{}; }};
  return s;
}

// Differs from a plain Rules{}, which the reader uses as its blank and which has zero thresholds
// and no categories. Quiet hours, mail, webhook and the data limit are left empty here.
Rules Rules::defaults() {
  Rules r;
  r.cpu_high_pct = 90.0;
  r.cpu_sustain_secs = 120;
  r.mem_high_pct = 90.0;
  r.disk_free_pct = 10.0;
  r.temp_high_c = 88.0;
  r.battery_low_pct = 15.0;
  r.battery_health_pct = 70.0;
  r.cooldown_minutes = 60;
  r.desktop = true;
  r.escalate_after_hours = 24;
  // The map sorts its keys, so the saved object lists them alphabetically, not in this order.
  for (const char* c : {"system", "cpu", "memory", "storage", "temperature", "battery", "updates", "security",
                        "services", "backup", "hardware", "disk_health", "network", "automation", "maintenance",
                        "operations", "data_usage"})
    r.categories[c] = true;
  return r;
}

}  // namespace core::store
