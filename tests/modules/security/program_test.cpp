// The audits as whole-program queries: the same data under both sudo names,
// the Secure Boot row, the first look at the permission changes, and the
// crontab and PCI readers against fake tools in a private mount namespace.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;

class SecProgram : public ::testing::Test {
 protected:
  zorq_test::TempDir tmp_;
  zorq_test::ScopedEnv home_{"HOME", (tmp_.path / "home").c_str()};
  zorq_test::ScopedEnv data_{"ZORQ_DATA_DIR", (tmp_.path / "data").c_str()};
  zorq_test::ScopedEnv config_{"ZORQ_CONFIG_DIR", (tmp_.path / "config").c_str()};

  json query(const std::string& name) {
    auto r = zorq_test::run_program({"--query", name});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return r.status == 0 ? json::parse(r.out) : json();
  }
  // Exit 77 (no namespace here) gives null.
  json in_namespace(const std::string& name) {
    const std::string ns = (zorq_test::fixtures_root() / "../ns/run").lexically_normal().string();
    auto r = core::exec::run(ns, {"--tools", zorq_test::fixture("security/tools").string(), "--", zorq_test::program(),
                                  "--query", name},
                             std::chrono::seconds(60));
    EXPECT_TRUE(r);
    if (!r || r->code == 77) return nullptr;
    EXPECT_EQ(r->code, 0) << r->stderr;
    return r->code == 0 ? json::parse(r->stdout) : json();
  }
};

}  // namespace

TEST_F(SecProgram, BothSudoNamesAndSecureBoot) {
  json a = query("security.sudo"), b = query("users.sudo");
  EXPECT_EQ(a["data"], b["data"]);
  EXPECT_EQ(a["_availability"], b["_availability"]);
  EXPECT_EQ(a["_availability"]["status"], "partial");

  json sb = query("security.secureboot");
  EXPECT_EQ(sb["_availability"]["status"], "available");
  EXPECT_TRUE(sb["data"]["state"] == "enabled" || sb["data"]["state"] == "disabled" || sb["data"]["state"] == "unknown" ||
              sb["data"]["state"] == "unsupported");

}

TEST_F(SecProgram, FirstLookRecordsThePermissionBaseline) {
  json v = query("changes.permissions")["data"];
  ASSERT_EQ(v["history"].size(), 1u);
  EXPECT_EQ(v["history"][0]["kind"], "baseline");
  EXPECT_EQ(v["history"][0]["summary"], "Baseline recorded (" + std::to_string(v["items"].size()) + " items)");
  EXPECT_EQ(v["since"], v["checked"]);
  json check = query("changes.permissions_check")["data"];
  EXPECT_EQ(check["result"], json::parse(R"J({"baseline":false,"changed":false,"diff":{"added":[],"changed":[],"removed":[]}})J"));
  EXPECT_EQ(check["view"]["since"], v["since"]);
}

TEST_F(SecProgram, CrontabAndPciFromFakeTools) {
  json persistence = in_namespace("security.persistence");
  if (persistence.is_null()) GTEST_SKIP() << "no private mount namespace here";
  std::vector<json> cron;
  for (const auto& i : persistence["data"]["indicators"])
    if (i["where"] == "user crontab") cron.push_back(i);
  ASSERT_EQ(cron.size(), 2u);
  EXPECT_EQ(cron[0]["detail"], "MAILTO=me");
  EXPECT_EQ(cron[0]["severity"], "info");
  EXPECT_EQ(cron[1]["severity"], "suspicious");

  json hw = in_namespace("changes.hardware");
  json items = json::object();
  for (const auto& i : hw["data"]["items"]) items[i["item"].get<std::string>()] = i["value"];
  EXPECT_EQ(items["PCI 00:02.0"], "Intel Corporation [8086] UHD Graphics 620 [5917]");
  EXPECT_EQ(items["PCI 00:1f.3"], "Intel Corporation [8086] Audio [9d71]");
}
