// Usage history: the trend table of the two end samples, the sampler with
// record_history off, and the sampler's place in the recorder's schedule.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "app/prefs.hpp"
#include "modules/storage/history.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {
// Sample timestamps are in milliseconds, so days_observed is the difference of two ts values
// divided by 86,400,000.
constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kDayMs = 86'400'000;
constexpr const char* kFirstNote =
    "Usage is recorded hourly while Zerlap Orvan or its agent runs; trends appear after a few samples.";
constexpr const char* kTrendNote = "Projection is a linear extrapolation of observed growth, not a prediction.";

json hist_point(int64_t ts, json mounts) { return json{{"mounts", std::move(mounts)}, {"ts", ts}}; }
json hist_mount(const char* m, double total, double used) { return json{{"mount", m}, {"total", total}, {"used", used}}; }

// The trend compares only the oldest and the newest sample, so the empty sample at day 5 adds to
// the points but changes no row.
TEST(StorageHistory, Trends) {
  // 500,000,000 bytes over 10 days with 1,000,000,000 left: 20 days.
  json h = storage::history_of(json::array({
      hist_point(0, json::array({hist_mount("/", 5e9, 1e9), hist_mount("/home", 1e9, 9e8)})),
      hist_point(5 * kDayMs, json::array()),
      hist_point(10 * kDayMs, json::array({hist_mount("/media/usb", 1e9, 1e8), hist_mount("/", 2.5e9, 1.5e9),
                                           hist_mount("/home", 1e9, 8e8)})),
  }));
  EXPECT_EQ(h["note"], kTrendNote);
  EXPECT_EQ(h["points"].size(), 3u);
  // For "/" the growth is 1.5e9 - 1e9 = 5e8 over 10 days, or 5e7 a day. Free space comes from the
  // newest total, 2.5e9 - 1.5e9 = 1e9, which gives 20 days; the older total of 5e9 would give 70.
  // A shrinking mount has no fill date, and "/media/usb" gets no row because the oldest sample
  // lacks it.
  EXPECT_EQ(h["trend"], json::parse(R"([
    {"mount":"/","change":500000000.0,"per_day":50000000.0,"days_observed":10.0,"days_until_full":20.0},
    {"mount":"/home","change":-100000000.0,"per_day":-10000000.0,"days_observed":10.0,"days_until_full":null}])"));

  // One hour apart: too short to extrapolate.
  h = storage::history_of(json::array({hist_point(0, json::array({hist_mount("/", 10, 1)})),
                                       hist_point(kHourMs, json::array({hist_mount("/", 10, 5)}))}));
  // One hour is 1/24 = 0.041667 days, so the tolerance accepts the value whether or not it is
  // rounded to four decimals.
  EXPECT_NEAR(h["trend"][0]["days_observed"].get<double>(), 0.0417, 1e-4);
  EXPECT_EQ(h["trend"][0]["per_day"], 0.0);
  EXPECT_TRUE(h["trend"][0]["days_until_full"].is_null());

  // One sample; none; a newest sample without mounts; null mount names match.
  h = storage::history_of(json::array({hist_point(7, json::array({hist_mount("/", 10, 4)}))}));
  EXPECT_EQ(h["note"], kFirstNote);
  // A lone sample serves as both ends, so its mounts still get rows, with zero change.
  EXPECT_EQ(h["trend"], json::parse(R"([{"mount":"/","change":0.0,"per_day":0.0,"days_observed":0.0,"days_until_full":null}])"));
  EXPECT_EQ(storage::history_of(json::array()), json::parse(std::string(R"({"points":[],"trend":[],"note":")") + kFirstNote + "\"}"));
  // Rows need a mount in the newest sample too, so the older "/" alone yields none, and the text
  // ts must not throw.
  h = storage::history_of(json::array({hist_point(0, json::array({hist_mount("/", 1, 1)})), json{{"ts", "x"}}}));
  EXPECT_EQ(h["trend"], json::array());
  h = storage::history_of(json::array({hist_point(0, json::array({json{{"used", 1}}})),
                                       hist_point(kDayMs, json::array({json{{"used", 3}}}))}));
  ASSERT_EQ(h["trend"].size(), 1u);
  EXPECT_TRUE(h["trend"][0]["mount"].is_null());
  EXPECT_EQ(h["trend"][0]["change"], 2.0);
}

TEST(StorageHistory, SamplerHonoursRecordHistory) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv cfg("ZORQ_CONFIG_DIR", (home.path / "cfg").c_str());
  std::filesystem::create_directories(home.path / "cfg");
  auto log = core::store::JsonlStore::make(home.path / "data", "usage", 1'000'000, 4);
  app::drop_cached_prefs();
  // No settings file exists yet, so this also pins that recording is on by default.
  storage::record_usage_sample_into(core::host(), log);
  auto lines = log.read_recent(10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0]["mounts"].is_array());
  EXPECT_TRUE(lines[0]["ts"].is_number_integer());
  EXPECT_EQ(storage::history_from(log)["points"].size(), 1u);

  zorq_test::write_file(home.path / "cfg/settings.json", R"({"record_history": false})");
  // Preferences are cached, so the cache is dropped to make the next sample read the file just
  // written.
  app::drop_cached_prefs();
  storage::record_usage_sample_into(core::host(), log);
  EXPECT_EQ(log.read_recent(10).size(), 1u);
  // Leaves no cached record_history=false behind for later tests in the same process.
  app::drop_cached_prefs();

  EXPECT_EQ(storage::usage_sample(json("x"), 5), json::parse(R"({"mounts":[],"ts":5})"));
  // A missing "used" stays null and is not worked out as 9 - 3 = 6.
  EXPECT_EQ(storage::usage_sample_entry(json::parse(R"({"mount":"/","total":9,"free":3})")),
            json::parse(R"({"mount":"/","total":9,"used":null})"));
}

TEST(StorageHistory, SampledOnFirstPassThenEvery120th) {
  // The pointer is used after the loop, so scheduled_jobs() has to hand out a list that outlives
  // the call.
  const app::ScheduledJob* job = nullptr;
  for (const auto& j : app::scheduled_jobs())
    if (j.name == "storage usage sample") job = &j;
  ASSERT_NE(job, nullptr);
  std::vector<uint64_t> due;
  // The range includes 360, so three full intervals after the first pass are seen.
  for (uint64_t pass = 0; pass <= 360; ++pass)
    if (app::is_due(*job, pass)) due.push_back(pass);
  EXPECT_EQ(due, (std::vector<uint64_t>{0, 120, 240, 360}));
}

}  // namespace
