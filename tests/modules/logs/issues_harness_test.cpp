// Issue detection, its advice and the bundle against a real journald in a
// private namespace (tests/support/with-journal).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;

std::vector<std::string> ih_pieces(const std::string& out) {
  std::vector<std::string> parts(1);
  for (auto line : core::util::split_lines(out)) {
    if (line == "@@")
      parts.emplace_back();
    else
      parts.back().append(line).append("\n");
  }
  return parts;
}

// The action probe of this build (built beside the tests).
std::string ih_probe() {
  return (std::filesystem::path(zorq_test::program()).parent_path() / "tests/zorq-action-probe").string();
}

class IssuesHarness : public testing::Test {
 protected:
  void SetUp() override {
    ::chmod(home.path.c_str(), 0777);
    if (!zorq_test::tool_namespace_available()) {
      if (std::getenv("CI")) FAIL() << "no private mount namespace in CI";
      GTEST_SKIP() << "no private mount namespace here";
    }
  }
  std::vector<std::string> in_journal(const std::string& script) {
    auto support = (zorq_test::fixtures_root() / ".." / "support/with-journal").lexically_normal().string();
    auto r = core::exec::run(support, {"/bin/sh", "-c", script, "sh", zorq_test::program(), ih_probe()},
                             std::chrono::seconds(170));
    if (!r) {
      ADD_FAILURE() << r.error().message;
      return {};
    }
    if (r->code == 77) {
      if (std::getenv("CI")) ADD_FAILURE() << r->stderr;
      skipped = true;
      return {};
    }
    EXPECT_EQ(r->code, 0) << r->stderr << r->stdout;
    return ih_pieces(r->stdout);
  }
  zorq_test::TempDir home;
  zorq_test::ScopedEnv env_home{"HOME", home.path.c_str()};
  zorq_test::ScopedEnv env_config{"ZORQ_CONFIG_DIR", (home.path / "config").c_str()};
  zorq_test::ScopedEnv env_data{"ZORQ_DATA_DIR", (home.path / "data").c_str()};
  bool skipped = false;
};

constexpr const char* kIhAwait =
    "await() { i=0; until journalctl -q -o cat \"$@\" | grep -q .; do i=$((i+1)); "
    "[ $i -gt 500 ] && { echo 'entry never arrived' >&2; exit 3; }; sleep 0.01; done; }\n";

TEST_F(IssuesHarness, ErrorLinesThisBootBecomeABootIssueWithAdvice) {
  auto parts = in_journal(std::string(kIhAwait) +
                          "for i in 1 2 3; do systemd-cat -t zorqissue -p err echo x; done\n"
                          "i=0; until [ \"$(journalctl -q -o cat -t zorqissue | wc -l)\" -ge 3 ]; do i=$((i+1)); "
                          "[ $i -gt 500 ] && exit 3; sleep 0.01; done\n"
                          "\"$1\" --query logs.issues; echo @@\n"
                          "journalctl -b -p 3 -q --no-pager -o cat | wc -l; echo @@\n"
                          "\"$1\" --query logs.recommendations\n");
  if (skipped) GTEST_SKIP() << "no journal harness here";
  ASSERT_EQ(parts.size(), 3u);
  json issues = json::parse(parts[0]);
  const int n = std::stoi(parts[1]);
  ASSERT_GE(n, 3);
  json want = {{"area", "boot"},
               {"detail", "See Logs → Boot"},
               {"severity", n >= 51 ? "warning" : "info"},
               {"title", std::to_string(n) + " error-level messages this boot"}};
  const json& list = issues["data"]["issues"];
  EXPECT_NE(std::find(list.begin(), list.end(), want), list.end()) << issues.dump();
  json recs = json::parse(parts[2]);
  ASSERT_EQ(recs["data"].size(), list.size());
  bool found = false;
  for (const auto& r : recs["data"])
    if (r["issue"] == want["title"]) {
      found = true;
      EXPECT_EQ(r["recommendation"], "Review the related log entries.");
      EXPECT_TRUE(r["repair_action"].is_null());
    }
  EXPECT_TRUE(found) << recs.dump();
}

TEST_F(IssuesHarness, BundleHoldsNoSecretOfTheJournal) {
  auto parts = in_journal(std::string(kIhAwait) +
                          "printf 'MESSAGE=x password=hunter2\\nPRIORITY=3\\n' | logger --journald\n"
                          "await -g hunter2\n"
                          "mkdir -p \"$HOME/out\"\n"
                          "\"$2\" run \"{\\\"kind\\\":\\\"diagnostic_bundle\\\",\\\"dest\\\":\\\"$HOME/out\\\"}\" >/dev/null; echo @@\n"
                          "tar xzf \"$HOME\"/out/*.tar.gz -O | grep -c hunter2; echo @@\n"
                          "tar xzf \"$HOME\"/out/*.tar.gz -O | grep -c 'password=\\[REDACTED\\]'\n");
  if (skipped) GTEST_SKIP() << "no journal harness here";
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "0\n");
  EXPECT_NE(parts[2], "0\n");
}

}  // namespace
