// Where a sample goes in a running process: the event "metrics" through the
// window's emitter and the minute history, which only the recorder writes.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "app/recorder.hpp"
#include "core/store.hpp"
#include "modules/metrics/live.hpp"
#include "features/alerts/sampler.hpp"
#include "support/notifications.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

struct MetricsProcess : notif_test::NotifTest {
  size_t minute_lines() {
    return metrics::minute_log().read_recent(100).size();
  }
  metrics::Aggregate record() {
    metrics::Row r;
    r.ts = 1234;
    r.mem_total = uint64_t{8};
    r.fig.fill(1.5);
    return metrics::aggregate_points(std::vector<metrics::Row>{r});
  }
};

TEST_F(MetricsProcess, EachSampleIsTheEventMetrics) {
  notif_test::reset_bridges();
  metrics::Sample s;
  s.ts = 42;
  s.cpu = 3.5;
  alerts::deliver_sample(core::host(), s, checks_);
  // The alert checks may add events of their own.
  std::vector<json> sent;
  for (const auto& [name, payload] : notif_test::seen().events)
    if (name == "metrics") sent.push_back(json::parse(payload));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], metrics::to_json(s));
}

TEST_F(MetricsProcess, OnlyTheRecorderStoresMinutes) {
  if (!app::is_recorder()) {
    metrics::store_minute(record());
    EXPECT_EQ(minute_lines(), 0u);  // another process holds the role: dropped
    ASSERT_TRUE(app::try_become_recorder());
  }
  metrics::store_minute(record());
  auto lines = metrics::minute_log().read_recent(10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["ts"], 1234);
  EXPECT_EQ(lines[0].size(), 19u);

  zorq_test::write_file(cfg_ / "settings.json", R"({"record_history": false})");
  app::drop_cached_prefs();
  metrics::store_minute(record());
  EXPECT_EQ(minute_lines(), 1u);
  app::drop_cached_prefs();
}

}  // namespace
