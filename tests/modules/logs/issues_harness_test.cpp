// Issue detection, its advice and the bundle against a real journald in a
// private namespace (tests/support/with-journal).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixtures.hpp"
#include "support/journal_harness.hpp"

namespace {
using core::json;

// The action probe of this build (built beside the tests).
std::string ih_probe() {
  // Found relative to the running program, so the probe has to stay in the tests folder beside it.
  return (std::filesystem::path(zorq_test::program()).parent_path() / "tests/zorq-action-probe").string();
}

// The probe is $2; a bundle takes longer than a query.
class IssuesHarness : public zorq_test::JournalHarness {
 protected:
  std::vector<std::string> with_probe(const std::string& script) {
    return in_journal(script, {ih_probe()}, std::chrono::seconds(170));
  }
};

// The journal takes lines in asynchronously, so the script polls until all three can be read and
// gives up with exit code 3 after some 500 tries. The count is taken between the two queries,
// which must see the same number of error lines.
TEST_F(IssuesHarness, ErrorLinesThisBootBecomeABootIssueWithAdvice) {
  auto parts = with_probe("for i in 1 2 3; do systemd-cat -t zorqissue -p err echo x; done\n"
                          "i=0; until [ \"$(journalctl -q -o cat -t zorqissue | wc -l)\" -ge 3 ]; do i=$((i+1)); "
                          "[ $i -gt 500 ] && exit 3; sleep 0.01; done\n"
                          "\"$1\" --query logs.issues; echo @@\n"
                          "journalctl -b -p 3 -q --no-pager -o cat | wc -l; echo @@\n"
                          "\"$1\" --query logs.recommendations\n");
  // Must come before the size check, as a skipped run has no parts to count.
  if (skipped) GTEST_SKIP() << "no journal harness here";
  ASSERT_EQ(parts.size(), 3u);
  json issues = json::parse(parts[0]);
  const int n = std::stoi(parts[1]);
  ASSERT_GE(n, 3);
  // The title carries the count, so it is built from journalctl's own number: 3 lines give "3
  // error-level messages this boot" as "info". From 51 on the severity is "warning".
  json want = {{"area", "boot"},
               {"detail", "See Logs → Boot"},
               {"severity", n >= 51 ? "warning" : "info"},
               {"title", std::to_string(n) + " error-level messages this boot"}};
  const json& list = issues["data"]["issues"];
  EXPECT_NE(std::find(list.begin(), list.end(), want), list.end()) << issues.dump();
  json recs = json::parse(parts[2]);
  // Each issue has one recommendation, tied to it by title.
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
  auto parts = with_probe("printf 'MESSAGE=x password=hunter2\\nPRIORITY=3\\n' | logger --journald\n"
                          "await -g hunter2\n"
                          "mkdir -p \"$HOME/out\"\n"
                          "\"$2\" run \"{\\\"kind\\\":\\\"diagnostic_bundle\\\",\\\"dest\\\":\\\"$HOME/out\\\"}\" >/dev/null; echo @@\n"
                          "tar xzf \"$HOME\"/out/*.tar.gz -O | grep -c hunter2; echo @@\n"
                          "tar xzf \"$HOME\"/out/*.tar.gz -O | grep -c 'password=\\[REDACTED\\]'\n");
  if (skipped) GTEST_SKIP() << "no journal harness here";
  ASSERT_EQ(parts.size(), 3u);
  // grep -c prints 0 when nothing matches, so an exact "0" means the secret is nowhere in the
  // unpacked bundle.
  EXPECT_EQ(parts[1], "0\n");
  // Shows that the line did reach the bundle with its value masked; without this the check above
  // would also pass on a bundle that left the journal out.
  EXPECT_NE(parts[2], "0\n");
}

}  // namespace
