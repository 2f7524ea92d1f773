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
#include "support/program_queries.hpp"

namespace {
using core::json;

// Gives the tests below query() and in_namespace(), both from the base. GoogleTest builds a new
// instance for each TEST_F, so this constructor runs once per test.
class SecProgram : public zorq_test::ProgramQueries {
 protected:
  SecProgram() : ProgramQueries("security/tools", {}, std::chrono::seconds(60)) {}
};

}  // namespace

TEST_F(SecProgram, BothSudoNamesAndSecureBoot) {
  // Both names must give equal data and equal availability, here "partial".
  json a = query("security.sudo"), b = query("users.sudo");
  EXPECT_EQ(a["data"], b["data"]);
  EXPECT_EQ(a["_availability"], b["_availability"]);
  EXPECT_EQ(a["_availability"]["status"], "partial");

  json sb = query("security.secureboot");
  EXPECT_EQ(sb["_availability"]["status"], "available");
  // Any of the four states passes, "unsupported" included, but the row itself must be available.
  EXPECT_TRUE(sb["data"]["state"] == "enabled" || sb["data"]["state"] == "disabled" || sb["data"]["state"] == "unknown" ||
              sb["data"]["state"] == "unsupported");

}

TEST_F(SecProgram, FirstLookRecordsThePermissionBaseline) {
  // This query comes first because it records the baseline that the later check compares with.
  json v = query("changes.permissions")["data"];
  ASSERT_EQ(v["history"].size(), 1u);
  EXPECT_EQ(v["history"][0]["kind"], "baseline");
  EXPECT_EQ(v["history"][0]["summary"], "Baseline recorded (" + std::to_string(v["items"].size()) + " items)");
  EXPECT_EQ(v["since"], v["checked"]);
  // A baseline exists by now, so the check reports baseline false and an empty diff, and "since"
  // stays at the time of the first look.
  json check = query("changes.permissions_check")["data"];
  EXPECT_EQ(check["result"], json::parse(R"J({"baseline":false,"changed":false,"diff":{"added":[],"changed":[],"removed":[]}})J"));
  EXPECT_EQ(check["view"]["since"], v["since"]);
}

TEST_F(SecProgram, CrontabAndPciFromFakeTools) {
  json persistence = in_namespace("security.persistence");
  // A null reply means no namespace, so the test skips before it looks inside the reply.
  if (persistence.is_null()) GTEST_SKIP() << "no private mount namespace here";
  std::vector<json> cron;
  for (const auto& i : persistence["data"]["indicators"])
    if (i["where"] == "user crontab") cron.push_back(i);
  // ASSERT stops the test here on a wrong count, as the next lines index cron[0] and cron[1].
  ASSERT_EQ(cron.size(), 2u);
  EXPECT_EQ(cron[0]["detail"], "MAILTO=me");
  EXPECT_EQ(cron[0]["severity"], "info");
  EXPECT_EQ(cron[1]["severity"], "suspicious");

  json hw = in_namespace("changes.hardware");
  json items = json::object();
  // Keyed by item name, so the order of the reply does not matter.
  for (const auto& i : hw["data"]["items"]) items[i["item"].get<std::string>()] = i["value"];
  EXPECT_EQ(items["PCI 00:02.0"], "Intel Corporation [8086] UHD Graphics 620 [5917]");
  EXPECT_EQ(items["PCI 00:1f.3"], "Intel Corporation [8086] Audio [9d71]");
}
