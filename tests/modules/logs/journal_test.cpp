// The journal query's argument list, its reply, the record converter, the
// reader check and the streaming line counter.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/fake_tools.hpp"
#include "modules/logs/journal.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
using LjArgs = std::vector<std::string>;

// Ends with "-n" on purpose, so the list is incomplete until lj_head adds the count. The order
// matters, as the tests compare whole lists.
const LjArgs kLjHead = {
    "-q", "--no-pager", "-o", "json",
    "--output-fields=PRIORITY,_SYSTEMD_UNIT,_SYSTEMD_USER_UNIT,UNIT,SYSLOG_IDENTIFIER,_COMM,_PID,MESSAGE,_TRANSPORT",
    "-n"};

// Works on a copy, so the shared head stays as it is for the next case.
LjArgs lj_head(const std::string& n) {
  LjArgs a = kLjHead;
  a.push_back(n);
  return a;
}

// For queries that should be accepted. A refusal fails with its message and gives an empty list,
// which cannot equal an expected one since those begin with the head.
LjArgs lj_args(const json& args) {
  auto r = logs::journal_args(args);
  EXPECT_TRUE(r.ok()) << args.dump() << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : LjArgs{};
}

// Turns both outcomes into one string, so a table can mix accepted and refused queries and compare
// them in the same way.
std::string lj_refusal(const json& args) {
  auto r = logs::journal_args(args);
  return r.ok() ? "accepted" : r.error().message;
}

// Whole numbers are held between 10 and 5000, and anything else takes 500. So 5 becomes 10 and
// 100000 becomes 5000, but -5 does not become 10: a negative number counts as no usable value and
// gives 500.
TEST(LogsJournalArgs, LineCountsAreHeldToTheirRangeAndOnlyWholeIntegersCount) {
  struct Case {
    const char* lines;  // JSON text, or null for no value
    const char* want;
  };
  // 18446744073709551615 still fits an unsigned 64-bit integer and is cut to 5000. One more no
  // longer fits, so the parser reads it as floating point and the default applies, as it does for
  // 100.0 and 1e2.
  const Case cases[] = {
      {"0", "10"},     {"5", "10"},     {"10", "10"},   {"11", "11"},   {"5000", "5000"},
      {"100000", "5000"}, {"-5", "500"}, {"2.5", "500"}, {"100.0", "500"}, {"1e2", "500"},
      {"\"100\"", "500"}, {"18446744073709551616", "500"}, {"18446744073709551615", "5000"},
      {"true", "500"}, {"null", "500"},  {nullptr, "500"},
  };
  for (const auto& c : cases) {
    json args = json::object();
    // Parsed from text so that each number gets the type it would have in a real query; a C++
    // literal would fix the type beforehand.
    if (c.lines) args["lines"] = json::parse(c.lines);
    EXPECT_EQ(lj_args(args), lj_head(c.want)) << (c.lines ? c.lines : "no value");
  }
  // Any value that is not an object takes every default.
  for (const json& v : {json(nullptr), json::array({1, 2}), json("x")}) EXPECT_EQ(lj_args(v), lj_head("500"));
}

// Source names are matched exactly, so "SYSTEM" adds no flag. The unit needs no source beside it,
// and "user" selects "--user-unit" just for a JSON true: the text "true" still gives "-u".
TEST(LogsJournalArgs, SourceBootAndUnitBuildTheirFlags) {
  struct Case {
    const char* args;
    LjArgs tail;
  };
  const std::string id(32, 'a');
  // A boot value counts with the source "boot" and is ignored with "system". An offset, a 32-digit
  // hex id and even an empty text are passed on, while "last", "--all" and the number -1 become
  // boot 0. A priority has to be text as well, so the number 3 adds nothing.
  const Case cases[] = {
      {R"({"source":"system"})", {}},
      {R"({"source":"unit"})", {}},
      {R"({"source":"SYSTEM"})", {}},
      {R"({"source":"kernel","priority":"4","lines":50})", {"-k", "-p", "4"}},
      {R"({"source":"user"})", {"--user"}},
      {R"({"source":"boot"})", {"--boot=0"}},
      {R"({"source":"boot","boot":"-1"})", {"--boot=-1"}},
      {R"({"source":"boot","boot":"0123456789abcdefABCDEF0123456789"})", {"--boot=0123456789abcdefABCDEF0123456789"}},
      // "-f" stays inside the one argument, where it can never mean "follow".
      {R"({"source":"boot","boot":"-f"})", {"--boot=-f"}},
      {R"({"source":"boot","boot":"last"})", {"--boot=0"}},
      {R"({"source":"boot","boot":"--all"})", {"--boot=0"}},
      {R"({"source":"boot","boot":""})", {"--boot="}},
      {R"({"source":"boot","boot":-1})", {"--boot=0"}},
      {R"({"source":"system","boot":"-1"})", {}},
      {R"({"source":"unit","unit":"ssh.service"})", {"-u", "ssh.service"}},
      {R"({"source":"unit","unit":"ssh.service","user":true})", {"--user-unit", "ssh.service"}},
      {R"({"unit":"ssh.service","user":"true"})", {"-u", "ssh.service"}},
      {R"({"unit":""})", {}},
      {R"({"priority":"3"})", {"-p", "3"}},
      {R"({"priority":"12"})", {"-p", "12"}},
      {R"({"priority":"warning"})", {"-p", "warning"}},
      {R"({"priority":3})", {}},
      {R"({"grep":"x","cursor":"s=abc"})", {"-g", "x", "--case-sensitive=false", "--after-cursor", "s=abc"}},
      // After its option, a value beginning with "-" is only ever that option's value.
      {R"({"cursor":"-f"})", {"--after-cursor", "-f"}},
  };
  for (const auto& c : cases) {
    // One row asks for 50 lines and the others name no count, so the expected head is worked out
    // from the row's own JSON.
    LjArgs want = lj_head(json::parse(c.args).value("lines", 500) == 50 ? "50" : "500");
    // The tail goes after the complete head, so the comparison also holds the flags to their place
    // and order.
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(lj_args(json::parse(c.args)), want) << c.args;
  }
}

// A bare "2h" is passed on as "-2h", because journalctl needs the sign to read it as a time before
// now. A value that already has its minus sign is left alone, and "+2h" is refused.
TEST(LogsJournalArgs, TimeRangeAcceptsThePatternAndSignsBareRelativeTimes) {
  struct Case {
    const char* value;
    const char* passed;  // null: refused
  };
  // The whole value has to fit the pattern, so "2h" with a line break after it is refused and not
  // trimmed. Dates need two digits in every part, which is why "2024-5-01" and the seconds ":3"
  // fail.
  const Case cases[] = {
      {"-2h", "-2h"},
      {"2h", "-2h"},
      {"3d", "-3d"},
      {"-30m", "-30m"},
      {"2024-05-01", "2024-05-01"},
      {"2024-05-01 10:00", "2024-05-01 10:00"},
      {"2024-05-01 10:00:30", "2024-05-01 10:00:30"},
      {"today", "today"},
      {"yesterday", "yesterday"},
      {"now", nullptr},
      {"2024-05-01T10:00", nullptr},
      {"1 hour ago", nullptr},
      {"2h\n", nullptr},
      {"+2h", nullptr},
      {"h", nullptr},
      {"-h", nullptr},
      {"2024-05-01 10:00:3", nullptr},
      {"2024-5-01", nullptr},
      // Digits of other scripts are not decimal digits here.
      {"\xd9\xa2h", nullptr},
  };
  // Both keys go through the same table, and the key appears both in the flag and in the refusal,
  // as in "--since" and "Invalid since date".
  for (const auto& c : cases)
    for (const char* key : {"since", "until"}) {
      json args{{key, c.value}};
      if (c.passed) {
        LjArgs want = lj_head("500");
        want.insert(want.end(), {std::string("--") + key, c.passed});
        EXPECT_EQ(lj_args(args), want) << key << " " << c.value;
      } else {
        EXPECT_EQ(lj_refusal(args), std::string("Invalid ") + key + " date") << c.value;
      }
    }
  // An empty text counts as no limit at all: it gives no flag and no refusal.
  EXPECT_EQ(lj_args(json{{"since", ""}}), lj_head("500"));
  // "since" goes before "until" in the argument list, although the query below names them the
  // other way round.
  LjArgs both = lj_head("500");
  both.insert(both.end(), {"--since", "-2d", "--until", "-1d"});
  EXPECT_EQ(lj_args(json{{"until", "1d"}, {"since", "2d"}}), both);
}

// When several values are bad, the first check to fail names the reason. The rows with two bad
// values fix unit before priority, priority before the search text, and since before until.
TEST(LogsJournalArgs, RefusalsComeInStepOrder) {
  // Each character takes two bytes, so 100 of them make 200 bytes and pass, while 101 make 202 and
  // fail. Together with the plain rows of 200 and 201 letters this shows that the limit is 200
  // bytes, not characters.
  const std::string two_byte = "\xc3\xa9";
  std::string hundred, hundred_one;
  for (int i = 0; i < 100; ++i) hundred += two_byte;
  hundred_one = hundred + two_byte;
  struct Case {
    json args;
    const char* want;
  };
  // Values with a NUL inside are built with an explicit length, since a plain literal would end at
  // the NUL and test a shorter text. "-f.service" is accepted, as it can only arrive as the value
  // after "-u".
  const Case cases[] = {
      {json{{"unit", "a b.service"}}, "Invalid unit"},
      {json{{"unit", "-f.service"}}, "accepted"},
      {json{{"unit", "sshd"}}, "Invalid unit"},
      {json{{"unit", std::string("a\0b.service", 11)}}, "Invalid unit"},
      {json{{"priority", "Warning"}}, "Invalid priority"},
      {json{{"priority", "warn"}}, "Invalid priority"},
      {json{{"priority", "3-4"}}, "Invalid priority"},
      {json{{"priority", std::string("3\0", 2)}}, "Invalid priority"},
      {json{{"since", "1 hour ago"}}, "Invalid since date"},
      {json{{"until", "now"}}, "Invalid until date"},
      {json{{"since", "now"}, {"until", "now"}}, "Invalid since date"},
      {json{{"grep", std::string(200, 'x')}}, "accepted"},
      {json{{"grep", std::string(201, 'x')}}, "Search too long"},
      {json{{"grep", hundred}}, "accepted"},
      {json{{"grep", hundred_one}}, "Search too long"},
      {json{{"unit", "a b.service"}, {"priority", "bad"}}, "Invalid unit"},
      {json{{"priority", "bad"}, {"grep", std::string(300, 'x')}}, "Invalid priority"},
  };
  for (const auto& c : cases) EXPECT_EQ(lj_refusal(c.args), c.want) << c.args.dump();
}

TEST(LogsJournalArgs, ARefusedQueryRunsNothingAndAnswersUnsupported) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // With a working fake in place an unwanted run would succeed and be recorded, so the empty call
  // log at the end is real evidence.
  tools.prints("journalctl", "");
  for (const json& args : {json{{"unit", "a b.service"}}, json{{"priority", "Warning"}}, json{{"since", "1 hour ago"}},
                           json{{"grep", std::string(201, 'g')}}}) {
    json reply = logs::query(tools.host(), args).value;
    EXPECT_EQ(reply["_availability"]["status"], "unsupported");
    EXPECT_TRUE(reply["data"].is_null());
  }
  // A NUL would cut the value short: the runner refuses to start at all.
  for (const json& args : {json{{"grep", std::string("a\0b", 3)}}, json{{"cursor", std::string("s=1\0", 4)}}}) {
    // These values pass the argument checks and are stopped one step later, when the process
    // should start. That is why the reason is a start failure and not one of the "Invalid"
    // messages.
    json reply = logs::query(tools.host(), args).value;
    EXPECT_EQ(reply["_availability"]["status"], "unsupported");
    EXPECT_EQ(reply["_availability"]["reason"], "failed to start journalctl: Invalid argument");
  }
  // Covers both loops above: neither the refused values nor those with a NUL led to a call.
  EXPECT_EQ(tools.calls(), "");
}

// journalctl lines as the harness captured them: trusted fields included.
const char* const kLjTwoRecords =
    R"({"__CURSOR":"s=1;i=1","__REALTIME_TIMESTAMP":"1700000000000001","PRIORITY":"6","_SYSTEMD_UNIT":"ssh.service","MESSAGE":"older","_TRANSPORT":"journal","_BOOT_ID":"b1","_PID":"42","_COMM":"sshd","SYSLOG_IDENTIFIER":"sshd"})"
    "\n"
    R"({"__CURSOR":"s=1;i=2","__REALTIME_TIMESTAMP":"1700000000999999","PRIORITY":"3","_TRANSPORT":"kernel","MESSAGE":"newer token=abcd1234","_BOOT_ID":"b1"})"
    "\n";

TEST(LogsJournalReply, EntriesComeNewestFirstWithTheNewestCursor) {
  // The two extra lines, one that is no JSON and one that is empty, must neither count as entries
  // nor change the cursor.
  core::exec::CommandOutput run{std::string(kLjTwoRecords) + "not json\n\n", "", 0};
  json reply = logs::journal_reply(run, true).value;
  EXPECT_EQ(reply["_availability"], json({{"status", "available"}}));
  const json& d = reply["data"];
  EXPECT_EQ(d["count"], 2);
  // The input runs from old to new, so the cursor is that of the last record, which is also the
  // first entry of the reply.
  EXPECT_EQ(d["cursor"], "s=1;i=2");
  ASSERT_EQ(d["entries"].size(), 2u);
  // Microseconds are cut down to milliseconds, not rounded: 1700000000999999 gives 1700000000999,
  // where rounding would give the next second.
  EXPECT_EQ(d["entries"][0]["ts"], 1700000000999);
  EXPECT_EQ(d["entries"][0]["transport"], "kernel");
  EXPECT_EQ(d["entries"][0]["level"], "err");
  EXPECT_EQ(d["entries"][0]["message"].get<std::string>().find("abcd1234"), std::string::npos);
  EXPECT_EQ(d["entries"][1]["unit"], "ssh.service");
  EXPECT_EQ(d["entries"][1]["pid"], "42");
}

TEST(LogsJournalReply, OutputFedInPiecesGivesTheSameReplyWhereverItIsCut) {
  // A message with a character cut between pieces, and a last line without a break.
  const std::string out = std::string(kLjTwoRecords) + "{\"MESSAGE\":\"caf\xc3\xa9 \xff\",\"__CURSOR\":\"s=3\"}";
  // The reply to the uncut text is the reference. It has three entries, so the last line counts
  // although no line break ends it.
  json whole = logs::journal_reply({out, "", 0}, true).value["data"];
  ASSERT_EQ(whole["count"], 3);
  // The two bytes of the accented letter stay whole, and the lone byte 0xff becomes the
  // replacement character.
  EXPECT_EQ(whole["entries"][0]["message"], "caf\xc3\xa9 \xef\xbf\xbd");
  // A piece of 1 byte cuts every line and the accented letter too, while 100000 is longer than the
  // text and feeds it in one go.
  for (size_t piece : {1, 2, 5, 64, 100000}) {
    logs::JournalLines lines;
    for (size_t i = 0; i < out.size(); i += piece) lines.feed(std::string_view(out).substr(i, piece));
    // The reply is taken from the reader as an rvalue, which uses it up, so each piece size starts
    // with a new one.
    EXPECT_EQ(std::move(lines).reply(0, "", true).value["data"], whole) << piece;
  }
}

TEST(LogsJournalReply, MembersAnEntryDoesNotShowChangeNothingAndARepeatedShownOneDropsTheRecord) {
  const std::string plain = R"({"__CURSOR":"s=9","__REALTIME_TIMESTAMP":"1700000000000000","PRIORITY":"3",)"
                            R"("_SYSTEMD_UNIT":"a.service","_PID":"7","MESSAGE":[104,105],"_TRANSPORT":"journal"})";
  // Other members of every shape around and between the shown ones.
  const std::string busy = R"({"X":{"MESSAGE":"inner","a":[1,{"b":null}]},"__CURSOR":"s=9","_CMDLINE":"x y",)"
                           R"("__REALTIME_TIMESTAMP":"1700000000000000","PRIORITY":"3","Y":[[[]]],)"
                           R"("_SYSTEMD_UNIT":"a.service","_PID":"7","Z":"MESSAGE","MESSAGE":[104,105],)"
                           R"("_TRANSPORT":"journal","_SOURCE_REALTIME_TIMESTAMP":"1"})";
  // The plain record sets what the busy one must give. "hi" comes from the byte values 104 and
  // 105.
  const json want = logs::journal_reply({plain + "\n", "", 0}, true).value["data"];
  ASSERT_EQ(want["count"], 1);
  EXPECT_EQ(want["entries"][0]["message"], "hi");
  // The "MESSAGE" inside X and the text "MESSAGE" held by Z must not be taken for the record's own
  // member; just a key at the top level counts.
  EXPECT_EQ(logs::journal_reply({busy + "\n", "", 0}, true).value["data"], want);

  // With two values for a shown member the reader does not pick one but drops the record.
  const std::string repeated = R"({"__CURSOR":"s=10","MESSAGE":"a","MESSAGE":"b"})";
  // Nesting 600 levels deep also costs the whole record, even though it sits in a member that no
  // entry shows.
  const std::string deep = R"({"__CURSOR":"s=11","X":)" + std::string(600, '[') + std::string(600, ']') + "}";
  for (const auto& bad : {repeated, deep}) {
    // The bad record comes last, so keeping it would give a count of 2 and its own cursor. Equal
    // data proves that the cursor is still "s=9".
    json d = logs::journal_reply({plain + "\n" + bad + "\n", "", 0}, true).value["data"];
    EXPECT_EQ(d, want) << bad;
  }
}

// The reader works through the lines by itself, so its result is held against journal_entry on a
// complete parse of the same line. Inside a nested value a repeated key such as "a" is allowed,
// unlike a repeated shown member.
TEST(LogsJournalReply, ShownMembersHoldingNestedValuesReadAsAWholeParseReadsThem) {
  const char* const lines[] = {
      R"({"_PID":{"a":[1,{"b":null}],"c":"d","a":2},"MESSAGE":"m","X":[{"_PID":1}],"__CURSOR":"s=1"})",
      R"({"SYSLOG_IDENTIFIER":[["x"],[],[[{}]]],"MESSAGE":[104,105],"_BOOT_ID":"b"})",
      R"({"_COMM":[1.5,true,false,null,-3,18446744073709551615,"\u00e9\ud83d\ude00"],"UNIT":"u.service"})",
      R"({"_TRANSPORT":{},"_SYSTEMD_UNIT":[],"PRIORITY":"2","Y":{"MESSAGE":"no"}})",
  };
  for (const char* line : lines) {
    json d = logs::journal_reply({std::string(line) + "\n", "", 0}, true).value["data"];
    // Makes sure that the record was kept before its entry is looked at.
    ASSERT_EQ(d["count"], 1) << line;
    EXPECT_EQ(d["entries"][0], logs::journal_entry(json::parse(line))) << line;
  }
}

// The cursor belongs to the last record alone. If that has none as text, the reply gives null and
// does not fall back to the earlier "s=1;i=2".
TEST(LogsJournalReply, CursorIsNullWhenTheLastRecordHasNoTextCursor) {
  for (const char* last : {R"({"__CURSOR":5,"MESSAGE":"x"})", R"([1,2])", R"({"MESSAGE":"x"})"}) {
    core::exec::CommandOutput run{std::string(kLjTwoRecords) + last + "\n", "", 0};
    json d = logs::journal_reply(run, true).value["data"];
    EXPECT_TRUE(d["cursor"].is_null()) << last;
    // The last record still counts as an entry, even when it is an array and not an object.
    EXPECT_EQ(d["count"], 3);
  }
}

// Error text decides the status only when the run failed and printed no records. The reason is
// then its first line that is not blank, trimmed and with secrets masked.
TEST(LogsJournalReply, FailuresWithAnErrorTextAreUnsupportedAndAnEmptySearchIsNot) {
  struct Case {
    core::exec::CommandOutput run;
    bool all;
    const char* status;
    const char* reason;  // null: no "reason" member
  };
  // The flag tells whether the reader may see every journal. With false, a permission message is
  // the expected state and gives "partial"; with true, the same words are a real failure. A bad
  // pattern is "unsupported" for both kinds of reader.
  const Case cases[] = {
      {{"", "Bad pattern \"foo(\": missing closing parenthesis\nmore\n", 1}, true, "unsupported",
       "Bad pattern \"foo(\": missing closing parenthesis"},
      {{"", "\n  Failed to parse boot descriptor '-f'  \n", 1}, true, "unsupported",
       "Failed to parse boot descriptor '-f'"},
      {{"", "Failed to seek to cursor: password=hunter2\n", 1}, true, "unsupported",
       "Failed to seek to cursor: password=[REDACTED]"},
      // No match: exit 1, nothing said.
      {{"", "", 1}, true, "available", nullptr},
      {{"", "", 1}, false, "partial", logs::kOwnLogsOnly.data()},
      // Records printed: the run answered, whatever its exit code.
      {{kLjTwoRecords, "some warning\n", 1}, true, "available", nullptr},
      // Warnings on a good run.
      {{"", "Journal file x is truncated, ignoring file.\n", 0}, false, "partial", logs::kOwnLogsOnly.data()},
      // A reader outside the journal groups, with no journal of their own.
      {{"", "No journal files were opened due to insufficient permissions.\n", 1}, false, "partial",
       logs::kOwnLogsOnly.data()},
      {{"", "Failed to open /var/log/journal: Permission denied\n", 1}, false, "partial", logs::kOwnLogsOnly.data()},
      // The same words from a reader who may read every journal are a failure.
      {{"", "No journal files were opened due to insufficient permissions.\n", 1}, true, "unsupported",
       "No journal files were opened due to insufficient permissions."},
      {{"", "Bad pattern \"(\": missing closing parenthesis\n", 1}, false, "unsupported",
       "Bad pattern \"(\": missing closing parenthesis"},
  };
  for (const auto& c : cases) {
    json reply = logs::journal_reply(c.run, c.all).value;
    EXPECT_EQ(reply["_availability"]["status"], c.status) << c.run.err;
    if (c.reason) EXPECT_EQ(reply["_availability"]["reason"], c.reason);
    else EXPECT_FALSE(reply["_availability"].contains("reason"));
    // The rows print either nothing or the two sample records, so the count follows from whether
    // there is any output.
    if (std::string(c.status) == "unsupported")
      EXPECT_TRUE(reply["data"].is_null());
    else
      EXPECT_EQ(reply["data"]["count"], c.run.out.empty() ? 0 : 2);
  }
}

// Times are text in microseconds and come out in milliseconds, cut toward zero, so "-1999" gives
// -1 and not -2. One leading sign is allowed; two signs, a stray letter or a number too large for
// 64 bits give null. A priority above 7 keeps its number but takes the level "debug".
TEST(LogsJournalEntry, FieldsFollowTheirRulesAcrossRecordShapes) {
  struct Case {
    const char* record;
    const char* field;
    // Kept as JSON text so that null, a number and a quoted number stay different: the pid "42"
    // must not turn into 42.
    const char* want;  // JSON text
  };
  // A message given as an array is read as bytes. Only the low eight bits count, so 360 gives 360
  // - 256 = 104, the letter h. Negative numbers, texts and fractions such as 104.0 are left out,
  // and bytes that form no valid UTF-8 become the replacement character. For the unit, the first
  // member that holds text wins, so an array in _SYSTEMD_UNIT makes way for UNIT.
  const Case cases[] = {
      {R"({"__REALTIME_TIMESTAMP":"1700000000123456"})", "ts", "1700000000123"},
      {R"({"__REALTIME_TIMESTAMP":"+1700000000123456"})", "ts", "1700000000123"},
      {R"({"__REALTIME_TIMESTAMP":"-1999"})", "ts", "-1"},
      {R"({"__REALTIME_TIMESTAMP":"+-1999"})", "ts", "null"},
      {R"({"__REALTIME_TIMESTAMP":"--1999"})", "ts", "null"},
      {R"({"__REALTIME_TIMESTAMP":"12a"})", "ts", "null"},
      {R"({"__REALTIME_TIMESTAMP":"99999999999999999999"})", "ts", "null"},
      {R"({"__REALTIME_TIMESTAMP":1700000000123456})", "ts", "null"},
      {R"({})", "ts", "null"},
      {R"({"PRIORITY":"9"})", "priority", "9"},
      {R"({"PRIORITY":"9"})", "level", "\"debug\""},
      {R"({"PRIORITY":"18446744073709551615"})", "level", "\"debug\""},
      {R"({"PRIORITY":"0"})", "level", "\"emerg\""},
      {R"({"PRIORITY":"+4"})", "level", "\"warning\""},
      {R"({"PRIORITY":"x"})", "priority", "null"},
      {R"({"PRIORITY":"-1"})", "level", "null"},
      {R"({"PRIORITY":3})", "priority", "null"},
      {R"({"PRIORITY":3})", "level", "null"},
      {R"({"_SYSTEMD_USER_UNIT":"a.service","UNIT":"b.service"})", "unit", "\"a.service\""},
      {R"({"_SYSTEMD_UNIT":["x"],"UNIT":"b.service"})", "unit", "\"b.service\""},
      {R"({"_SYSTEMD_UNIT":["x"]})", "unit", "null"},
      {R"({"MESSAGE":[104,105]})", "message", "\"hi\""},
      {R"({"MESSAGE":[104,-1,"x",105]})", "message", "\"hi\""},
      {R"({"MESSAGE":[360,105]})", "message", "\"hi\""},
      {R"({"MESSAGE":[104.0,105]})", "message", "\"i\""},
      {R"({"MESSAGE":[255,104]})", "message", "\"\ufffdh\""},
      {R"({"MESSAGE":[195]})", "message", "\"\ufffd\""},
      {R"({"MESSAGE":5})", "message", "\"\""},
      {R"({"MESSAGE":null})", "message", "\"\""},
      {R"({"MESSAGE":{"a":1}})", "message", "\"\""},
      {R"({"MESSAGE":"login ok password=hunter2"})", "message", "\"login ok password=[REDACTED]\""},
      {R"({"_PID":"42"})", "pid", "\"42\""},
      {R"({"_PID":42})", "pid", "42"},
      {R"({"SYSLOG_IDENTIFIER":["a"]})", "ident", "[\"a\"]"},
      {R"({"_BOOT_ID":null})", "boot", "null"},
  };
  for (const auto& c : cases) {
    // Const, so the first call cannot take anything out of it; the second call gets a temporary
    // copy that it may use up.
    const json record = json::parse(c.record);
    json e = logs::journal_entry(record);
    // Built from the record's own members: the same entry.
    EXPECT_EQ(logs::journal_entry(json(record)), e) << c.record;
    // An entry has the same ten members whatever the record lacks, with null in the gaps, so a
    // client need not test for their presence.
    EXPECT_EQ(e.size(), 10u) << c.record;
    EXPECT_EQ(e[c.field], json::parse(c.want)) << c.record << " " << c.field;
  }
  // Input that is no object still gives a full entry. The message is the exception to the nulls:
  // it is an empty text, so it can be used as a string without a check.
  for (const json& v : {json(nullptr), json::array(), json(5), json("x")}) {
    json e = logs::journal_entry(v);
    EXPECT_EQ(e.size(), 10u);
    for (auto& [k, val] : e.items()) EXPECT_EQ(val, k == "message" ? json("") : json(nullptr)) << k;
  }
}

TEST(LogsReaderCheck, RootOrAJournalGroupReadsEverything) {
  zorq_test::TempDir root;
  // The fourth field is the primary group: bob has 4, which is adm in the group file below,
  // although adm does not list him as a member.
  zorq_test::write_file(root.path / "etc/passwd",
                        "ann:x:1000:1000::/home/ann:/bin/bash\nbob:x:1001:4::/home/bob:/bin/bash\n"
                        "cy:x:1002:1002::/home/cy:/bin/bash\n");
  // "admins" lists ann to catch a check that compares just the start of a group name.
  zorq_test::write_file(root.path / "etc/group",
                        "adm:x:4:syslog\nsystemd-journal:x:101:cy\nann:x:1000:\ncy:x:1002:\nadmins:x:5:ann\n");
  struct Case {
    const char* user;
    uid_t euid;
    bool want;
  };
  // Membership counts through either the primary group or the member list, and the list is enough
  // for a user without a passwd line. Effective id 0 passes whatever the name is, while an empty
  // name with an ordinary id does not.
  const Case cases[] = {
      {"ann", 1000, false},  // "admins" is not "adm"
      {"bob", 1001, true},   // primary group adm
      {"cy", 1002, true},    // listed in systemd-journal
      {"syslog", 104, true}, // unknown to passwd, listed in adm
      {"ann", 0, true},      // effective root reads every journal
      {"", 0, true},
      {"", 1000, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(logs::reads_all_journals(core::Host{.root = root.path}, c.user, c.euid), c.want) << c.user;
}

TEST(LogsLineCounter, CountsLinesAcrossPiecesWhateverTheCut) {
  struct Case {
    std::vector<std::string> pieces;
    uint64_t want;
  };
  // Every line break counts one line, and text left after the last break counts one more. The
  // pieces "ab", "\n", "cd\n", "e" therefore give 3. Empty pieces change nothing, and "a", "b",
  // "c" are a single unfinished line.
  const Case cases[] = {
      {{}, 0},
      {{""}, 0},
      {{"\n"}, 1},
      {{"a\n\nb\n"}, 3},
      {{"a\n", "", "b"}, 2},
      {{"a", "b", "c"}, 1},
      {{"ab", "\n", "cd\n", "e"}, 3},
      {{"\n\n\n"}, 3},
  };
  for (const auto& c : cases) {
    logs::LineCounter n;
    for (const auto& p : c.pieces) n.feed(p);
    EXPECT_EQ(n.lines(), c.want);
  }
}

TEST(LogsLineCounter, CountsAJournalctlRunAndPassesRunnerErrorsOn) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // Three messages, one empty, the last without a line break; then a large run.
  tools.add("journalctl",
            "case \"$1\" in\n"
            "  big) i=0; while [ $i -lt 20000 ]; do echo \"line $i of a long read\"; i=$((i+1)); done ;;\n"
            "  *) printf 'one\\n\\nthree' ;;\n"
            "esac\n");
  // "-b" is not "big", so the fake prints its short text: "one", an empty line and an unfinished
  // "three" make 3.
  auto three = logs::count_journal_lines(tools.host(), {"-b", "x", "-p", "3"});
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(*three, 3u);
  // About 500 kilobytes, well above the usual pipe size on Linux, so the count has to be right
  // over many reads.
  auto big = logs::count_journal_lines(tools.host(), {"big"});
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(*big, 20000u);
  EXPECT_NE(tools.calls().find("journalctl -b x -p 3"), std::string::npos);

  // No journalctl is put into this second set of tools, so the runner's own error has to come
  // through unchanged and not as a count of 0.
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  auto missing = logs::count_journal_lines(none.host(), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "'journalctl' is not installed");
}

}  // namespace

namespace {
// Files count in the journal folder itself and one folder below it, under both /var/log and
// /run/log. Two folders down is too deep, and the name must end in ".journal" or ".journal~".
TEST(LogsJournalFiles, OnlyAJournalFileDirectlyOrInAMachineFolderCounts) {
  struct Case {
    std::vector<std::string> files;
    bool present;
  } cases[] = {
      {{}, false},
      {{"var/log/journal/"}, false},  // the folder alone, as on a machine without journald
      {{"var/log/journal/0123abcd/"}, false},
      {{"var/log/journal/0123abcd/system.journal"}, true},
      {{"run/log/journal/0123abcd/system@0005f1-1.journal~"}, true},
      {{"var/log/journal/system.journal"}, true},
      {{"var/log/journal/0123abcd/notes.txt"}, false},
      {{"var/log/journal/a/b/deep.journal"}, false},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so a file from one row cannot make the next one pass.
    zorq_test::TempDir root;
    for (const auto& f : c.files) {
      std::filesystem::path p = root.path / f;
      // A closing slash marks a row that makes a bare folder. Other names become files, whose
      // parent folder has to exist first.
      if (f.ends_with('/')) {
        std::filesystem::create_directories(p);
      } else {
        std::filesystem::create_directories(p.parent_path());
        // The file is empty, so the check has to go by name and place, not by content.
        zorq_test::write_file(p, "");
      }
    }
    EXPECT_EQ(logs::journal_files_present(core::Host{.root = root.path}), c.present)
        << (c.files.empty() ? "(nothing)" : c.files[0]);
  }
}
}  // namespace
