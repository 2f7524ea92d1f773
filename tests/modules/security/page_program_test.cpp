// The login and event queries as whole programs beside a private journald
// (tests/support/with-journal), as root and as another account, and the privacy
// query's sensitive snap connections from the fixture snapd.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

namespace {
using core::json;

std::vector<json> spp_replies(const std::string& out) {
  std::vector<json> replies;
  for (auto line : core::util::split_lines(out)) replies.push_back(json::parse(line, nullptr, false));
  return replies;
}

TEST(SecPageJournal, FailedLoginsAsRootAndAsAnotherAccount) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir home;
  ::chmod(home.path.c_str(), 0777);
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::ScopedEnv c("ZORQ_CONFIG_DIR", (home.path / "config").c_str());
  zorq_test::ScopedEnv d("ZORQ_DATA_DIR", (home.path / "data").c_str());
  const std::string as_other = "as() { " + zorq_test::as_account_shell(zorq_test::unused_uid()) + " \"$@\"; }\n";
  const std::string script =
      as_other +
      "for i in 1 2 3; do printf 'MESSAGE=pam_unix(sshd:auth): authentication failure; password=hunter2\\n"
      "SYSLOG_FACILITY=10\\nPRIORITY=5\\n' | logger --journald; done\n"
      "i=0; until [ \"$(journalctl -q -o cat -g hunter2 | wc -l)\" -ge 3 ]; do i=$((i+1)); "
      "[ $i -gt 500 ] && exit 3; sleep 0.01; done\n"
      "\"$1\" --query security.logins | tr -d '\\n'; echo\n"
      "\"$1\" --query security.events | tr -d '\\n'; echo\n"
      "as \"$1\" --query security.logins | tr -d '\\n'; echo\n"
      "as \"$1\" --query security.events | tr -d '\\n'; echo\n";
  const std::string harness = zorq_test::tests_file("support/with-journal");
  auto r = core::exec::run(harness, {"/bin/sh", "-c", script, "sh", zorq_test::program_for_anyone()}, std::chrono::seconds(110));
  ASSERT_TRUE(r) << r.error().message;
  if (r->code == 77) {
    if (std::getenv("CI")) FAIL() << r->err;
    GTEST_SKIP() << r->err;
  }
  ASSERT_EQ(r->code, 0) << r->err;
  EXPECT_EQ(r->out.find("hunter2"), std::string::npos);
  auto replies = spp_replies(r->out);
  ASSERT_EQ(replies.size(), 4u) << r->out;
  const json &logins = replies[0], &events = replies[1], &other_logins = replies[2], &other_events = replies[3];
  EXPECT_EQ(logins["_availability"], json({{"status", "available"}, {"reason", ""}}));
  EXPECT_EQ(logins["data"]["failed_count_30d"], 3);
  EXPECT_EQ(events["_availability"], json({{"status", "available"}}));
  size_t auth_failures = 0;
  for (const auto& e : events["data"]["auth"])
    if (e["message"].get<std::string>().starts_with("pam_unix(sshd:auth): authentication failure")) ++auth_failures;
  EXPECT_EQ(auth_failures, 3u);
  EXPECT_EQ(
      other_logins["_availability"],
      json({{"status", "partial"}, {"reason", "Join the 'adm' group to see failed logins from the system journal"}}));
  EXPECT_EQ(other_events["_availability"]["status"], "partial");
}

TEST(SecPageSnaps, SensitiveConnectionsFromTheFixtureSnapd) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir home;
  const std::string env_tool = zorq_test::tests_file("tools/fake-snap-env");
  auto r = core::exec::run("env",
                           {"HOME=" + home.path.string(), "ZORQ_CONFIG_DIR=" + (home.path / "c").string(),
                            "ZORQ_DATA_DIR=" + (home.path / "d").string(), "FAKE_SNAP_LOG=" + home.path.string(),
                            env_tool, zorq_test::program(), "--query", "security.privacy"},
                           std::chrono::seconds(90));
  ASSERT_TRUE(r) << r.error().message;
  if (r->code == 77) {
    if (std::getenv("CI")) FAIL() << r->err;
    GTEST_SKIP() << r->err;
  }
  ASSERT_EQ(r->code, 0) << r->err;
  json reply = json::parse(r->out);
  EXPECT_EQ(reply["_availability"]["status"], "available");
  // hello's home plug is connected; its network plug and other snaps' are not sensitive.
  EXPECT_EQ(reply["data"]["sensitive_snap_permissions"],
            json::parse(R"J([{"app":"hello","interface":"home","plug":"hello:home"}])J"));
  EXPECT_EQ(reply["data"]["gnome"].size(), 12u);
}

}  // namespace
