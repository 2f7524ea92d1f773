#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/util/time.hpp"
#include "core/schedule.hpp"
#include "support/fixtures.hpp"

namespace {

struct SchedCase {
  const char* text;
  const char* want;  // the JSON form, or the error message
};

TEST(ScheduleText, FormsAndTheirRefusals) {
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
    auto r = core::schedule::parse_schedule(c.text);
    if (c.want[0] == '{') {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(core::schedule::to_json(*r), nlohmann::json::parse(c.want)) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
      EXPECT_EQ(r.error().message, c.want) << c.text;
    }
  }
}

}  // namespace

namespace {


struct DueCase {
  const char* schedule;
  const char* last;     // nullptr: none
  const char* created;  // nullptr: none
  const char* now;
  const char* want;  // the next due moment in local time, or "none"
};

std::chrono::sys_seconds sched_at(const char* iso) {
  auto t = core::util::parse_rfc3339(iso);
  EXPECT_TRUE(t) << iso;
  return std::chrono::sys_seconds{std::chrono::seconds{t.value_or(0)}};
}

TEST(ScheduleNextRun, DueMomentsWithAnInjectedClock) {
  // Berlin's rule written out, so the table holds on a machine without tzdata.
  zorq_test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const DueCase cases[] = {
      // Intervals count from the last run; a job that never ran is due now.
      {"every 6h", nullptr, nullptr, "2025-06-10T12:00:00+02:00", "2025-06-10T12:00:00+02:00"},
      {"every 6h", "2025-06-10T07:00:00+02:00", nullptr, "2025-06-10T12:00:00+02:00", "2025-06-10T13:00:00+02:00"},
      {"every 6h", "2025-06-10T06:00:00+02:00", nullptr, "2025-06-10T12:00:00+02:00", "2025-06-10T12:00:00+02:00"},
      {"hourly", "2025-06-10T10:00:00Z", nullptr, "2025-06-10T12:00:00+02:00", "2025-06-10T13:00:00+02:00"},
      {"every 6h", "yesterday", nullptr, "2025-06-10T12:00:00+02:00", "2025-06-10T12:00:00+02:00"},
      // An interval that ran out while nothing recorded is due at the first pass.
      {"every 5m", "2025-06-01T00:00:00+02:00", nullptr, "2025-06-10T12:00:00+02:00", "2025-06-01T00:05:00+02:00"},
      // Daily after a run yesterday: not yet at 20:59:40, due through the slot's minute.
      {"daily 21:00", "2025-06-09T21:00:05+02:00", nullptr, "2025-06-10T20:59:40+02:00", "2025-06-10T21:00:00+02:00"},
      {"daily 21:00", "2025-06-09T21:00:05+02:00", nullptr, "2025-06-10T21:00:00+02:00", "2025-06-10T21:00:00+02:00"},
      {"daily 21:00", "2025-06-09T21:00:05+02:00", nullptr, "2025-06-10T21:00:59+02:00", "2025-06-10T21:00:00+02:00"},
      // A slot missed while nothing ran is not made up.
      {"daily 21:00", "2025-06-09T21:00:05+02:00", nullptr, "2025-06-10T21:01:10+02:00", "2025-06-11T21:00:00+02:00"},
      // The slot's own run moves the next moment to tomorrow.
      {"daily 21:00", "2025-06-10T21:00:10+02:00", nullptr, "2025-06-10T21:00:40+02:00", "2025-06-11T21:00:00+02:00"},
      // Never ran: made an hour before the slot, due in the slot's minute...
      {"daily 21:00", nullptr, "2025-06-10T20:00:00+02:00", "2025-06-10T21:00:40+02:00", "2025-06-10T21:00:00+02:00"},
      {"daily 21:00", nullptr, "2025-06-10T20:00:00+02:00", "2025-06-10T20:59:59+02:00", "2025-06-10T21:00:00+02:00"},
      // ...made after the slot began, it waits for tomorrow's...
      {"daily 21:00", nullptr, "2025-06-10T21:00:20+02:00", "2025-06-10T21:00:40+02:00", "2025-06-11T21:00:00+02:00"},
      // ...made long ago, a slot already missed is not made up.
      {"daily 21:00", nullptr, "2025-01-01T08:00:00+01:00", "2025-06-10T21:02:00+02:00", "2025-06-11T21:00:00+02:00"},
      // A created time that does not read (or none) counts as a minute ago.
      {"daily 21:00", nullptr, "", "2025-06-10T21:00:59+02:00", "2025-06-10T21:00:00+02:00"},
      {"daily 21:00", nullptr, nullptr, "2025-06-10T21:00:30+02:00", "2025-06-10T21:00:00+02:00"},
      {"daily 21:00", "not a time", "2025-06-10T21:00:20+02:00", "2025-06-10T21:00:40+02:00",
       "2025-06-11T21:00:00+02:00"},
      // Weekly and monthly pick their day (2025-06-11 is a Wednesday).
      {"weekly sun 02:00", nullptr, nullptr, "2025-06-11T10:00:00+02:00", "2025-06-15T02:00:00+02:00"},
      {"weekly WED 10:00", nullptr, nullptr, "2025-06-11T10:00:30+02:00", "2025-06-11T10:00:00+02:00"},
      {"weekly wed 10:00", "2025-06-11T10:00:01+02:00", nullptr, "2025-06-11T10:00:30+02:00",
       "2025-06-18T10:00:00+02:00"},
      {"monthly 15 04:00", nullptr, nullptr, "2025-06-20T10:00:00+02:00", "2025-07-15T04:00:00+02:00"},
      {"monthly 1 00:00", nullptr, nullptr, "2025-12-31T23:00:00+01:00", "2026-01-01T00:00:00+01:00"},
      // Clock changes: the offset follows the date; a slot the clock skips
      // or shows twice is no moment at all.
      {"daily 21:00", nullptr, nullptr, "2025-03-29T21:30:00+01:00", "2025-03-30T21:00:00+02:00"},
      {"daily 02:30", nullptr, nullptr, "2025-03-30T01:00:00+01:00", "none"},
      {"daily 02:30", nullptr, nullptr, "2025-10-26T01:00:00+02:00", "none"},
      // On the 25-hour day the next slot is still the next date's.
      {"daily 00:30", "2025-10-26T00:30:05+02:00", nullptr, "2025-10-26T01:00:00+02:00", "2025-10-27T00:30:00+01:00"},
      // The wall clock set back below the last run: the slot after the run.
      {"daily 21:00", "2025-06-10T21:00:05+02:00", nullptr, "2025-06-10T20:30:00+02:00", "2025-06-11T21:00:00+02:00"},
      {"daily 21:61", nullptr, nullptr, "2025-06-10T12:00:00+02:00", "none"},
      {"", nullptr, nullptr, "2025-06-10T12:00:00+02:00", "none"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> last, created;
    if (c.last) last = c.last;
    if (c.created) created = c.created;
    auto got = core::schedule::next_run(c.schedule, last, created, sched_at(c.now));
    const std::string text = got ? core::util::iso_from_epoch(got->time_since_epoch().count()) : "none";
    EXPECT_EQ(text, c.want) << c.schedule << " last=" << (c.last ? c.last : "-")
                            << " created=" << (c.created ? c.created : "-") << " now=" << c.now;
  }
}

}  // namespace
