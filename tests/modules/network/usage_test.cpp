// Daily traffic from minute lines: local-day bucketing around midnight and a
// DST change (TZ set), hostile lines, the 50,000-line window, the reply of
// the whole program, and the daily data usage alert that reads it.
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/host.hpp"
#include "core/store.hpp"
#include "modules/network/usage.hpp"
#include "features/alerts/checks.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;


// A minute store in a temporary folder, its current file written directly.
struct UsStore {
  // Declared before store, which is made from its path: members are built in this order and
  // destroyed in reverse, so the folder outlives the store.
  zorq_test::TempDir dir;
  core::store::JsonlStore store = core::store::JsonlStore::make(dir.path, "minute", 2'000'000, 6);
  // A rotated value of 0 names the current file; another number picks that older file.
  void write(const std::string& lines, int rotated = 0) {
    zorq_test::write_file(rotated ? store.rotated_path(rotated) : store.path, lines);
  }
};

// ms of a local wall-clock time.
int64_t us_local_ms(int y, int mon, int d, int h, int min) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  // A value of -1 lets mktime work out from the time zone whether daylight saving applies, which
  // the DST test depends on.
  tm.tm_isdst = -1;
  // mktime uses the zone in force at the moment of the call, so a test has to set its
  // ScopedTimeZone before asking for a time.
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

// One minute line. The values are per-second averages, so with the default rest a line adds 1000 ×
// 60 = 60000 received and 0.4 × 60 = 24 sent to its day.
std::string us_line(int64_t ts, const char* rest = R"("rx":1000,"tx":0.4)") {
  return "{\"ts\":" + std::to_string(ts) + "," + rest + "}\n";
}

}  // namespace

TEST(NetworkUsage, LocalDays) {
  // The sign in a POSIX TZ string counts hours west of UTC, so minus two lies to the east.
  zorq_test::ScopedTimeZone tz("XYZ-2");  // two hours east of UTC, no DST
  EXPECT_EQ(network::local_day(0), "1970-01-01");
  EXPECT_EQ(network::local_day(us_local_ms(2025, 3, 6, 23, 59)), "2025-03-06");
  EXPECT_EQ(network::local_day(us_local_ms(2025, 3, 7, 0, 1)), "2025-03-07");
  EXPECT_EQ(network::local_day(INT64_MAX), "");  // far past the calendar
  // Replaces the first zone for the rest of the test.
  zorq_test::ScopedTimeZone utc("UTC");
  EXPECT_EQ(network::local_day(-1), "1969-12-31");  // rounded down, not toward 0
  EXPECT_EQ(network::local_day(-999), "1969-12-31");
  // The last millisecond of the epoch's day must not be rounded up into the next one.
  EXPECT_EQ(network::local_day(86'399'999), "1970-01-01");
}

TEST(NetworkUsage, DailySumsFromHostileLines) {
  zorq_test::ScopedTimeZone tz("XYZ-2");
  UsStore s;
  // In UTC these are 21:59 and 22:01 of 6 March, so grouping by UTC would put both on one day.
  const int64_t late = us_local_ms(2025, 3, 6, 23, 59), early = us_local_ms(2025, 3, 7, 0, 1);
  s.write(us_line(late) +                                    // 23:59 and 00:01 local: two days
          us_line(early, R"("rx":1000,"tx":0.4,"cpu":5)") +  // though the same UTC day
          us_line(early + 60'000, R"("cpu":1)") +             // no rx or tx: adds nothing
          "{\"rx\":1}\n"                                      // no ts: the epoch's day
          "{\"ts\":1.5e12,\"rx\":2}\n"                        // ts a float
          "{\"ts\":\"x\",\"tx\":3}\n"                         // ts text
          "{\"ts\":1180591620717411303424,\"rx\":1}\n"        // 2^70
          "{\"ts\":-9223372036854775809,\"rx\":1}\n"          // below the signed range
          "[1,2]\n"                                           // not an object
          "{\"ts\":1,\"rx\":NaN}\n"                           // not JSON: skipped
          "{\"ts\":5,\"rx\":\"100\",\"tx\":null}\n" +
          us_line(INT64_MAX, R"("rx":1e308,"tx":1)") + us_line(INT64_MAX, R"("rx":1e308)"));
  auto got = network::usage_from(s.store, json::parse(R"([{"name":"eth0"}])"));
  EXPECT_EQ(got["since_boot"], json::parse(R"([{"name":"eth0"}])"));
  EXPECT_EQ(got["note"],
            "Daily totals are estimated from per-minute averages recorded while Zerlap Orvan or its agent runs; "
            "periods when it was not running are missing.");
  // The unusable timestamps all land on 1970-01-01: rx is 1 + 2 + 1 + 1 = 5, times 60 is 300, and
  // tx is 3 × 60 = 180. The text "100" and the null add 0. The day without a name overflows to
  // infinity in rx, which is written as null, while its tx stays 60.
  EXPECT_EQ(got["daily"], json::parse(R"([
      {"day":"","rx":null,"tx":60.0},
      {"day":"1970-01-01","rx":300.0,"tx":180.0},
      {"day":"2025-03-06","rx":60000.0,"tx":24.0},
      {"day":"2025-03-07","rx":60000.0,"tx":24.0}])"));
  // json treats 300 and 300.0 as equal, so the comparison above would not notice an integer.
  EXPECT_TRUE(got["daily"][1]["rx"].is_number_float());

  // A store without any file gives an empty list, not null, and since_boot is handed through as it
  // came.
  UsStore empty;
  EXPECT_EQ(network::usage_from(empty.store, nullptr),
            json({{"daily", json::array()}, {"since_boot", nullptr}, {"note", got["note"]}}));
}

TEST(NetworkUsage, DaysAcrossADaylightSavingChange) {
  zorq_test::ScopedTimeZone tz("EST5EDT,M3.2.0,M11.1.0");  // 2025-03-09 has 23 hours
  UsStore s;
  std::string lines;
  // Both ends are local midnights, so the span is an hour shorter than three times 24 hours.
  const int64_t start = us_local_ms(2025, 3, 8, 0, 0), end = us_local_ms(2025, 3, 11, 0, 0);
  // Each line adds 0.5 × 60 = 30. A normal day has 48 such lines and sums to 1440; the day of the
  // change has 46 and sums to 1380.
  for (int64_t t = start; t < end; t += 30 * 60'000) lines += us_line(t, R"("rx":0.5)");
  // A clock set back: read newest first, 23:00 comes before 00:30 of the next day.
  lines += us_line(us_local_ms(2025, 3, 11, 0, 30), R"("tx":0.5)") +
           us_line(us_local_ms(2025, 3, 10, 23, 0), R"("tx":0.5)");
  s.write(lines);
  // The days come out ascending and once each, although the last two lines are out of order. Each
  // of those adds 30 to tx on its own day.
  EXPECT_EQ(network::usage_from(s.store, nullptr)["daily"], json::parse(R"([
      {"day":"2025-03-08","rx":1440.0,"tx":0.0},
      {"day":"2025-03-09","rx":1380.0,"tx":0.0},
      {"day":"2025-03-10","rx":1440.0,"tx":30.0},
      {"day":"2025-03-11","rx":0.0,"tx":30.0}])"));
}

TEST(NetworkUsage, ReadsTheNewest50000Lines) {
  zorq_test::ScopedTimeZone tz("UTC");
  UsStore s;
  std::string current;
  current.reserve(50'000 * 40);
  // All at noon of day 20,000 after the epoch, which is 2024-10-04. Their sum is 49,999 × 60 =
  // 2,999,940.
  for (int i = 0; i < 49'999; ++i) current += us_line(86'400'000LL * 20'000 + 43'200'000, R"("rx":1)");
  s.write(current);
  s.write(us_line(0, R"("rx":1)") + us_line(0, R"("rx":1)"), 1);  // the older file: one line fits
  auto days = network::usage_from(s.store, nullptr)["daily"];
  ASSERT_EQ(days.size(), 2u);
  // One line of the older file gives 60; 120 would mean that the window took in both.
  EXPECT_EQ(days[0], json::parse(R"({"day":"1970-01-01","rx":60.0,"tx":0.0})"));
  EXPECT_EQ(days[1], json::parse(R"({"day":"2024-10-04","rx":2999940.0,"tx":0.0})"));
}

TEST(NetworkUsage, DailyLimitAlert) {
  // The second row for 7 March is a trap: only the first row of the day counts. Adding it, or the
  // row of the day before, would change the amounts in the texts below.
  auto usage = [](json rx, json tx) {
    return json{{"daily", json::array({{{"day", "2025-03-06"}, {"rx", 9e9}, {"tx", 9e9}},
                                       {{"day", "2025-03-07"}, {"rx", rx}, {"tx", tx}},
                                       {{"day", "2025-03-07"}, {"rx", 9e9}, {"tx", 0}}})}};
  };
  const alerts::Alert raised{"data_usage", "warning", "Daily data usage limit exceeded",
                                    "5.10 GB transferred today (limit 5 GB)", "network"};
  using V = std::vector<alerts::Alert>;
  // 4.2 GB and 0.9 GB make 5.1 GB, just over the limit. A gigabyte is 10^9 bytes here.
  EXPECT_EQ(alerts::data_usage_alerts(usage(4.2e9, 0.9e9), 5.0, "2025-03-07"), V{raised});
  EXPECT_EQ(alerts::data_usage_alerts(usage(4.2e9, 0.8e9), 5.0, "2025-03-07"), V{});  // exactly 5
  EXPECT_EQ(alerts::data_usage_alerts(usage(4.2e9, 0.9e9), std::nullopt, "2025-03-07"), V{});
  // A day without a row raises nothing, however large the other days are.
  EXPECT_EQ(alerts::data_usage_alerts(usage(4.2e9, 0.9e9), 5.0, "2025-03-08"), V{});
  // A null direction counts as 0, and so does one given as text in the next check, where only the
  // 0.5 GB sent remain. The limit is printed without padding zeros, the amount with two decimals.
  EXPECT_EQ(alerts::data_usage_alerts(usage(6e9, nullptr), 5.0, "2025-03-07")[0].body,
            "6.00 GB transferred today (limit 5 GB)");
  EXPECT_EQ(alerts::data_usage_alerts(usage("6e9", 0.5e9), 0.25, "2025-03-07")[0].body,
            "0.50 GB transferred today (limit 0.25 GB)");
  // A "daily" that is no list, or no report at all, gives no alert instead of an error.
  EXPECT_EQ(alerts::data_usage_alerts(json::parse(R"({"daily":{}})"), 1.0, "2025-03-07"), V{});
  EXPECT_EQ(alerts::data_usage_alerts(json(), 1.0, "2025-03-07"), V{});
}

TEST(NetworkUsage, AlertRowReadsTheMinuteLog) {
  zorq_test::ScopedTimeZone tz("XYZ-2");
  zorq_test::TempDir data;
  // The check is handed no path, so the environment is what leads it to the log in this folder.
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  const int64_t noon = us_local_ms(2025, 3, 7, 12, 0);
  core::Host host;
  // The clock stands at 13:00 on 7 March, so "today" is the day of the lines whatever the real
  // date is.
  host.wall_ms = [noon] { return noon + 3'600'000; };
  fs::create_directories(data.path / "metrics");
  // 30 minutes at 2 MB/s received and 1 MB/s sent: 5.4 GB today; yesterday's lines do not count.
  std::string lines = us_line(noon - 86'400'000, R"("rx":1e9)");
  // Each minute adds 3 MB/s × 60 = 180 MB, and 30 of them make the 5.4 GB.
  for (int i = 0; i < 30; ++i) lines += us_line(noon + i * 60'000, R"("rx":2e6,"tx":1e6)");
  zorq_test::write_file(data.path / "metrics/minute.jsonl", lines);
  const alerts::PeriodicCheck* row = nullptr;
  for (const auto& c : alerts::periodic_checks())
    if (c.name == "daily data usage") row = &c;
  // This has to stop the test, because row is dereferenced from here on.
  ASSERT_NE(row, nullptr);
  alerts::PassState pass;
  auto rules = core::store::Rules::defaults();
  EXPECT_TRUE(row->run(rules, host, pass).empty());  // no limit set
  rules.data_daily_gb = 5;
  auto got = row->run(rules, host, pass);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "5.40 GB transferred today (limit 5 GB)");
  // The same log lies below a limit of 5.5 GB, so the alert goes away once the rule changes.
  rules.data_daily_gb = 5.5;
  EXPECT_TRUE(row->run(rules, host, pass).empty());
}

// The whole program on two minute lines of today noon.
TEST(NetworkUsage, ProgramReplyForToday) {
  zorq_test::TempDir home;
  const fs::path data = home.path / "data";
  fs::create_directories(data / "metrics");
  // Must be the same zone as the TZ given to the program below, or the two could disagree on the
  // day of the lines.
  zorq_test::ScopedTimeZone tz("XYZ-2");
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int64_t noon = us_local_ms(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 12, 0);
  // Two lines with the same timestamp both count: rx is 2 × 60000 = 120000 and tx is 2 × 24 = 48.
  zorq_test::write_file(data / "metrics/minute.jsonl", us_line(noon) + us_line(noon));
  auto r = zorq_test::run_program({"--query", "network.usage"},
                                  {"HOME=" + home.path.string(), "ZORQ_CONFIG_DIR=" + (home.path / "cfg").string(),
                                   "ZORQ_DATA_DIR=" + data.string(), "TZ=XYZ-2"});
  // Stops here on failure, since the parse below throws on output that is not JSON.
  ASSERT_EQ(r.status, 0) << r.err;
  auto reply = json::parse(r.out);
  EXPECT_EQ(reply["_availability"]["status"], "available");
  // Comparing the text also fixes the order of the keys and the ".0" of whole numbers.
  EXPECT_EQ(reply["data"]["daily"].dump(),
            "[{\"day\":\"" + network::local_day(noon) + "\",\"rx\":120000.0,\"tx\":48.0}]");
  // The content depends on the machine's interfaces, so only its type is checked.
  EXPECT_TRUE(reply["data"]["since_boot"].is_array());
}
