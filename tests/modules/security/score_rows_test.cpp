// The score checks and sums, the report row builders, and a randomised pass
// of hostile input over the readers and builders of the security and change
// modules.
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/changes/baseline.hpp"
#include "modules/changes/inventory.hpp"
#include "modules/changes/watch.hpp"
#include "modules/security/accounts.hpp"
#include "modules/security/certs.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/persistence.hpp"
#include "modules/security/rows.hpp"
#include "features/posture/score.hpp"
#include "modules/security/ssh.hpp"
#include "modules/security/usb_security.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// Every source answering so that its check passes.
posture::ScoreSources ssr_passing() {
  posture::ScoreSources s;
  // ufw_installed keeps its default here, which has to mean installed: with false the firewall row
  // would be unknown whatever ufw holds, and the full score of 100 would rest on nine checks.
  s.ufw = true;
  s.counts = json{{"security", 0}};
  s.auto_upgrades = "APT::Periodic::Unattended-Upgrade \"1\";";
  s.apparmor = "Y";
  s.encryption = json{{"data", {{"home_encrypted", true}}}};
  s.secure_boot = json{{"state", "enabled"}, {"detail", "SecureBoot enabled"}};
  // An SSH server that is not installed passes the check without any recommendations being
  // present.
  s.ssh = json{{"data", {{"installed", false}}}};
  s.listening = json{{"data", json::array()}};
  // With no rows there is no "fail" among them, which is all the permission check needs to pass.
  s.permissions = json{{"data", {{"checks", json::array()}}}};
  s.lock = "true";
  return s;
}

// Every source without an answer.
posture::ScoreSources ssr_unknown() {
  posture::ScoreSources s;
  // An object without "security" makes the updates check unknown, while its detail still reads "0
  // pending". The sources not set in this function (ufw, auto_upgrades, apparmor, lock) keep their
  // defaults and give unknown as well.
  s.counts = json::object();
  s.encryption = json{{"data", nullptr}};
  s.secure_boot = json{{"state", "unsupported"}, {"detail", "Legacy BIOS boot — Secure Boot not available"}};
  // Installed but with no recommendations listed, so nothing severe is found and the check passes.
  // The null data for listening and permissions below passes in the same way.
  s.ssh = json{{"data", {{"installed", true}}}};
  s.listening = json{{"data", nullptr}};
  s.permissions = json{{"data", nullptr}};
  return s;
}

// Flattens the checks to one "id:result " string in their order, so a single comparison covers
// both order and results. The space after the last entry is part of the expected text.
std::string ssr_results(const json& data) {
  std::string out;
  for (const auto& c : data["checks"]) out += c["id"].get<std::string>() + ":" + c["result"].get<std::string>() + " ";
  return out;
}

}  // namespace

TEST(SecScore, TenChecksWeightsAndFormula) {
  json all = posture::score_data(ssr_passing());
  EXPECT_EQ(all["score"], 100);
  std::vector<std::string> ids;
  uint32_t total = 0;
  for (const auto& c : all["checks"]) {
    ids.push_back(c["id"]);
    total += c["weight"].get<uint32_t>();
  }
  // The order matters beyond this line: the cases below pick checks by position, such as 0 for the
  // firewall, 5 for Secure Boot and 7 for exposed sockets.
  EXPECT_EQ(ids, (std::vector<std::string>{"firewall", "sec-updates", "auto-updates", "apparmor", "encryption",
                                           "secureboot", "ssh", "exposed", "perms", "lock"}));
  // As the weights add up to 100, the score equals the sum of the passed weights whenever all ten
  // checks have an answer.
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(all["checks"][0], json::parse(R"J({"check":"Firewall enabled","detail":"UFW is enabled","fix":"Security → Firewall → Enable","id":"firewall","result":"pass","weight":15})J"));
  EXPECT_EQ(all["method"], "Score = sum of weights of passed checks ÷ sum of weights of checks that could be evaluated. It measures configuration hygiene only; it is not a guarantee of security and does not detect malware.");

  // Nothing known but the three checks that always answer.
  json unknown = posture::score_data(ssr_unknown());
  EXPECT_EQ(ssr_results(unknown), "firewall:unknown sec-updates:unknown auto-updates:unknown apparmor:unknown "
                                  "encryption:unknown secureboot:unknown ssh:pass exposed:pass perms:pass lock:unknown ");
  // Unknown checks leave the divisor too: 20 passed out of 20 evaluated gives 100, although seven
  // of the ten checks are unknown.
  EXPECT_EQ(unknown["score"], 100);
  EXPECT_EQ(posture::weight_evaluated(unknown["checks"]), 20u);
  EXPECT_EQ(unknown["checks"][0]["detail"], "UFW state unknown (its configuration could not be read)");
  EXPECT_EQ(unknown["checks"][1]["detail"], "0 pending");
  EXPECT_EQ(unknown["checks"][3]["detail"], "unknown");
  EXPECT_EQ(unknown["checks"][9]["detail"], "unknown");

  // Only the security updates fail: 80.
  auto s = ssr_passing();
  s.counts = json{{"security", 3}};
  json one = posture::score_data(s);
  // The updates check weighs 20 and still counts as evaluated, so 80 out of 100 remain.
  EXPECT_EQ(one["score"], 80);
  EXPECT_EQ(one["checks"][1]["detail"], "3 pending");

  // Firewall off and six exposed sockets: checks 1 and 8 fail; on, both pass.
  s = ssr_passing();
  s.ufw = false;
  s.listening = json{{"data", json::array()}};
  // Six entries carry the boolean true and a seventh the string "yes". The detail below says 6, so
  // a value of another type is not counted as exposed.
  for (int i = 0; i < 6; ++i) (*s.listening)["data"].push_back({{"exposed", true}});
  (*s.listening)["data"].push_back({{"exposed", "yes"}});
  json off = posture::score_data(s);
  EXPECT_EQ(off["checks"][0]["result"], "fail");
  EXPECT_EQ(off["checks"][7]["result"], "fail");
  EXPECT_EQ(off["checks"][7]["detail"], "6 sockets listening on non-loopback addresses");
  s.listening = json{{"data", json::array({{{"exposed", true}}})}};
  // Checks the singular wording only; the result for one socket with the firewall off is not
  // asserted.
  EXPECT_EQ(posture::score_data(s)["checks"][7]["detail"], "1 socket listening on non-loopback addresses");
  // The same exposed socket passes once ufw is on, so this check depends on two sources, listening
  // and ufw.
  s.ufw = true;
  EXPECT_EQ(posture::score_data(s)["checks"][7]["result"], "pass");

  // The firewall row says what the Firewall tab says: where ufw is not
  // installed, that, whatever a left-over configuration holds.
  struct Fw {
    bool installed;
    std::optional<bool> enabled;
    const char* result;
    const char* detail;
  } fws[] = {
      {true, true, "pass", "UFW is enabled"},
      {true, false, "fail", "UFW is disabled"},
      {true, std::nullopt, "unknown", "UFW state unknown (its configuration could not be read)"},
      {false, std::nullopt, "unknown", "ufw is not installed. Install with: sudo apt install ufw"},
      {false, true, "unknown", "ufw is not installed. Install with: sudo apt install ufw"},
  };
  for (const auto& f : fws) {
    s = ssr_passing();
    // Set together with ufw: without an installed ufw the result is unknown even when enabled is
    // true, as the last table row shows.
    s.ufw_installed = f.installed;
    s.ufw = f.enabled;
    const json row = posture::score_data(s)["checks"][0];
    EXPECT_EQ(row["result"], f.result) << f.detail;
    EXPECT_EQ(row["detail"], f.detail);
  }

  // SSH: medium and low pass, one critical fails; perms: a warn row passes.
  s = ssr_passing();
  s.ssh = json::parse(R"J({"data":{"installed":true,"recommendations":[{"severity":"medium"},{"severity":"low"}]}})J");
  EXPECT_EQ(posture::score_data(s)["checks"][6]["result"], "pass");
  EXPECT_EQ(posture::score_data(s)["checks"][6]["detail"], "See SSH recommendations");
  // This critical entry stays in s for the permission cases below. That does no harm, since those
  // look only at row 8 and not at the score.
  s.ssh = json::parse(R"J({"data":{"installed":true,"recommendations":[{"severity":"critical"}]}})J");
  EXPECT_EQ(posture::score_data(s)["checks"][6]["result"], "fail");
  s.permissions = json::parse(R"J({"data":{"checks":[{"status":"warn"}]}})J");
  EXPECT_EQ(posture::score_data(s)["checks"][8]["result"], "pass");
  // One "fail" decides the result, whatever other rows stand beside it.
  s.permissions = json::parse(R"J({"data":{"checks":[{"status":"warn"},{"status":"fail"}]}})J");
  EXPECT_EQ(posture::score_data(s)["checks"][8]["result"], "fail");

  // Secure Boot: disabled and unknown fail; AppArmor "N" fails; lock "false".
  s = ssr_passing();
  // The detail is a number on purpose: it has to come out as an empty string rather than throw on
  // the wrong type.
  s.secure_boot = json{{"state", "unknown"}, {"detail", 5}};
  s.apparmor = "N";
  // The value comes wrapped in single quotes, which have to be gone both for the comparison and in
  // the detail, shown as plain false.
  s.lock = "'false'";
  json mixed = posture::score_data(s);
  EXPECT_EQ(mixed["checks"][5]["result"], "fail");
  EXPECT_EQ(mixed["checks"][5]["detail"], "");
  EXPECT_EQ(mixed["checks"][3]["detail"], "false");
  EXPECT_EQ(mixed["checks"][9]["detail"], "false");
  EXPECT_EQ(mixed["score"], 80);  // 80 of 100

  // Sums: evaluated 45, passed 20 give 44; odd weights count 0.
  json rows = json::array();
  posture::add_check(rows, "a", "A", 20, true, "", "");
  posture::add_check(rows, "b", "B", 25, false, "", "");
  // No result means unknown, so the 55 enters neither sum; if it did, the evaluated weight would
  // be 100 instead of 45.
  posture::add_check(rows, "c", "C", 55, std::nullopt, "", "");
  // These three rows are all "pass", so a negative, fractional or missing weight that was counted
  // would show up in both sums.
  rows.push_back({{"result", "pass"}, {"weight", -5}});
  rows.push_back({{"result", "pass"}, {"weight", 2.5}});
  rows.push_back({{"result", "pass"}});
  EXPECT_EQ(posture::weight_evaluated(rows), 45u);
  EXPECT_EQ(posture::weight_passed(rows), 20u);
  // Anything that is not an array sums to 0 instead of throwing.
  EXPECT_EQ(posture::weight_passed(json("x")), 0u);
}

TEST(SecScore, UfwConfigLine) {
  zorq_test::TempDir tmp;
  // No file gives no answer, which is different from a file that does not enable ufw: the score
  // turns the first into unknown and the second into a fail.
  EXPECT_EQ(security::ufw_enabled_in_config(core::Host{.root = tmp.path}), std::nullopt);
  struct Case {
    const char* text;
    // Blanks around the line and a carriage return are ignored, but blanks around the equals sign
    // are not, and a commented line does not count. The empty text still creates a file, so the
    // answer is false and not nullopt.
    bool on;
  } cases[] = {{"ENABLED=yes\n", true}, {"  ENABLED=yes \r\n", true}, {"ENABLED = yes\n", false},
               {"ENABLED=no\n", false}, {"# ENABLED=yes\n", false},    {"", false}};
  for (const auto& c : cases) {
    zorq_test::write_file(tmp.path / "etc/ufw/ufw.conf", c.text);
    EXPECT_EQ(security::ufw_enabled_in_config(core::Host{.root = tmp.path}), std::optional<bool>(c.on)) << c.text;
  }
  EXPECT_EQ(security::ufw_enabled_in_config(core::Host{.root = zorq_test::fixture("security/etc-root")}),
            std::optional<bool>(false));
}

TEST(SecRows, LoginAndJournalRows) {
  // Blank lines and the closing "wtmp begins" line are dropped and the carriage return is cut, but
  // other blanks stay. "  wtmp x" is kept because it does not start with wtmp.
  EXPECT_EQ(security::login_rows("ann  pts/0  host  Mon 10:00   still logged in  \n\nbob tty1\r\n  wtmp x\nwtmp begins Mon\n"),
            json::parse(R"J([{"line":"ann  pts/0  host  Mon 10:00   still logged in  "},{"line":"bob tty1"},{"line":"  wtmp x"}])J"));
  EXPECT_EQ(security::login_rows(""), json::array());
  // Five lines give four rows: text that is not JSON is dropped, while "[1]" is valid JSON and
  // gives a row with an empty message and null fields.
  json rows = security::failed_login_rows(
      "{\"__REALTIME_TIMESTAMP\":\"1500\",\"_COMM\":\"sshd\",\"MESSAGE\":\"Failed password for x from https://u:hunter2@h\"}\n"
      "not json\n"
      "{\"__REALTIME_TIMESTAMP\":\"+1700000000123456\",\"MESSAGE\":[104,105]}\n"
      "{\"__REALTIME_TIMESTAMP\":\"12a\",\"_COMM\":5}\n"
      "[1]\n");
  ASSERT_EQ(rows.size(), 4u);
  // The journal counts microseconds and the rows milliseconds, rounded down: 1500 becomes 1.
  EXPECT_EQ(rows[0]["ts"], 1);
  EXPECT_EQ(rows[0]["service"], "sshd");
  EXPECT_EQ(rows[0]["message"].get<std::string>().find("hunter2"), std::string::npos);
  // A leading plus sign is accepted in the timestamp, whereas "12a" in the next row gives null
  // because the whole text has to be a number.
  EXPECT_EQ(rows[1]["ts"], 1700000000123);
  // The journal can write a message as an array of bytes; here that gives an empty message and is
  // not decoded.
  EXPECT_EQ(rows[1]["message"], "");
  EXPECT_TRUE(rows[1]["service"].is_null());
  EXPECT_TRUE(rows[2]["ts"].is_null());
  // The service is passed on with the type it came with, so a number stays a number.
  EXPECT_EQ(rows[2]["service"], 5);
  EXPECT_EQ(rows[3], json::parse(R"J({"message":"","service":null,"ts":null})J"));
}

TEST(SecRows, ReportRows) {
  EXPECT_EQ(security::bracketed_name("[OpenSSH]"), "OpenSSH");
  EXPECT_EQ(security::bracketed_name("[]"), "");
  // The brackets have to be the very first and last characters, as nothing is trimmed. A lone "["
  // fails too, since one character cannot be both.
  EXPECT_EQ(security::bracketed_name(" [OpenSSH]"), std::nullopt);
  EXPECT_EQ(security::bracketed_name("[OpenSSH] "), std::nullopt);
  EXPECT_EQ(security::bracketed_name("["), std::nullopt);

  zorq_test::TempDir tmp;
  zorq_test::write_file(tmp.path / "openssh-server", "[OpenSSH]\ntitle=Secure shell server\n[OpenSSH]\n");
  // The byte 0xff is not valid UTF-8, and this file adds no name although its first line is a
  // proper header.
  zorq_test::write_file(tmp.path / "bad", "[Bad]\n\xff\n");
  fs::create_directories(tmp.path / "sub");
  // A repeated header is listed twice, so callers can get duplicates. The subdirectory is passed
  // over, and a missing directory gives an empty list.
  EXPECT_EQ(security::ufw_app_profile_names(tmp.path.string()), (std::vector<std::string>{"OpenSSH", "OpenSSH"}));
  EXPECT_TRUE(security::ufw_app_profile_names((tmp.path / "none").string()).empty());

  EXPECT_EQ(security::apparmor_denial_row(R"J({"__REALTIME_TIMESTAMP":"1700000000123456","MESSAGE":"apparmor=\"DENIED\""})J"),
            json::parse(R"J({"message":"apparmor=\"DENIED\"","ts":1700000000123})J"));
  // The number is too large for 64 bits, so the JSON parser holds it as a floating-point value and
  // ts becomes null. A missing message is null here, unlike the empty string in failed_login_rows.
  EXPECT_EQ(security::apparmor_denial_row(R"J({"__REALTIME_TIMESTAMP":99999999999999999999})J"),
            json::parse(R"J({"message":null,"ts":null})J"));
  EXPECT_EQ(security::apparmor_denial_row("not json"), std::nullopt);

  EXPECT_TRUE(security::is_usb_bus_entry("usb1"));
  EXPECT_FALSE(security::is_usb_bus_entry("1-1"));
  EXPECT_EQ(security::snap_name(json{{"name", "firefox"}}), "firefox");
  EXPECT_EQ(security::snap_name(json{{"name", 3}}), std::nullopt);

  // 85 snaps: only the first 80 are asked; a nameless one counts too.
  json snaps = json::array();
  // The nameless entry takes the first of the 80 places but cannot be asked about. That leaves
  // places 2 to 80 for s1 to s79, hence 79 calls.
  snaps.push_back(json{{"name", 1}});
  for (int i = 1; i < 85; ++i) snaps.push_back(json{{"name", "s" + std::to_string(i)}});
  std::vector<std::string> asked;
  json perms = security::sensitive_snap_permissions(snaps, [&](const std::string& name) {
    asked.push_back(name);
    // Of these four connections two are kept: the second is not connected, and network is not
    // among the sensitive interfaces. The plug is copied as it is, object included, and is null
    // where missing.
    if (name == "s1")
      return json::parse(R"J({"data":[{"connected":true,"interface":"camera","plug":{"snap":"s1","plug":"camera"}},
                                       {"connected":false,"interface":"camera","plug":"x"},
                                       {"connected":true,"interface":"network","plug":"y"},
                                       {"connected":true,"interface":"home"}]})J");
    // Null data adds no rows for that snap, and the remaining snaps are still asked.
    return json{{"data", nullptr}};
  });
  EXPECT_EQ(asked.size(), 79u);
  EXPECT_EQ(asked.back(), "s79");
  EXPECT_EQ(perms, json::parse(R"J([{"app":"s1","interface":"camera","plug":{"plug":"camera","snap":"s1"}},
                                     {"app":"s1","interface":"home","plug":null}])J"));

  // Values keep their JSON type: the string "true" does not turn into a boolean, and 1 stays a
  // number.
  EXPECT_EQ(security::browser_setting_rows({{"Do Not Track", json("true")}, {"Cookies", json(1)}}),
            json::parse(R"J([{"setting":"Do Not Track","value":"true"},{"setting":"Cookies","value":1}])J"));

  // The first line has a longer name that begins with the wanted one. It must not match, or the
  // answer would be false instead of true.
  const char* prefs = "user_pref(\"privacy.donottrackheader.enabled.x\", false);\n"
                      "user_pref(\"privacy.donottrackheader.enabled\", true);\n"
                      "user_pref(\"browser.startup.homepage\", \"a,b\");\n"
                      "\"nocomma\"\nuser_pref(\"nocomma\", 1);\n";
  EXPECT_EQ(security::firefox_pref(prefs, "privacy.donottrackheader.enabled"), "true");
  // The value runs from the comma after the name to the next comma, so "a,b" comes back as its
  // opening quote and the a.
  EXPECT_EQ(security::firefox_pref(prefs, "browser.startup.homepage"), "\"a");
  // The bare "nocomma" line comes first and has no value, and the usable line after it does not
  // change the answer.
  EXPECT_EQ(security::firefox_pref(prefs, "nocomma"), std::nullopt);
  EXPECT_EQ(security::firefox_pref(prefs, "absent"), std::nullopt);
}

TEST(SecHostile, RandomInputNeverBreaksReadersOrBuilders) {
  // A fixed seed gives the same inputs on every run, so a failing round can be repeated. Adding a
  // call to rng, text or value shifts all inputs after it.
  std::mt19937 rng(38);
  // Words the readers look for, mixed with separators, broken UTF-8 and a number beyond 64 bits.
  // The NUL needs the explicit length of 1, as a plain literal would end before it and give an
  // empty string.
  const std::vector<std::string> pieces = {
      "model name", "processor", "MemTotal:", " kB", "\n", "\r\n", "\t", " ", ":", ",", "[", "]", "{", "}", "\"",
      "#", "Match ", "PermitRootLogin", "yes", "notAfter=", "Jan", " 1 ", "00:00:00", "2030", " GMT", "subject=",
      "__REALTIME_TIMESTAMP", "MESSAGE", "curl ", "| bash", "blacklist usb-storage", "wtmp", std::string("\0", 1),
      "\xff", "\xc3", "user_pref(", ");", "1", "-", "99999999999999999999999"};
  auto text = [&] {
    std::string s;
    // From 0 to 23 pieces, so empty input comes up as well.
    const size_t n = rng() % 24;
    for (size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  // Mostly the wrong shape for the code that gets them: bare scalars, the largest unsigned 64-bit
  // number, and objects whose known keys hold the wrong type.
  const std::vector<json> values = {nullptr, true, 0, -1, 1.5, 18446744073709551615ull, "x", json::array(),
                                    json::object(), json::parse(R"J({"added":5,"changed":[1,{"item":2}],"removed":[{}]})J"),
                                    json::parse(R"J({"data":[1,"x",{"uid":0,"name":5,"human":"y"}]})J"),
                                    json::parse(R"J({"items":{"a":1}})J"), json::parse(R"J({"data":{"checks":"x"}})J")};
  auto value = [&] { return values[rng() % values.size()]; };
  // Replies are written as the dispatcher writes them: bad bytes replaced.
  auto dump = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
  // Most results are thrown away, because the test is that the calls return without a crash or an
  // exception. Rows built from random text are also dumped, which shows that they can be written
  // out.
  for (int i = 0; i < 3000; ++i) {
    const std::string t = text();
    (void)changes::cpu_item(t);
    (void)changes::memory_item(t);
    (void)changes::authorized_keys_item(t);
    (void)security::is_suspicious_command(t);
    (void)security::blocks_usb_storage(t);
    std::vector<security::SshSetting> ssh;
    // Fills ssh from the same random text, so ssh_recommendations works on settings that were
    // really parsed, with its flag changing from round to round.
    security::read_sshd_config(t, "/f", ssh);
    (void)security::ssh_recommendations(ssh, i % 2 == 0);
    (void)security::parse_not_after(t);
    (void)dump(security::certificate_row("/p", t, 0, "/h"));
    (void)dump(security::login_rows(t));
    (void)dump(security::failed_login_rows(t));
    (void)security::apparmor_denial_row(t);
    (void)security::firefox_pref(t, "a");
    (void)security::bracketed_name(t);
    // One value is shared by the calls down to weight_passed, while the score sources below draw
    // their own, so their shapes mix freely.
    const json v = value();
    (void)changes::items_of(v);
    (void)changes::summarize(v);
    (void)changes::is_unchanged(v);
    (void)changes::permission_severity(v);
    (void)dump(security::user_audit_data(v));
    (void)posture::weight_passed(v);
    posture::ScoreSources s;
    s.counts = value();
    s.encryption = value();
    s.secure_boot = value();
    s.ssh = value();
    s.listening = value();
    s.permissions = value();
    const json score = posture::score_data(s);
    // Bad sources may change results but not the number of rows. This has to hold because callers
    // find checks by position.
    ASSERT_EQ(score["checks"].size(), 10u);
    // Read as unsigned, so the upper bound is the one left to check.
    ASSERT_LE(score["score"].get<uint32_t>(), 100u);
    (void)security::sensitive_snap_permissions(json::array({v, value()}), [&](const std::string&) { return value(); });
  }
}
