#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "features/reports/report.hpp"
#include "features/reports/saved.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

using reports_test::kDay;
using reports_test::kNow;

struct SavedHome : reports_test::Home {
  fs::path reports() const { return dir.path / "data" / "reports"; }
  // Operation-history lines, oldest first as the log holds them.
  void operations(const std::vector<json>& lines) const {
    std::string text;
    for (const json& l : lines) text += l.dump() + "\n";
    fs::create_directories(dir.path / "data" / "history");
    zorq_test::write_file(dir.path / "data" / "history" / "operations.jsonl", text);
  }
};

std::vector<std::string> rep_titles_of(const json& list) {
  std::vector<std::string> out;
  for (const json& e : list) out.push_back(e.value("title", ""));
  return out;
}

std::vector<std::string> rep_weekly_run(int from, int to) {
  std::vector<std::string> names;
  for (int n = from; n <= to; ++n) names.push_back(fmt::format("weekly-20250101-000{}.json", n));
  return names;
}

TEST(ReportsSurplus, DeletesTheOldestByTheirStampAcrossKindsNeverTheNewFile) {
  {
    // A daily report beside 200 weekly ones: by name order the new daily
    // file would be the first to go.
    auto names = rep_weekly_run(100, 299);
    names.push_back("daily-20260301-120000.json");
    EXPECT_EQ(reports::surplus(names, 200, "daily-20260301-120000.json"),
              std::vector<std::string>{"weekly-20250101-000100.json"});
  }
  {
    // 150 weekly (older) and 60 daily (newer) and one new weekly: the eleven
    // oldest weekly files go, whatever the kinds' names.
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i) names.push_back(fmt::format("weekly-20250101-{:06}.json", i));
    for (int i = 0; i < 60; ++i) names.push_back(fmt::format("daily-20250601-{:06}.json", i));
    names.push_back("weekly-20260301-120000.json");
    auto gone = reports::surplus(names, 200, "weekly-20260301-120000.json");
    ASSERT_EQ(gone.size(), 11u);
    EXPECT_EQ(gone.front(), "weekly-20250101-000000.json");
    EXPECT_EQ(gone.back(), "weekly-20250101-000010.json");
  }
  {
    // Entries without a stamp count as oldest; a new file stamped before the
    // others (the clock went back) still stays.
    auto names = rep_weekly_run(100, 299);
    names.push_back("notes.txt");
    names.push_back("weekly-20200101-000000.json");
    auto gone = reports::surplus(names, 200, "weekly-20200101-000000.json");
    EXPECT_EQ(gone, (std::vector<std::string>{"notes.txt", "weekly-20250101-000100.json"}));
  }
  EXPECT_TRUE(reports::surplus(rep_weekly_run(100, 299), 200, "x").empty());
}

TEST(ReportsSaved, GenerateAndSaveWritesAPrivateRedactedFileAndPrunes) {
  SavedHome h;
  h.operations({{{"ts", kNow - 1000}, {"module", "cleanup"}, {"title", "token ghp_abcdefghijklmnopqrstuvwxyz0123456789"}}});
  fs::create_directories(h.reports());
  for (const auto& n : rep_weekly_run(100, 299)) zorq_test::write_file(h.reports() / n, "{}");

  auto saved = reports::generate_and_save(h.host, "changes");
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved.value(), (h.reports() / "changes-20260301-120000.json").string());
  struct stat st {};
  ASSERT_EQ(::stat(saved.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(h.reports().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  json report = json::parse(zorq_test::read_file(saved.value()));
  EXPECT_EQ(report["kind"], "changes");
  EXPECT_EQ(report["title"], "System change history");
  ASSERT_EQ(report["sections"]["operations"].size(), 1u);
  std::string title = report["sections"]["operations"][0]["title"];
  EXPECT_EQ(title.find("ghp_abcdef"), std::string::npos) << title;

  EXPECT_FALSE(fs::exists(h.reports() / "weekly-20250101-000100.json"));
  EXPECT_TRUE(fs::exists(h.reports() / "weekly-20250101-000101.json"));
  size_t count = std::distance(fs::directory_iterator(h.reports()), fs::directory_iterator());
  EXPECT_EQ(count, 200u);

  // The listing: newest name first, whatever was saved last.
  json list = reports::saved().value["data"];
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list[0]["name"], "weekly-20250101-000299.json");
  EXPECT_EQ(list[199]["name"], "changes-20260301-120000.json");
  EXPECT_EQ(list[0]["size"], 2);
  EXPECT_EQ(list[0]["file"], (h.reports() / "weekly-20250101-000299.json").string());
}

TEST(ReportsSaved, UnknownKindsWriteNothing) {
  SavedHome h;
  for (const std::string& kind : std::vector<std::string>{"Daily", "../x", "daily ", "licences", std::string(1 << 20, 'a')}) {
    auto saved = reports::generate_and_save(h.host, kind);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Unknown report");
  }
  EXPECT_TRUE(!fs::exists(h.reports()) || fs::is_empty(h.reports()));
  EXPECT_EQ(reports::saved().value["data"], json::array());
  EXPECT_TRUE(fs::is_directory(h.reports()));
}

TEST(ReportsHistory, PeriodsModulesAndLimits) {
  SavedHome h;
  h.operations({
      {{"ts", kNow - 5000}, {"module", "cleanup"}, {"title", "a"}},
      {{"ts", kNow - 4000}, {"module", "software"}, {"title", "b"}},
      {{"ts", kNow - 40 * kDay}, {"module", "cleanup"}, {"title", "c"}},
      {{"ts", 0}, {"module", "cleanup"}, {"title", "d"}},
      {{"ts", 1.5}, {"module", "updates"}, {"title", "e"}},
  });
  auto sections = [&h](std::string_view kind, json args) {
    auto r = reports::generate(h.host, kind, args);
    EXPECT_TRUE(r) << r.error().text();
    return r.value()["data"]["sections"];
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(rep_titles_of(sections("maintenance", json::object())["operations"]), (V{"e", "a"}));
  EXPECT_EQ(rep_titles_of(sections("changes", json::object())["operations"]), (V{"e", "b", "a"}));
  EXPECT_EQ(rep_titles_of(sections("changes", {{"range", "90d"}})["operations"]), (V{"e", "c", "b", "a"}));
  EXPECT_EQ(rep_titles_of(sections("cleanup", {{"range", "24h"}})["operations"]), (V{"a"}));
  // Null, not missing.
  json changes = sections("changes", json::object());
  ASSERT_TRUE(changes.contains("cleanup"));
  EXPECT_TRUE(changes["cleanup"].is_null());
  EXPECT_TRUE(sections("cleanup", json::object()).at("audit").is_null());

  EXPECT_EQ(rep_titles_of(reports::change_history(3, "cleanup")), (V{"d", "c"}));
  EXPECT_EQ(rep_titles_of(reports::change_history(500, std::nullopt)), (V{"e", "d", "c", "b", "a"}));
  EXPECT_EQ(rep_titles_of(reports::change_history(500, "Cleanup")), V{});
  EXPECT_EQ(rep_titles_of(reports::change_history(0, std::nullopt)), V{});
}

}  // namespace
