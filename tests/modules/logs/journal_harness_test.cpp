// The whole program against a real journald in a private namespace
// (tests/support/with-journal), and its journalctl arguments as a fake
// journalctl in a private tool folder receives them (tests/ns/run).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/journal_harness.hpp"
#include "support/other_account.hpp"

namespace {
using core::json;

// Parsing runs with exceptions off, so broken text comes back as a discarded value. The check then
// fails with the raw text shown, and the test goes on with that value.
json lh_reply(const std::string& text) {
  auto v = json::parse(text, nullptr, false);
  EXPECT_FALSE(v.is_discarded()) << text;
  return v;
}

// Each case runs one script in a fresh harness.
using LogsHarness = zorq_test::JournalHarness;

// Covers the path from a written entry to the masked reply. The search itself has to match the
// unmasked text, since the word searched for is the very word that is masked in the answer.
TEST_F(LogsHarness, SearchFindsTheEntryMasksTheSecretAndGivesJournalctlsCursor) {
  // The "@@" line splits the output, so this script gives two parts: the program's reply, then the
  // newest matching record as journalctl prints it. "$1" is the program under test.
  auto parts = in_journal("printf 'MESSAGE=login ok password=hunter2\\nSYSLOG_IDENTIFIER=zorqtest\\nPRIORITY=3\\n'"
                          " | logger --journald\n"
                          "await -g hunter2\n"
                          "\"$1\" --query logs.query '{\"grep\":\"hunter2\",\"lines\":10}'\n"
                          "echo @@; journalctl -q -o json -n 1 -g hunter2\n");
  // This has to come before the size check, because a run that did not take place has no two parts
  // to give.
  if (skipped) GTEST_SKIP() << "no journal harness here";
  ASSERT_EQ(parts.size(), 2u);
  // The whole raw reply is searched, not just the message, so the secret turning up in any other
  // member would fail here too.
  EXPECT_EQ(parts[0].find("hunter2"), std::string::npos) << parts[0];
  json reply = lh_reply(parts[0]);
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& d = reply["data"];
  // Stops the test on a wrong count, as indexing a const JSON array past its end is undefined.
  ASSERT_EQ(d["count"], 1);
  EXPECT_EQ(d["entries"][0]["ident"], "zorqtest");
  // The level name comes from the PRIORITY=3 written by the script.
  EXPECT_EQ(d["entries"][0]["level"], "err");
  EXPECT_EQ(d["entries"][0]["message"], "login ok password=[REDACTED]");
  EXPECT_EQ(d["entries"][0]["transport"], "journal");
  EXPECT_EQ(d["cursor"], lh_reply(parts[1])["__CURSOR"]);
}

TEST_F(LogsHarness, CountsTimesAndFailuresMatchJournalctl) {
  // Nine separators give ten parts. Each later index counts the "@@" lines before it, so a query
  // put in the middle shifts all those after it. The repeated "2h" query stays last for the window
  // check below.
  auto parts = in_journal("for i in 1 2 3 4 5; do systemd-cat -t zorqcount echo \"entry $i\"; done\n"
                          "await -t zorqcount -g 'entry 5'\n"
                          "\"$1\" --query logs.query '{\"lines\":50}'; echo @@\n"
                          "journalctl -q -o json -n 50 | wc -l; echo @@\n"
                          "\"$1\" --query logs.query '{\"since\":\"2h\"}'; echo @@\n"
                          "\"$1\" --query logs.query '{\"since\":\"-2h\"}'; echo @@\n"
                          "\"$1\" --query logs.query '{\"grep\":\"foo(\"}'; echo @@\n"
                          "\"$1\" --query logs.query '{\"grep\":\"zzzznomatch\"}'; echo @@\n"
                          "\"$1\" --query logs.query '{\"source\":\"boot\",\"boot\":\"-f\"}'; echo @@\n"
                          "\"$1\" --query logs.query '{\"source\":\"boot\",\"boot\":\"\"}'; echo @@\n"
                          "\"$1\" --query logs.query '{\"cursor\":\"-f\"}'; echo @@\n"
                          "\"$1\" --query logs.query '{\"since\":\"2h\"}'\n");
  if (skipped) GTEST_SKIP() << "no journal harness here";
  ASSERT_EQ(parts.size(), 10u);
  json fifty = lh_reply(parts[0]);
  EXPECT_EQ(fifty["_availability"]["status"], "available");
  // The expected count comes from journalctl with the same limit of 50, so entries that others
  // wrote to this journal do not upset it. std::stoi stops at the line break that wc leaves.
  EXPECT_EQ(fifty["data"]["count"], std::stoi(parts[1]));
  // Starting at the largest value lets the first entry pass. After that a time may be equal to the
  // one before but not later, which is newest first.
  int64_t before = INT64_MAX;
  for (const auto& e : fifty["data"]["entries"]) {
    // An assertion, because reading a null time as an integer on the next line would throw.
    ASSERT_TRUE(e["ts"].is_number_integer());
    EXPECT_LE(e["ts"].get<int64_t>(), before);
    before = e["ts"].get<int64_t>();
  }
  json since = lh_reply(parts[2]), signed_since = lh_reply(parts[3]);
  EXPECT_EQ(since["_availability"]["status"], "available");
  EXPECT_GT(since["data"]["count"].get<int>(), 0);
  // The journal may take an entry between the queries: "2h" asked again
  // after "-2h" bounds it from above, so the two read the same window.
  json since_again = lh_reply(parts[9]);
  // For example, counts of 6, 6 and 7 pass, and so do 6, 7 and 7. A "2h" read as a time in the
  // future would break the first bound or the check above.
  EXPECT_LE(since["data"]["count"], signed_since["data"]["count"]);
  EXPECT_LE(signed_since["data"]["count"], since_again["data"]["count"]);

  // A pattern journalctl rejects and a pattern that matches nothing must stay apart: the first is
  // "unsupported" with null data, the second "available" with a count of 0 and a null cursor.
  json bad = lh_reply(parts[4]);
  EXPECT_EQ(bad["_availability"]["status"], "unsupported");
  EXPECT_TRUE(bad["_availability"]["reason"].get<std::string>().starts_with("Bad pattern")) << bad.dump();
  EXPECT_TRUE(bad["data"].is_null());
  json none = lh_reply(parts[5]);
  EXPECT_EQ(none["_availability"]["status"], "available");
  EXPECT_EQ(none["data"]["count"], 0);
  EXPECT_TRUE(none["data"]["cursor"].is_null());

  // The reason shows that journalctl took "-f" as a boot descriptor. Read as an option it would
  // mean follow, and the query would not end by itself.
  json follow = lh_reply(parts[6]);
  EXPECT_EQ(follow["_availability"], json({{"status", "unsupported"}, {"reason", "Failed to parse boot descriptor '-f'"}}));
  EXPECT_EQ(lh_reply(parts[7])["_availability"]["status"], "unsupported");
  EXPECT_EQ(lh_reply(parts[8])["_availability"]["status"], "unsupported");
}

// The shell function "as" puts the other id in front of a command, so the writer and both readers
// run under the same id.
TEST_F(LogsHarness, AnAccountOutsideTheJournalGroupsGetsPartialExceptForItsOwnJournal) {
  // An id without an account, so without a group either; its entries go
  // to a journal file it may read.
  auto parts = in_journal("as() { " + zorq_test::as_account_shell(zorq_test::unused_uid()) + " \"$@\"; }\n" +
                          "as systemd-cat -t zorqpart echo visible\n"
                          "await -t zorqpart\n"
                          "as \"$1\" --query logs.query '{\"source\":\"system\",\"lines\":10}'; echo @@\n"
                          "as \"$1\" --query logs.query '{\"source\":\"user\",\"lines\":10}'\n");
  if (skipped) GTEST_SKIP() << "no journal harness here";
  ASSERT_EQ(parts.size(), 2u);
  json system = lh_reply(parts[0]), user = lh_reply(parts[1]);
  // The status is "partial" and not "unsupported", because the account can still read what it
  // wrote itself.
  EXPECT_EQ(system["_availability"]["status"], "partial");
  EXPECT_EQ(system["_availability"]["reason"],
            "Only your own logs are visible. Join the 'adm' group to read system logs.");
  EXPECT_EQ(user["_availability"]["status"], "available");
  // Exactly one entry: a second would mean that the account sees somebody else's records.
  ASSERT_EQ(system["data"]["count"], 1);
  EXPECT_EQ(system["data"]["entries"][0]["message"], "visible");
  // The data must match as a whole, cursor included, so the two sources differ just in their
  // availability.
  EXPECT_EQ(system["data"], user["data"]);
}

// The loop polls until both error entries can be read back. Without it the program could count
// before the second one has arrived, and the comparison would depend on timing.
TEST_F(LogsHarness, BootListCountsThisBootsErrorsAsJournalctlDoes) {
  auto parts = in_journal("systemd-cat -t zorqboot -p err echo x; systemd-cat -t zorqboot -p err echo x\n"
                          "until [ \"$(journalctl -q -o cat -t zorqboot | wc -l)\" -ge 2 ]; do sleep 0.01; done\n"
                          "\"$1\" --query logs.boots; echo @@\n"
                          "id=$(journalctl --list-boots -o json | sed 's/.*\"boot_id\":\"\\([0-9a-f]*\\)\".*/\\1/'); echo \"$id\"; echo @@\n"
                          "journalctl -b \"$id\" -p 3 -q --no-pager -o cat | wc -l\n");
  if (skipped) GTEST_SKIP() << "no journal harness here";
  ASSERT_EQ(parts.size(), 3u);
  json reply = lh_reply(parts[0]);
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& d = reply["data"];
  ASSERT_EQ(d["boots"].size(), 1u);
  // The echo in the script ends the id with a line break, which has to go before the comparison.
  const std::string id = core::util::trim(parts[1]);
  EXPECT_EQ(d["boots"][0]["boot_id"], id);
  EXPECT_EQ(d["current"], id);
  // The one boot in the list is also the running one, hence index 0 and no clean shutdown yet.
  EXPECT_EQ(d["boots"][0]["index"], 0);
  EXPECT_EQ(d["boots"][0]["clean_shutdown"], false);
  // "-p 3" selects priorities 0 to 3, so the program's error count has to include the graver
  // levels too. The lower bound on the next line keeps 0 against 0 from passing.
  EXPECT_EQ(d["boots"][0]["errors"], std::stoi(parts[2]));
  EXPECT_GE(d["boots"][0]["errors"].get<int>(), 2);
}

// The arguments journalctl receives, one per line, from a fake that logs them.
class LogsFakeJournalctl : public testing::Test {
 protected:
  void SetUp() override {
    ZORQ_NEED_TOOL_NAMESPACE();
    // Uses printf with a fixed format, since echo could take an argument such as "-n" as its own
    // option. The closing "@@" marks the end of one run, so a second run would show as a second
    // block.
    zorq_test::write_file(tools.path / "journalctl",
                          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$FAKE_LOG\"\n"
                          "echo @@ >> \"$FAKE_LOG\"\n");
  }

  // Removes the old log first, because the fake appends. The result is what journalctl received
  // for this one query, and it is empty if journalctl was not started.
  std::string args_of(const std::string& query_args) {
    std::filesystem::remove(home.path / "args.log");
    auto r = core::exec::run(zorq_test::tests_file("ns/run"),
                             {"--tools", tools.path.string(), "--", zorq_test::program(), "--query", "logs.query",
                              query_args},
                             std::chrono::seconds(60));
    EXPECT_TRUE(r) << r.error().message;
    if (!r) return {};
    // Exit code 77 means the namespace could not be had. It is passed on through the flag, because
    // GTEST_SKIP returns without a value and so cannot stand in a function that returns a string.
    if (r->code == 77) skipped = true;
    return zorq_test::read_file(home.path / "args.log");
  }

  // Must stay above the ScopedEnv members: members are built in order of declaration, and those
  // read home.path.
  zorq_test::TempDir home, tools;
  zorq_test::ScopedEnv env_home{"HOME", home.path.c_str()};
  zorq_test::ScopedEnv env_config{"ZORQ_CONFIG_DIR", (home.path / "config").c_str()};
  zorq_test::ScopedEnv env_data{"ZORQ_DATA_DIR", (home.path / "data").c_str()};
  // The same path that args_of clears and reads back; the fake finds it through the environment.
  zorq_test::ScopedEnv env_log{"FAKE_LOG", (home.path / "args.log").c_str()};
  bool skipped = false;
};

TEST_F(LogsFakeJournalctl, ValuesThatLookLikeOptionsStayValues) {
  struct Case {
    const char* args;
    const char* received;
  };
  // What every run begins with: the record members an entry shows, then the count.
  const std::string head =
      "-q\n--no-pager\n-o\njson\n"
      "--output-fields=PRIORITY,_SYSTEMD_UNIT,_SYSTEMD_USER_UNIT,UNIT,SYSLOG_IDENTIFIER,_COMM,_PID,MESSAGE,_TRANSPORT\n-n\n";
  // "--all" is no boot descriptor and falls back to 0, while "-f" is passed on inside its own
  // argument. "3d" gains its minus sign, and "lines":50 takes the place of the default 500.
  const Case cases[] = {
      {R"({"source":"boot","boot":"-f"})", "500\n--boot=-f\n@@\n"},
      {R"({"source":"boot","boot":"--all"})", "500\n--boot=0\n@@\n"},
      {R"({"grep":"-f","cursor":"-D/"})", "500\n-g\n-f\n--case-sensitive=false\n--after-cursor\n-D/\n@@\n"},
      {R"({"source":"kernel","priority":"4","lines":50,"since":"3d"})", "50\n-k\n-p\n4\n--since\n-3d\n@@\n"},
      {R"({"unit":"a b.service"})", nullptr},
  };
  for (const auto& c : cases) {
    std::string got = args_of(c.args);
    if (skipped) GTEST_SKIP() << "no tool namespace here";
    // A null expects an empty log, without even the common head, so a refused unit must not reach
    // journalctl at all.
    EXPECT_EQ(got, c.received ? head + c.received : "") << c.args;
  }
}

}  // namespace
