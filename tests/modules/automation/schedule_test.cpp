/*
 * Runs schedule texts through parse_schedule and checks accepted and refused input in one table.
 * An accepted text is compared through to_json, a refused one by error code and exact message, so
 * rewording a message breaks a row here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "modules/automation/schedule.hpp"

namespace {

struct SchedCase {
  const char* text;
  const char* want;  // the JSON form, or the error message
};

TEST(ScheduleText, FormsAndTheirRefusals) {
  // 30d is 30 × 1440 = 43200 minutes, the longest interval accepted, and 4m falls just under the
  // shortest. 4294967295 still reads as a number and fails on range; 4294967296, one past the
  // 32-bit unsigned maximum, fails as a number. Weekdays count from mon = 0 to sun = 6 and ignore
  // case, but the leading keyword does not.
  const SchedCase cases[] = {
      {"hourly", R"({"kind":"interval","minutes":60})"},
      {"every 30m", R"({"kind":"interval","minutes":30})"},
      {"  every\t6h ", R"({"kind":"interval","minutes":360})"},
      {"every 30d", R"({"kind":"interval","minutes":43200})"},
      {"every +5m", R"({"kind":"interval","minutes":5})"},
      {"daily 21:00", R"({"kind":"daily","h":21,"m":0})"},
      {"daily 3:7", R"({"kind":"daily","h":3,"m":7})"},
      {"weekly SUN 02:00", R"({"kind":"weekly","wd":6,"h":2,"m":0})"},
      {"weekly mon 0:0", R"({"kind":"weekly","wd":0,"h":0,"m":0})"},
      {"monthly 28 04:05", R"({"kind":"monthly","day":28,"h":4,"m":5})"},
      {"every 4m", "interval 5m–30d"},
      {"every 31d", "interval 5m–30d"},
      {"every 4294967295d", "interval 5m–30d"},
      {"every 4294967296m", "interval"},
      {"every m", "interval"},
      {"every -5m", "interval"},
      {"every 5s", "unit m/h/d"},
      {"every 5µ", "unit m/h/d"},
      {"every 5M", "unit m/h/d"},
      {"daily 25:00", "time out of range"},
      {"daily 23:60", "time out of range"},
      {"daily 0300", "time must be HH:MM"},
      {"daily :30", "hour"},
      {"daily 03:00:00", "minute"},
      {"daily 03:", "minute"},
      {"weekly sunday 02:00", "weekday"},
      {"monthly 29 04:00", "day 1–28"},
      {"monthly 0 04:00", "day 1–28"},
      {"monthly first 04:00", "day"},
      {"", "Schedule format: 'every 30m', 'hourly', 'daily 03:00', 'weekly sun 02:00', 'monthly 1 04:00'"},
      {"daily", "Schedule format: 'every 30m', 'hourly', 'daily 03:00', 'weekly sun 02:00', 'monthly 1 04:00'"},
      {"hourly now", "Schedule format: 'every 30m', 'hourly', 'daily 03:00', 'weekly sun 02:00', 'monthly 1 04:00'"},
      {"Daily 03:00", "Schedule format: 'every 30m', 'hourly', 'daily 03:00', 'weekly sun 02:00', 'monthly 1 04:00'"},
  };
  for (const auto& c : cases) {
    auto r = automation::parse_schedule(c.text);
    // An opening brace marks a row that must parse; no expected message starts with one.
    if (c.want[0] == '{') {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      // Comparing parsed JSON keeps key order and spacing out of the result.
      EXPECT_EQ(automation::to_json(*r), nlohmann::json::parse(c.want)) << c.text;
    } else {
      // Must stop on success, since the next lines read the error.
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
      EXPECT_EQ(r.error().message, c.want) << c.text;
    }
  }
}

}  // namespace
