// The reads only root may make, over fixture files and tool output.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "support/fixtures.hpp"

namespace {

using nlohmann::json;

TEST(PrivilegedReads, PasswordAgingNeverCarriesHashes) {
  // The whole array is compared, so the order of the accounts and the text form of the numbers
  // count too. Fields that are blank in the file stay as empty strings.
  json r = actions::native::password_aging(core::Host{.root = zorq_test::fixture("actions/reads")});
  json want = json::parse(R"([
    {"user":"root","status":"password set","last_change_days":"19000","min":"0","max":"99999","warn":"7","inactive":"","expire":""},
    {"user":"alice","status":"locked/no password","last_change_days":"19500","min":"0","max":"99999","warn":"7","inactive":"","expire":""},
    {"user":"bob","status":"EMPTY PASSWORD","last_change_days":"19501","min":"0","max":"99999","warn":"7","inactive":"","expire":""},
    {"user":"dave","status":"password set","last_change_days":"19503","min":"1","max":"90","warn":"14","inactive":"30","expire":"20000"}
  ])");
  EXPECT_EQ(r, want);  // carol's line has 7 fields: no record
  // Crypt-style hashes begin with '$', so one search through the dump covers all fields of all
  // records.
  EXPECT_EQ(r.dump().find('$'), std::string::npos);
  zorq_test::TempDir empty;
  // A root without account files gives an empty array, not an error.
  EXPECT_EQ(actions::native::password_aging(core::Host{.root = empty.path}), json::array());
}

TEST(PrivilegedReads, SudoRulesKeepIncludesAndRedact) {
  auto root = zorq_test::fixture("actions/reads");
  json r = actions::native::sudo_rules(core::Host{.root = root});
  // The entries are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(r.size(), 5u) << r.dump();
  auto main_file = (root / "etc/sudoers").string();
  auto bob_file = (root / "etc/sudoers.d/bob").string();
  // The line starts with '#' like a comment, yet it is an include directive and must stay in the
  // list.
  EXPECT_EQ(r[0], (json{{"file", main_file}, {"rule", "#includedir /etc/sudoers.d"}, {"nopasswd", false}, {"all", false}}));
  EXPECT_EQ(r[1], (json{{"file", main_file}, {"rule", "Defaults\tenv_reset"}, {"nopasswd", false}, {"all", false}}));
  EXPECT_EQ(r[2], (json{{"file", main_file}, {"rule", "%sudo ALL=(ALL:ALL) ALL"}, {"nopasswd", false}, {"all", true}}));
  // The flags look at the line before redaction (which masks what follows "NOPASSWD:").
  EXPECT_EQ(r[3]["file"], bob_file);
  // Only the start is compared, because the text after the tag is masked.
  EXPECT_TRUE(r[3]["rule"].get<std::string>().starts_with("bob ALL=(ALL) NOPASSWD:")) << r[3];
  EXPECT_EQ(r[3]["nopasswd"], true);
  EXPECT_EQ(r[3]["all"], true);
  EXPECT_EQ(r[4]["rule"].get<std::string>().find("hunter2secret"), std::string::npos) << r[4];
}

TEST(PrivilegedReads, JournalSshdAndDmidecodeOutput) {
  std::string journal =
      R"({"__REALTIME_TIMESTAMP":"1700000000123456","_COMM":"sshd","MESSAGE":"Accepted password for alice"})"
      "\nnot json\n"
      R"({"__REALTIME_TIMESTAMP":"12x","_COMM":7})"
      "\n"
      R"({"__REALTIME_TIMESTAMP":-5,"MESSAGE":["bytes"]})"
      "\n";
  // Microseconds become milliseconds: 1700000000123456 / 1000 gives 1700000000123. "12x" is no
  // number and -5 is no string, so both times are null. The command is passed on as it stands,
  // even as the number 7, while a message that is absent or not a string becomes "". The line that
  // is not JSON yields no event.
  json events = actions::native::auth_events(journal);
  json want = json::parse(R"([
    {"ts":1700000000123,"comm":"sshd","message":"Accepted password for alice"},
    {"ts":null,"comm":7,"message":""},
    {"ts":null,"comm":null,"message":""}
  ])");
  EXPECT_EQ(events, want);

  // A repeated key keeps its last value, so port is 2222. The key ends at the first blank and the
  // rest is kept untouched, which leaves one leading and one trailing blank in the banner.
  // "lonely" has no value and is dropped.
  EXPECT_EQ(actions::native::sshd_settings("port 22\nport 2222\nhostkey /etc/ssh/ssh_host_ed25519_key\nlonely\n"
                                           "banner  two blanks \n"),
            json::parse(R"({"banner":" two blanks ","hostkey":"/etc/ssh/ssh_host_ed25519_key","port":"2222"})"));

  // Only the two identifying lines go; the blank line between the sections stays, and no newline
  // is added after "End".
  EXPECT_EQ(actions::native::shareable_dmi("Memory Device\n\tSize: 8 GB\n\tSerial Number: 1\n\n\tAsset Tag: 9\nEnd"),
            "Memory Device\n\tSize: 8 GB\n\nEnd");
}

TEST(PrivilegedReads, SmartDropsTheSerialNumber) {
  auto r = actions::native::smart_read(R"({"serial_number":"S1","smart_status":{"passed":true}})");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["data"], json::parse(R"({"smart_status":{"passed":true}})"));
  EXPECT_EQ((*r)["interpretation"]["findings"][0]["text"], "Overall SMART self-assessment: PASSED");
  EXPECT_EQ((*r)["verification"], json::parse(R"({"status":"verified","detail":"Data read successfully"})"));
  auto bad = actions::native::smart_read("Smartctl open device failed");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "smartctl returned no JSON");
  // Names are matched by exact case: "Sudoers" is not the known read "sudoers".
  auto unknown = actions::native::privileged_read(core::host(), "Sudoers", "");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, core::ErrorCode::InvalidInput);
  EXPECT_EQ(unknown.error().message, "unknown");
}

}  // namespace
