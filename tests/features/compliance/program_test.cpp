// The compliance reports as whole-program queries against fake findmnt,
// dpkg, systemctl and pro in a private mount namespace, beside the reports
// they read.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "modules/system/overview.hpp"
#include "support/fixtures.hpp"
#include "support/program_queries.hpp"

namespace {
using core::json;

// apt-get is hidden: its simulations would take most of the time, and
// nothing here reads them.
class ComplianceProgram : public zorq_test::ProgramQueries {
 protected:
  // Both commands the program runs and the ones it must not find are fixed here, so each test in
  // the fixture queries under the same conditions.
  ComplianceProgram() : ProgramQueries("compliance/tools", {"apt-get"}, std::chrono::seconds(100)) {}
};

// Ids keep the order of the reply, so comparing the result with a literal list checks order as
// well as membership. An id that is not a string throws and fails the test.
std::vector<std::string> cp_ids(const json& checks) {
  std::vector<std::string> ids;
  for (const auto& c : checks) ids.push_back(c["id"]);
  return ids;
}

}  // namespace

TEST_F(ComplianceProgram, ValidationAgainstFakeTools) {
  const json e = in_namespace("settings.validation");
  // A null reply means that no private mount namespace could be made, so the test is skipped. This
  // has to come before e["data"], because indexing a const null value throws.
  if (e.is_null()) GTEST_SKIP() << "no private mount namespace here";
  const json& checks = e["data"]["checks"];
  // Pins the position of each check, which the numbered lookups below rely on: 0 is fstab, 1 apt,
  // 2 dpkg and 8 systemd.
  EXPECT_EQ(cp_ids(checks), (std::vector<std::string>{"fstab", "apt", "dpkg", "hosts", "dns", "timezone", "locale",
                                                       "grub", "systemd", "netplan", "sudoers", "environment"}));
  EXPECT_EQ(checks[0]["status"], "fail");
  // The leading spaces are part of the expected text: the detail keeps the tool's line as printed.
  EXPECT_EQ(checks[0]["detail"], "   [E] unreachable source: UUID=dead");
  EXPECT_EQ(checks[1]["status"], "fail");  // apt-get cannot run
  EXPECT_EQ(checks[2]["status"], "fail");
  EXPECT_EQ(checks[2]["detail"], "The following packages are only half configured, probably due to problems");
  EXPECT_EQ(checks[8]["status"], "warn");
  EXPECT_EQ(checks[8]["detail"], "degraded");
  // The totals are recounted from the rows instead of being fixed numbers. Each comparison adds 0
  // or 1, and a row that is "pass" or "info" adds to neither total.
  size_t failed = 0, warnings = 0;
  for (const auto& c : checks) {
    failed += c["status"] == "fail";
    warnings += c["status"] == "warn";
  }
  EXPECT_EQ(e["data"]["failed"], failed);
  EXPECT_EQ(e["data"]["warnings"], warnings);
}

TEST_F(ComplianceProgram, ProClientAgainstFakeTools) {
  const json e = in_namespace("security.vulnerabilities");
  if (e.is_null()) GTEST_SKIP() << "no private mount namespace here";
  const json& d = e["data"];
  EXPECT_EQ(d["pro_note"], "");
  EXPECT_EQ(d["pro"]["summary"]["num_universe_packages"], 12);
  // An assertion rather than an expectation, because the next line reads element 0.
  ASSERT_EQ(d["pro"]["esm_pending"].size(), 1u);
  EXPECT_EQ(d["pro"]["esm_pending"][0]["package"], "libzip4");
  // Compared with the reply's own list, so this also holds when no update is pending.
  EXPECT_EQ(d["confirmed"]["count"], d["confirmed"]["packages"].size());

  {
    // The inner block bounds the life of this variable, so only the query inside it meets the
    // failing client.
    zorq_test::ScopedEnv pro("ZORQ_FAKE_PRO", "fail");
    // The "data" part is copied into f, since the reply it comes from is a temporary. No null
    // check is needed: the first query has already shown that a namespace can be made.
    const json f = in_namespace("security.vulnerabilities")["data"];
    EXPECT_EQ(f["pro"], nullptr);
    EXPECT_EQ(f["pro_note"], "pro security-status failed: This command must be run as root (try using sudo).");
  }
}

// The checklist agrees with its sources as the program answers them.
TEST_F(ComplianceProgram, ChecklistMatchesItsSources) {
  const json c = in_namespace("security.compliance");
  if (c.is_null()) GTEST_SKIP() << "no private mount namespace here";
  const json score = in_namespace("security.score");
  const json av = query("security.antivirus");
  const json pw = query("security.password_policy");
  EXPECT_EQ(c["_availability"]["status"], "available");
  const json& controls = c["data"]["controls"];
  // Stops the test before the fixed positions below, up to 11, could run past the end.
  ASSERT_EQ(controls.size(), 13u);
  // The score lists its checks in an order of its own.
  for (size_t i = 0; i < 9; ++i) {
    // Stays null when the score has no check with this id, and the assertion after the search then
    // names the control that has no source.
    json check;
    for (const auto& k : score["data"]["checks"])
      if (k["id"] == controls[i]["id"]) check = k;
    ASSERT_TRUE(check.is_object()) << controls[i]["id"];
    // The two reports name the same things differently: the score's "result" is the checklist's
    // "status", and its "detail" is the "evidence".
    EXPECT_EQ(controls[i]["status"], check["result"]) << check["id"];
    EXPECT_EQ(controls[i]["evidence"], check["detail"]) << check["id"];
  }
  // What is installed depends on the machine, so control 9 is held to fixed values only when no
  // product was found.
  if (av["data"]["products"].empty()) {
    EXPECT_EQ(av["data"]["status"], "none");
    EXPECT_EQ(controls[9]["status"], "fail");
    EXPECT_EQ(controls[9]["evidence"], "No endpoint protection product detected");
  }
  // The number comes from the policy reply itself: with passed at 4 the evidence must read "4 of 6
  // password checks pass".
  EXPECT_EQ(controls[11]["evidence"], std::to_string(pw["data"]["passed"].get<int>()) + " of 6 password checks pass");

  // Unknown controls are left out of the evaluated count, so they do not pull the percentage down.
  size_t passed = 0, evaluated = 0;
  for (const auto& k : controls) {
    passed += k["status"] == "pass";
    evaluated += k["status"] != "unknown";
  }
  EXPECT_EQ(c["data"]["passed"], passed);
  EXPECT_EQ(c["data"]["evaluated"], evaluated);
  // Integer division rounds down: 7 passed of 11 evaluated is 700 / 11, which gives 63.
  EXPECT_EQ(c["data"]["percent"], passed * 100 / evaluated);

  const auto host = core::util::read_trimmed("/proc/sys/kernel/hostname");
  // The expected value follows the machine: the trimmed kernel host name, or null where it cannot
  // be read.
  EXPECT_EQ(c["data"]["hostname"], host ? json(*host) : json(nullptr));
  const auto release = modules::system::os_release(core::host());
  const auto pretty = release.find("PRETTY_NAME");
  EXPECT_EQ(c["data"]["os"], pretty != release.end() ? json(pretty->second) : json(nullptr));

  // This machine's lifecycle reply feeds control 11.
  const json lc = query("updates.lifecycle");
  const json& lcd = lc["data"];
  // Controls are counted from zero here, so control 11 is index 10. Without an available lifecycle
  // reply it must be "unknown" with a fixed text, while the reply's data still has a codename
  // member.
  if (lc["_availability"]["status"] != "available") {
    EXPECT_EQ(controls[10]["status"], "unknown");
    EXPECT_EQ(controls[10]["evidence"], "Release and end of support unknown");
    EXPECT_TRUE(lcd.contains("codename"));
  } else {
    EXPECT_EQ(controls[10]["evidence"], lcd["release"].get<std::string>() + " · standard support until " +
                                            lcd["standard_support_ends"].get<std::string>());
  }
}
