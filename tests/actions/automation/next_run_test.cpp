/*
 * Checks at which instant a schedule rule is next due, with the local clock set to one zone that
 * has summer time. A table of rule states goes straight to core::schedule::next_run, which gets
 * its idea of "now" as an argument. A second test goes through automation::next_due, to show that
 * the rule's own fields reach the same answer. Results are compared as local RFC 3339 text, so the
 * zone guard has to be in force before an instant is formatted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/time.hpp"
#include "core/schedule.hpp"
#include "modules/automation/view.hpp"
#include "support/fixtures.hpp"

namespace {

// Europe/Berlin, from the zone database when there is one.
class NrBerlin {
 public:
  // The second value is a POSIX rule for machines without the zone file: UTC+1 in winter (the sign
  // is inverted there), summer time from the last Sunday in March to the last Sunday in October.
  NrBerlin() {
    const char* zone = std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin") ? "Europe/Berlin"
                                                                                     : "CET-1CEST,M3.5.0,M10.5.0/3";
    // TZ has to be in the environment first, as tzset() takes it from there.
    env_.emplace("TZ", zone);
    ::tzset();
  }
  // The override ends before tzset() reads TZ again. Left to ordinary member destruction, it would
  // end after this body, and the C library would keep the test's zone.
  ~NrBerlin() {
    env_.reset();
    ::tzset();
  }

 private:
  std::optional<zorq_test::ScopedEnv> env_;
};

// A text that does not parse is reported and becomes the epoch, so the rest of the table still
// runs.
std::chrono::sys_seconds nr_at(const char* iso) {
  auto t = core::util::parse_rfc3339(iso);
  EXPECT_TRUE(t) << iso;
  return std::chrono::sys_seconds{std::chrono::seconds{t.value_or(0)}};
}

// The offset in "want" must be the one in force at that instant, since text is compared: +02:00 in
// June, +01:00 in winter.
struct NrCase {
  const char* what;
  const char* schedule;
  const char* last;     // nullptr: never ran
  const char* created;
  const char* now;
  const char* want;  // local RFC 3339, or "none"
};

// 2026-06-10 is a Wednesday; clocks change on 2026-03-29 and 2026-10-25.
TEST(AutomationNextRun, DueWindowsOfARule) {
  NrBerlin zone;
  const char* yesterday = "2026-06-09T12:00:00+02:00";
  // A slot stays due for its whole minute, unless the last run or the creation time has already
  // reached it. At 03:00:45 the answer is therefore 03:00:00, slightly in the past, and at
  // 03:01:30 it is tomorrow. On the two clock-change days 02:30 happens not at all or twice, and
  // the table expects no run even when asked at noon.
  const NrCase cases[] = {
      {"never ran, created yesterday, in the slot's minute", "daily 03:00", nullptr, yesterday,
       "2026-06-10T03:00:45+02:00", "2026-06-10T03:00:00+02:00"},
      {"the same after the minute", "daily 03:00", nullptr, yesterday, "2026-06-10T03:01:30+02:00",
       "2026-06-11T03:00:00+02:00"},
      {"never ran, created inside the slot's minute", "daily 03:00", nullptr, "2026-06-10T03:00:30+02:00",
       "2026-06-10T03:00:45+02:00", "2026-06-11T03:00:00+02:00"},
      {"never ran, evaluated at 03:00:15", "daily 03:00", nullptr, "2026-06-10T02:00:00+02:00",
       "2026-06-10T03:00:15+02:00", "2026-06-10T03:00:00+02:00"},
      {"never ran, before the slot", "daily 03:00", nullptr, yesterday, "2026-06-10T02:59:50+02:00",
       "2026-06-10T03:00:00+02:00"},
      {"ran in today's slot", "daily 03:00", "2026-06-10T03:00:05+02:00", yesterday, "2026-06-10T03:00:40+02:00",
       "2026-06-11T03:00:00+02:00"},
      {"ran yesterday, 30 s into today's slot", "daily 03:00", "2026-06-09T03:00:10+02:00", yesterday,
       "2026-06-10T03:00:30+02:00", "2026-06-10T03:00:00+02:00"},
      {"ran yesterday, after today's slot", "daily 03:00", "2026-06-09T03:00:10+02:00", yesterday,
       "2026-06-10T03:01:30+02:00", "2026-06-11T03:00:00+02:00"},
      {"skipped hour", "daily 02:30", nullptr, "2026-03-28T12:00:00+01:00", "2026-03-29T12:00:00+02:00", "none"},
      {"repeated hour", "daily 02:30", nullptr, "2026-10-24T12:00:00+02:00", "2026-10-25T12:00:00+01:00", "none"},
      {"weekly on its own day, after the slot", "weekly mon 09:30", "2026-06-01T09:30:02+02:00", yesterday,
       "2026-06-08T10:00:00+02:00", "2026-06-15T09:30:00+02:00"},
      {"monthly on the day after", "monthly 1 10:00", "2026-06-01T10:00:03+02:00", yesterday,
       "2026-06-02T10:00:00+02:00", "2026-07-01T10:00:00+02:00"},
      {"interval that never ran is due now", "every 30m", nullptr, yesterday, "2026-06-10T10:00:00+02:00",
       "2026-06-10T10:00:00+02:00"},
      {"interval after its last run", "every 30m", "2026-06-10T10:00:00+02:00", yesterday,
       "2026-06-10T10:10:00+02:00", "2026-06-10T10:30:00+02:00"},
      {"created that does not read counts as a minute ago", "daily 03:00", nullptr, "soon",
       "2026-06-10T03:00:50+02:00", "2026-06-10T03:00:00+02:00"},
  };
  for (const auto& c : cases) {
    // Stays empty for a null "last", because a string_view must not be built from a null pointer.
    std::optional<std::string_view> last;
    if (c.last) last = c.last;
    auto got = core::schedule::next_run(c.schedule, last, std::string_view(c.created), nr_at(c.now));
    EXPECT_EQ(got ? core::util::iso_from_epoch(got->time_since_epoch().count()) : "none", c.want) << c.what;
  }
}

// The rule view takes its "next_run" from the rule's own fields.
TEST(AutomationNextRun, RuleViewUsesCreatedAndLastRun) {
  NrBerlin zone;
  auto rule = automation::Automation::deserialize_value(nlohmann::json{
      {"id", "a1"},
      {"name", "n"},
      {"created", "2026-06-10T03:00:30+02:00"},
      {"trigger", {{"type", "schedule"}, {"schedule", "daily 03:00"}}},
      {"action", {{"type", "notify"}, {"message", "m"}}}});
  ASSERT_TRUE(rule);
  // Created 15 seconds earlier, at 03:00:30, the rule has missed today's slot. Had "created" been
  // ignored, the slot's minute would still count and the answer would be today.
  auto next = automation::next_due(*rule, nr_at("2026-06-10T03:00:45+02:00"));
  ASSERT_TRUE(next);
  EXPECT_EQ(core::util::iso_from_epoch(next->time_since_epoch().count()), "2026-06-11T03:00:00+02:00");
  // An event trigger has no time of its own, so the same rule at the same instant has no next run.
  rule->trigger = nlohmann::json{{"type", "event"}, {"event", "app_started"}};
  EXPECT_FALSE(automation::next_due(*rule, nr_at("2026-06-10T03:00:45+02:00")));
}

}  // namespace
