// Points and aggregates: the compact form of a sample and the average of a
// run, as the live history, the minute history and the marks use them.
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/metrics/points.hpp"
#include "modules/metrics/sample.hpp"

using nlohmann::json;
using metrics::kNone;
using metrics::Row;

namespace {

// Fills all figures with kNone first, so one that a test does not name counts as missing rather
// than as zero.
Row row(double cpu, double temp = kNone, double bat = kNone) {
  Row r;
  r.fig.fill(kNone);
  r.fig[metrics::kCpu] = cpu;
  r.fig[metrics::kTemp] = temp;
  r.fig[metrics::kBat] = bat;
  return r;
}

TEST(MetricsPoints, CompactPointFromASample) {
  metrics::Sample s;
  s.ts = 1234;
  s.cpu = 12.3;
  s.per_core = {0.0, 99.9, 100.0, 12.3};
  s.mem_used = 10;
  s.mem_total = 20;
  s.load = {1.5, 1, 1};
  // The sum 5001 over two cores is 2500.5; the odd megahertz shows that the fraction is dropped.
  s.freq_mhz = {2400, 2601};
  json p = metrics::to_json(metrics::compact_point(s));
  EXPECT_EQ(p.size(), 18u);
  EXPECT_EQ(p["freq"], 2500);  // integer division
  EXPECT_EQ(p["load1"], 1.5);
  EXPECT_EQ(p["per_core"], json::parse("[0.0, 99.9, 100.0, 12.3]"));
  for (const char* k : {"bat", "bat_w", "gpu", "temp", "psi_mem", "psi_io"}) EXPECT_TRUE(p[k].is_null()) << k;

  // With no core frequencies the point holds 0, not null, and nothing is divided by the empty
  // count.
  s.freq_mhz = {};
  s.battery = {true, 55.5, "Charging", 7.25};
  metrics::GpuReading g;
  g.card = "card0";
  g.util = 31.0;
  s.gpu = {g};
  p = metrics::to_json(metrics::compact_point(s));
  EXPECT_EQ(p["freq"], 0);
  EXPECT_EQ(p["bat"], 55.5);
  EXPECT_EQ(p["bat_w"], 7.25);
  EXPECT_EQ(p["gpu"], 31.0);
}

TEST(MetricsPoints, AggregateMeansAndMaxima) {
  // The mean is 55 / 3 = 18.333, kept to two places. Only the last row gets a time and a memory
  // total, because the aggregate takes both from there.
  std::vector<Row> rows = {row(10, kNone, kNone), row(20), row(25)};
  rows.back().ts = 99;
  rows.back().mem_total = uint64_t{1000};
  json a = metrics::to_json(metrics::aggregate_points(rows));
  EXPECT_EQ(a.size(), 19u);
  EXPECT_EQ(a["cpu"], 18.33);
  EXPECT_EQ(a["cpu_max"], 25.0);
  EXPECT_TRUE(a["temp"].is_null());
  EXPECT_TRUE(a["temp_max"].is_null());
  EXPECT_TRUE(a["bat"].is_null());
  EXPECT_EQ(a["ts"], 99);
  EXPECT_EQ(a["mem_total"], 1000);
  EXPECT_FALSE(a.contains("per_core"));

  // An empty run keeps the same 19 keys, all null, "ts" included.
  json empty = metrics::to_json(metrics::aggregate_points({}));
  EXPECT_EQ(empty.size(), 19u);
  for (const auto& [k, v] : empty.items()) EXPECT_TRUE(v.is_null()) << k;

  // Halves away from zero at two places; a mean that overflows is null.
  json halves = metrics::to_json(metrics::aggregate_points(std::vector<Row>{row(0.125), row(0.125)}));
  // 0.125 is exact in binary, so this is a true half; rounding to even would give 0.12.
  EXPECT_EQ(halves["cpu"], 0.13);
  // The sum passes the largest double before it is halved; the maximum needs no sum and survives.
  json huge = metrics::to_json(metrics::aggregate_points(std::vector<Row>{row(1e308), row(1e308)}));
  EXPECT_TRUE(huge["cpu"].is_null());
  EXPECT_EQ(huge["cpu_max"], 1e308);
}

}  // namespace
