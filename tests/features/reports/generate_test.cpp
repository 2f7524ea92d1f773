#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/reports/report.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

using reports_test::kDay;
using reports_test::kNow;

// A zone with summer time, and the host name "box-7".
struct GenHome : reports_test::Home {
  GenHome() : Home("Europe/Berlin") { zorq_test::write_file(dir.path / "proc/sys/kernel/hostname", "box-7\n"); }
};

json rep_report_of(const core::Host& host, std::string_view kind, const json& args = json::object()) {
  auto r = reports::generate(host, kind, args);
  EXPECT_TRUE(r) << kind << ": " << (r ? "" : r.error().text());
  if (!r) return nullptr;
  EXPECT_EQ(r.value()["_availability"], (json{{"status", "available"}}));
  return r.value()["data"];
}

TEST(ReportsGenerate, CatalogueAndUnknownKinds) {
  json list = reports::catalog();
  ASSERT_EQ(list.size(), 24u);
  EXPECT_EQ(list[0], (json{{"kind", "daily"}, {"name", "Daily system health"}}));
  EXPECT_EQ(list[20], (json{{"kind", "compliance"}, {"name", "Compliance & security posture"}}));
  EXPECT_EQ(list[22], (json{{"kind", "licenses"}, {"name", "Software licences"}}));
  EXPECT_EQ(list[23], (json{{"kind", "custom"}, {"name", "Custom report builder"}}));
  for (const std::string& kind : std::vector<std::string>{"Daily", "daily ", "licences", "../x", "", std::string(1 << 20, 'd')}) {
    auto r = reports::generate(core::host(), kind, json::object());
    ASSERT_FALSE(r) << kind.substr(0, 20);
    EXPECT_EQ(r.error().to_json(), (json{{"code", "invalid_input"}, {"message", "Unknown report"}}));
  }
}

TEST(ReportsGenerate, FrameHostAndFixedNotes) {
  GenHome h;
  json r = rep_report_of(h.host, "storage_health");
  EXPECT_EQ(r["kind"], "storage_health");
  EXPECT_EQ(r["title"], "Storage health");
  EXPECT_EQ(r["host"], "box-7");
  EXPECT_EQ(r["generated"], "2026-03-01T13:00:00+01:00");
  EXPECT_EQ(r["unavailable"], json::array({"SMART attributes (require admin)"}));
  EXPECT_TRUE(r["sections"]["smart_note"].get<std::string>().starts_with("Full SMART attributes"));
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"generated", "host", "kind", "sections", "title", "unavailable"}));

  zorq_test::write_file(h.dir.path / "proc/sys/kernel/hostname", " \n");
  EXPECT_TRUE(rep_report_of(h.host, "licenses")["host"].is_null());
  fs::remove(h.dir.path / "proc/sys/kernel/hostname");
  EXPECT_TRUE(rep_report_of(h.host, "licenses")["host"].is_null());
}

TEST(ReportsGenerate, CustomReports) {
  GenHome h;
  for (json args : {json::object(), json{{"sections", "backup"}}, json{{"sections", json::array()}},
                    json{{"sections", {1, nullptr, true}}}}) {
    auto r = reports::generate(h.host, "custom", args);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error().message, "Choose at least one section");
  }
  EXPECT_EQ(rep_report_of(h.host, "custom", {{"sections", {"custom"}}})["sections"], json::object());
  json r = rep_report_of(h.host, "custom", {{"sections", {"nope", "changes", "changes", "custom"}}, {"range", "90d"}});
  EXPECT_EQ(r["title"], "Custom report builder");
  EXPECT_EQ(r["unavailable"], json::array());
  ASSERT_EQ(r["sections"].size(), 1u);
  EXPECT_EQ(r["sections"]["changes"]["range"], "90d");
  EXPECT_TRUE(r["sections"]["changes"].contains("audit"));
  // A nested failure is the custom report's.
  json nested = rep_report_of(h.host, "custom", {{"sections", {"storage_health"}}});
  EXPECT_EQ(nested["unavailable"], json::array());
  EXPECT_TRUE(nested["sections"]["storage_health"].contains("smart_note"));
}

TEST(ReportsPeriods, RangesAndRowTests) {
  GenHome h;
  struct Case {
    json args;
    std::string range;
    int64_t days;
    std::string metrics;
  } cases[] = {
      {{{"range", "24h"}}, "24h", 1, "24h"},  {{{"range", "30d"}}, "30d", 30, "30d"},
      {{{"range", "90d"}}, "90d", 90, "30d"}, {{{"range", "7d"}}, "7d", 7, "7d"},
      {{{"range", "1h"}}, "1h", 7, "1h"},     {{{"range", ""}}, "", 7, "7d"},
      {{{"range", 30}}, "7d", 7, "7d"},       {json::object(), "7d", 7, "7d"},
  };
  for (const auto& c : cases) {
    auto p = reports::period(c.args, "7d");
    EXPECT_EQ(p.range, c.range) << c.args.dump();
    EXPECT_EQ(p.length_ms, c.days * kDay) << c.args.dump();
    EXPECT_EQ(reports::metrics_range(p), c.metrics) << c.args.dump();
  }
  struct Ts {
    json ts;
    bool in_week;
  } rows[] = {
      {nullptr, true},
      {1.5, true},
      {"not a time", true},
      {json::array(), true},
      {0, false},
      {-5, false},
      {kNow - 2 * kDay, true},
      {kNow - 8 * kDay, false},
      {json(18446744073709551615ull), true},
      {"2026-02-27T12:00:00+05:00", true},
      {"2026-02-22T16:00:00+05:00", false},  // 11:00 UTC, one hour before the week
      {"2026-02-22T13:00:00+01:00", true},   // 12:00 UTC, the edge
      {"2026-02-28 09:30:00", true},
      {"2026-02-20 09:30:00", false},
  };
  for (const auto& r : rows) EXPECT_EQ(reports::in_period(r.ts, 7 * kDay, kNow), r.in_week) << r.ts.dump();
}

TEST(ReportsPeriods, SeriesStatsAndSummaries) {
  json points = json::array({{{"cpu", 1}, {"temp", 40.25}},
                             {{"cpu", 2}, {"temp_max", 90}},
                             {{"cpu", 2}, {"temp", -3.5}},
                             "not a point",
                             {{"cpu", "3"}}});
  EXPECT_EQ(reports::series_stats(points, "cpu"),
            (json{{"avg", 1.7}, {"max", 2.0}, {"min", 1.0}, {"samples", 3}}));
  EXPECT_EQ(reports::series_stats(points, "temp"),
            (json{{"avg", 18.4}, {"max", 40.25}, {"min", -3.5}, {"samples", 2}}));
  EXPECT_EQ(reports::series_stats(json::array({{{"x", 1}}, {{"x", 2}}}), "x")["avg"], 1.5);
  EXPECT_TRUE(reports::series_stats(points, "rx").is_null());
  EXPECT_TRUE(reports::series_stats(json::array(), "cpu").is_null());
  json s = reports::perf_summary_of(points);
  EXPECT_EQ(s["points"], 5);
  EXPECT_EQ(s["cpu_temp_c"]["samples"], 2);
  EXPECT_TRUE(s["battery_w"].is_null());
  EXPECT_EQ(s.size(), 10u);
  EXPECT_EQ(reports::temperature_point({{"ts", 5}, {"temp", 41.0}, {"cpu", 3}}),
            (json{{"ts", 5}, {"temp", 41.0}, {"temp_max", nullptr}}));
  // avg 12 is written as a floating-point number.
  EXPECT_EQ(reports::series_stats(json::array({{{"a", 12}}}), "a")["avg"].dump(), "12.0");
}

TEST(ReportsPeriods, NoHistoryNotesOnlyTheHealthReports) {
  GenHome h;
  json perf = rep_report_of(h.host, "performance", {{"range", "90d"}});
  EXPECT_EQ(perf["sections"]["range"], "90d");
  EXPECT_EQ(perf["sections"]["summary"]["points"], 0);
  EXPECT_EQ(perf["unavailable"], json::array());
  json temp = rep_report_of(h.host, "temperature");
  EXPECT_EQ(temp["sections"]["range"], "7d");
  EXPECT_TRUE(temp["sections"]["current"].is_array());
  EXPECT_TRUE(temp["sections"]["cpu_temp_c"].is_null());
}

// Sections read the machine the report is made for, here a fixture tree and
// a runner that knows only `ip`, never the machine the test runs on.
TEST(ReportsGenerate, SectionsReadTheReportsHost) {
  GenHome h;
  zorq_test::write_file(h.dir.path / "sys/class/hwmon/hwmon0/name", "k10temp\n");
  zorq_test::write_file(h.dir.path / "sys/class/hwmon/hwmon0/temp1_input", "47500\n");
  zorq_test::write_file(h.dir.path / "sys/class/net/eth9/speed", "2500\n");
  std::vector<std::string> ran;
  h.host.runner = [&](std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds,
                      const core::exec::RunOptions&) -> core::AppResult<core::exec::CommandOutput> {
    std::string line(program);
    for (const auto& a : args) line += " " + a;
    ran.push_back(line);
    core::exec::CommandOutput out;
    if (line == "ip -j addr")
      out.out =
          R"([{"ifname":"eth9","operstate":"UP","addr_info":[{"family":"inet","local":"10.9.9.9","prefixlen":24}]}])";
    else if (line == "ip -j -s link")
      out.out = "[]";
    else
      return core::AppError::make(core::ErrorCode::MissingDependency,
                                  "'" + std::string(program) + "' is not installed");
    return out;
  };
  h.host.tool_lookup = [](std::string_view) { return std::optional<std::string>(); };

  json net = rep_report_of(h.host, "network");
  const json& interfaces = net["sections"]["interfaces"];
  ASSERT_EQ(interfaces["interfaces"].size(), 1u) << interfaces.dump();
  EXPECT_EQ(interfaces["interfaces"][0]["name"], "eth9");
  EXPECT_EQ(interfaces["interfaces"][0]["ipv4"], json::array({"10.9.9.9/24"}));
  EXPECT_EQ(interfaces["interfaces"][0]["speed_mbps"], 2500);
  EXPECT_EQ(interfaces["nm_available"], false);
  EXPECT_EQ(ran.front(), "ip -j addr");

  json temp = rep_report_of(h.host, "temperature");
  EXPECT_EQ(
      temp["sections"]["current"],
      json::array({{{"chip", "k10temp"}, {"label", "temp1"}, {"celsius", 47.5}, {"crit", nullptr}, {"max", nullptr}}}));
}

// A section waiting for a reply another section reads gets it once given,
// and is let go, not left waiting, when the giver ends without giving it.
TEST(ReportsGenerate, HandoffWaitsForTheGiverAndReleasesOnClose) {
  reports::Handoff h;
  std::thread giver([&] {
    h.give("ssh", json{{"data", {{"installed", false}}}});
    h.close();
  });
  auto ssh = h.take("ssh");
  giver.join();
  ASSERT_TRUE(ssh);
  EXPECT_EQ((*ssh)["data"]["installed"], false);
  EXPECT_FALSE(h.take("listening"));
}

}  // namespace
