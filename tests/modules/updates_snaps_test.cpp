// Pending upgrades from simulation output, the package lists' age and
// snapd's answers about one snap.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "modules/software/snaps.hpp"
#include "modules/updates/upgradable.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Upgradable, ParsesSimulationLinesAndMarksKeptBack) {
  auto p = updates::parse_inst_line(
      "Inst libssl3t64 [3.0.13-0ubuntu3.1] (3.0.13-0ubuntu3.4 Ubuntu:24.04/noble-updates, "
      "Ubuntu:24.04/noble-security [amd64])");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (updates::UpgradablePackage{"libssl3t64", "3.0.13-0ubuntu3.1", "3.0.13-0ubuntu3.4",
                                            "Ubuntu:24.04/noble-updates, Ubuntu:24.04/noble-security", true, false}));
  for (const char* bad : {"Inst", "Inst foo (1.0 x)", "Inst foo [1.0 (2.0 y)", "Conf foo [1] (2 a [b])", "Inst  "})
    EXPECT_FALSE(updates::parse_inst_line(bad)) << bad;
  auto no_paren = updates::parse_inst_line("Inst foo [1.0]");
  ASSERT_TRUE(no_paren);
  EXPECT_EQ(no_paren->to, "");
  EXPECT_EQ(no_paren->origin, "");
  auto records = updates::upgradable_from("Inst a [1] (2 x-updates [all])\nConf a (2)\nInst b [1] (2 y [all])\n",
                                          "Inst a [1] (2 x-updates [all])\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].kept_back);
  EXPECT_TRUE(records[1].kept_back);
  EXPECT_FALSE(records[1].security);
}

TEST(Upgradable, ListsAgeTakesTheNewestOfListsPartialAndTheStamp) {
  zorq_test::TempDir root;
  fs::create_directories(root.path / "var/lib/apt/lists/partial");
  fs::create_directories(root.path / "var/lib/apt/periodic");
  zorq_test::write_file(root.path / "var/lib/apt/periodic/update-success-stamp", "");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(root.path / "var/lib/apt/lists", old);
  fs::last_write_time(root.path / "var/lib/apt/lists/partial", old);
  auto t = updates::lists_refreshed_at(core::Host{.root = root.path});
  ASSERT_TRUE(t);
  EXPECT_GT(*t + 3600, static_cast<uint64_t>(std::time(nullptr)));
  fs::remove(root.path / "var/lib/apt/periodic/update-success-stamp");
  t = updates::lists_refreshed_at(core::Host{.root = root.path});
  ASSERT_TRUE(t);
  EXPECT_LT(*t + 40 * 3600, static_cast<uint64_t>(std::time(nullptr)));
  EXPECT_FALSE(updates::lists_refreshed_at(core::Host{.root = root.path / "none"}));
}

TEST(Snaps, ReadsSnapdReplies) {
  EXPECT_TRUE(software::snap_installed_in({{"status-code", 200}}));
  for (const json& body : {json{{"status-code", 404}}, json{{"status-code", 200.0}}, json{{"status-code", "200"}},
                           json::object(), json(nullptr)})
    EXPECT_FALSE(software::snap_installed_in(body)) << body;
  EXPECT_EQ(software::tracking_channel_in({{"result", {{"tracking-channel", "latest/stable"}}}}),
            std::optional<std::string>("latest/stable"));
  EXPECT_EQ(software::tracking_channel_in({{"result", {{"tracking-channel", 1}}}}), std::nullopt);
  EXPECT_EQ(software::tracking_channel_in({{"result", json::array()}}), std::nullopt);
}

}  // namespace
