// The security page queries on fixture roots and fake tools: firewall,
// AppArmor, events and logins, overview, privacy, browsers and SSH keys,
// with hostile files and a randomised pass over the text readers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "features/posture/overview.hpp"
#include "modules/fake_tools.hpp"
#include "modules/journal_machines.hpp"
#include "modules/security/browsers.hpp"
#include "modules/security/events.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/privacy.hpp"
#include "modules/security/rows.hpp"
#include "modules/security/ssh_keys.hpp"
#include "modules/security/ufw.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

fs::path sp_fixture(const std::string& rel) { return zorq_test::fixture("security/page/" + rel); }

void sp_tool(const fs::path& dir, const std::string& name, const std::string& body) {
  zorq_test::write_file(dir / name, "#!/bin/sh\n" + body);
  fs::permissions(dir / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A fake tool that appends its arguments (one per line, then "@@") to
// $dir/NAME.args and prints $dir/NAME.out.
void sp_logging_tool(const fs::path& dir, const std::string& name, int code = 0) {
  const std::string base = (dir / name).string();
  sp_tool(dir, name,
          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + base + ".args'\necho @@ >> '" + base +
              ".args'\n[ -f '" + base + ".out' ] && cat '" + base + ".out'\nexit " + std::to_string(code) + "\n");
}

std::string sp_args(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += a + "\n";
  return s + "@@\n";
}

TEST(SecPageFirewall, FakeUfwOnAFixtureRoot) {
  zorq_test::TempDir tools;
  sp_tool(tools.path, "ufw", "exit 0\n");
  sp_tool(tools.path, "systemctl", "echo inactive\nexit 3\n");
  sp_logging_tool(tools.path, "journalctl", 1);
  zorq_test::write_file(tools.path / "journalctl.out", "[UFW BLOCK] IN=eth0\n\n[UFW BLOCK] IN=eth0 no line break");

  json r = security::firewall(zorq_test::tools_host({tools.path}, sp_fixture("ufw-on"))).value;
  EXPECT_EQ(r["_availability"]["status"], "permission_required");
  EXPECT_EQ(r["_availability"]["reason"],
            "Firewall rules are readable only by root. Use 'Load rules' (administrator) to view them.");
  const json& d = r["data"];
  EXPECT_EQ(d["service"], "inactive");
  EXPECT_EQ(d["enabled_in_config"], true);
  EXPECT_EQ(d["blocked_last_24h"], 3);  // an empty line and an unended one count
  EXPECT_EQ(d["gufw_installed"], false);
  // Each file's sections in file order, the files in listing order; an
  // indented or trailing-blank section and a non-UTF-8 file give nothing.
  std::vector<std::string> names = d["app_profiles"];
  std::vector<std::string> apache(names.begin(), names.end());
  apache.erase(std::remove(apache.begin(), apache.end(), "OpenSSH"), apache.end());
  EXPECT_EQ(apache, (std::vector<std::string>{"Apache", "Apache Secure"}));
  EXPECT_EQ(std::count(names.begin(), names.end(), "OpenSSH"), 2);
  EXPECT_EQ(names.size(), 4u);
  // The kernel transport keeps the window across reboots, unlike "-k".
  EXPECT_EQ(zorq_test::read_file(tools.path / "journalctl.args"),
            sp_args({"-q", "--since", "-24h", "--no-pager", "-g", "UFW BLOCK", "-o", "cat", "_TRANSPORT=kernel"}));

  json off = security::firewall(zorq_test::tools_host({tools.path}, sp_fixture("ufw-off"))).value["data"];
  EXPECT_EQ(off["enabled_in_config"], false);
  EXPECT_EQ(off["app_profiles"], json::array());
  json none = security::firewall(zorq_test::tools_host({tools.path}, sp_fixture("nothing"))).value["data"];
  EXPECT_TRUE(none["enabled_in_config"].is_null());

  fs::remove(tools.path / "journalctl");
  fs::remove(tools.path / "systemctl");
  json bare = security::firewall(zorq_test::tools_host({tools.path}, sp_fixture("ufw-on"))).value;
  EXPECT_EQ(bare["data"]["blocked_last_24h"], 0);
  EXPECT_EQ(bare["data"]["service"], "");
  EXPECT_EQ(bare["_availability"]["status"], "permission_required");

  fs::remove(tools.path / "ufw");
  json missing = security::firewall(zorq_test::tools_host({tools.path}, sp_fixture("ufw-on"))).value;
  EXPECT_EQ(missing["_availability"],
            json({{"status", "missing_dependency"}, {"reason", "ufw is not installed. Install with: sudo apt install ufw"}}));
  EXPECT_TRUE(missing["data"].is_null());
}

TEST(SecPageFirewall, NotUtf8ConfigAndRuleLines) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "etc/ufw/ufw.conf", "ENABLED=yes\n\xff\n");
  zorq_test::TempDir tools;
  sp_tool(tools.path, "ufw", "exit 0\n");
  EXPECT_TRUE(
      security::firewall(zorq_test::tools_host({tools.path}, root.path)).value["data"]["enabled_in_config"].is_null());

  struct Case {
    const char* line;
    const char* rule;
  } cases[] = {
      {"[10] Anywhere                   DENY IN     203.0.113.7",
       R"J({"action":"DENY IN","from":"203.0.113.7","number":10,"raw":"Anywhere                   DENY IN     203.0.113.7","to":"Anywhere"})J"},
      {"[ x] 80/tcp  ALLOW IN  Anywhere",
       R"J({"action":"ALLOW IN","from":"Anywhere","number":null,"raw":"80/tcp  ALLOW IN  Anywhere","to":"80/tcp"})J"},
      {"[ 2] 443", R"J({"action":null,"from":null,"number":2,"raw":"443","to":"443"})J"},
      {"[+7]  a  b  c  # note", R"J({"action":"b","from":"c","number":7,"raw":"a  b  c  # note","to":"a"})J"},
      {"[4294967296] a", R"J({"action":null,"from":null,"number":null,"raw":"a","to":"a"})J"},
      {"[-1]", R"J({"action":null,"from":null,"number":null,"raw":"","to":null})J"},
      {"     To                         Action      From", nullptr},
      {"[ 1 no close", nullptr},
  };
  for (const auto& c : cases) {
    auto r = security::parse_ufw_rule(c.line);
    if (!c.rule)
      EXPECT_FALSE(r) << c.line;
    else
      EXPECT_EQ(r.value_or(json()), json::parse(c.rule)) << c.line;
  }
}

TEST(SecPageAppArmor, FixtureRootAndCapturedDenials) {
  zorq_test::TempDir root, tools, elsewhere;
  zorq_test::write_file(root.path / "sys/module/apparmor/parameters/enabled", "Y\n");
  zorq_test::write_file(root.path / "sys/module/apparmor/parameters/mode", "enforce\n");
  for (const char* p : {"usr.bin.man", "usr.sbin.cupsd", "local/usr.bin.man", "abstractions/base", "tunables/home"})
    zorq_test::write_file(root.path / "etc/apparmor.d" / p, "# profile\n");
  fs::create_directories(root.path / "etc/apparmor.d/disable");
  zorq_test::write_file(elsewhere.path / "linked", "profile x {}\n");
  fs::create_symlink(elsewhere.path / "linked", root.path / "etc/apparmor.d/linked");
  fs::create_symlink(elsewhere.path / "absent", root.path / "etc/apparmor.d/dangling");
  ASSERT_EQ(::mkfifo((root.path / "etc/apparmor.d/fifo").c_str(), 0600), 0);
  sp_logging_tool(tools.path, "journalctl");
  fs::copy_file(sp_fixture("apparmor-denials.json"), tools.path / "journalctl.out");

  json r = security::apparmor(zorq_test::tools_host({tools.path}, root.path)).value;
  EXPECT_EQ(r["_availability"],
            json({{"status", "partial"},
                  {"reason", "Per-profile enforce/complain status requires administrator access ('Load profiles')."}}));
  const json& d = r["data"];
  EXPECT_EQ(d["enabled"], true);
  EXPECT_EQ(d["mode"], "enforce");
  EXPECT_EQ(d["profiles_on_disk"], 3);  // two files and the linked one
  EXPECT_EQ(d["utils_installed"], false);
  ASSERT_EQ(d["recent_denials"].size(), 2u);
  EXPECT_EQ(d["recent_denials"][0]["ts"], 1765700000123);
  EXPECT_TRUE(d["recent_denials"][1]["ts"].is_null());
  EXPECT_EQ(zorq_test::read_file(tools.path / "journalctl.args"),
            sp_args({"-q", "--since", "-7d", "--no-pager", "-o", "json", "-n", "100", "-g", "apparmor=\"DENIED\"",
                     "_TRANSPORT=kernel"}));

  zorq_test::write_file(root.path / "sys/module/apparmor/parameters/enabled", "N");
  EXPECT_EQ(security::apparmor(zorq_test::tools_host({tools.path}, root.path)).value["_availability"]["status"],
            "available");
  EXPECT_EQ(security::apparmor(zorq_test::tools_host({tools.path}, root.path)).value["data"]["enabled"], false);
  fs::remove(tools.path / "journalctl");
  json bare = security::apparmor(zorq_test::tools_host({tools.path}, elsewhere.path)).value;
  EXPECT_EQ(bare["_availability"]["status"], "available");
  EXPECT_TRUE(bare["data"]["enabled"].is_null());
  EXPECT_TRUE(bare["data"]["mode"].is_null());
  EXPECT_EQ(bare["data"]["profiles_on_disk"], 0);
  // No journalctl: the denials are unknown, not none.
  EXPECT_TRUE(bare["data"]["recent_denials"].is_null());
}

TEST(SecPageEvents, ArgumentsEntriesAndReaderStatus) {
  zorq_test::TempDir tools;
  sp_logging_tool(tools.path, "journalctl");
  fs::copy_file(sp_fixture("auth.json"), tools.path / "journalctl.out");
  sp_logging_tool(tools.path, "last");
  zorq_test::write_file(tools.path / "last.out",
                        "ann      pts/0        203.0.113.9      Mon Dec 14 10:00:00 2026   still logged in\n"
                        "reboot   system boot  6.1.0            Mon Dec 14 09:59:00 2026   still running\n\n"
                        "wtmp begins Mon Dec  1 00:00:00 2026\n");
  const core::Host machine = zorq_test::tools_host({tools.path});

  json events = security::events(machine).value;
  const json& d = events["data"];
  for (const char* k : {"auth", "sudo", "pkexec", "firewall_blocks", "audit"}) ASSERT_EQ(d[k].size(), 2u) << k;
  EXPECT_EQ(d["auditd_installed"], false);
  EXPECT_EQ(d["auth"][0]["comm"], "sshd");
  EXPECT_EQ(d["auth"][0]["message"].get<std::string>().find("hunter2"), std::string::npos);
  EXPECT_EQ(zorq_test::read_file(tools.path / "journalctl.args"),
            sp_args({"-q", "--since", "-7d", "--no-pager", "-o", "json", "-n", "200", "SYSLOG_FACILITY=4", "+",
                     "SYSLOG_FACILITY=10"}) +
                sp_args({"-q", "--since", "-7d", "--no-pager", "-o", "json", "-n", "100", "_COMM=sudo"}) +
                sp_args({"-q", "--since", "-7d", "--no-pager", "-o", "json", "-n", "100", "_COMM=pkexec"}) +
                sp_args({"-q", "--since", "-24h", "--no-pager", "-o", "json", "-n", "100", "-g", "UFW BLOCK",
                         "_TRANSPORT=kernel"}) +
                sp_args({"-q", "--since", "-7d", "--no-pager", "-o", "json", "-n", "100", "_TRANSPORT=audit"}));

  fs::remove(tools.path / "journalctl.args");
  json logins = security::logins(machine).value;
  EXPECT_EQ(logins["data"]["failed_count_30d"], 2);
  EXPECT_EQ(logins["data"]["failed_logins"][1]["service"], "sshd");
  EXPECT_EQ(logins["data"]["recent_logins"].size(), 2u);
  EXPECT_EQ(logins.dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(zorq_test::read_file(tools.path / "last.args"), sp_args({"-F", "-w", "-n", "50"}));
  EXPECT_EQ(zorq_test::read_file(tools.path / "journalctl.args"),
            sp_args({"-q", "--since", "-30d", "--no-pager", "-o", "json", "-n", "300", "SYSLOG_FACILITY=4", "+",
                     "SYSLOG_FACILITY=10", "-g",
                     "authentication failure|Failed password|Invalid user|FAILED SU|incorrect password"}));

  // Someone who may not read every journal is told so; the data stays.
  EXPECT_EQ(security::events_reply(json::object(), false).value["_availability"],
            json({{"status", "partial"},
                  {"reason", "Only your own logs are visible. Join the 'adm' group to read system logs."}}));
  EXPECT_EQ(security::events_reply(json::object(), true).value["_availability"], json({{"status", "available"}}));
  EXPECT_EQ(security::logins_reply(json::object(), false).value["_availability"],
            json({{"status", "partial"}, {"reason", "Join the 'adm' group to see failed logins from the system journal"}}));
  EXPECT_EQ(security::logins_reply(json::object(), true).value["_availability"],
            json({{"status", "available"}, {"reason", ""}}));

  // Without journalctl the failed logins are unknown, not none.
  fs::remove(tools.path / "journalctl");
  fs::remove(tools.path / "last");
  json unread = security::logins(machine).value;
  EXPECT_EQ(unread["_availability"]["status"], "partial");
  EXPECT_EQ(unread["data"], json::parse(R"J({"failed_count_30d":null,"failed_logins":null,"recent_logins":[]})J"));
}

// A week with no event is news only where a journal was read: without one
// (journalctl says so and exits 0) or without journalctl, the reason.
TEST(SecPageEvents, NoJournalIsNoEvents) {
  for (const auto& m : zorq_test::journal_machines()) {
    zorq_test::OnJournalMachine on(m);
    const json events = security::events(on.host()).value, logins = security::logins(on.host()).value;
    if (m.reason_has.empty()) {
      EXPECT_EQ(events["data"]["auth"], json::array()) << m.what;
      EXPECT_EQ(logins["data"]["failed_count_30d"], 0) << m.what;
      continue;
    }
    EXPECT_EQ(events["_availability"]["status"], m.journalctl ? "unsupported" : "missing_dependency") << m.what;
    EXPECT_TRUE(events["data"].is_null()) << m.what;
    EXPECT_EQ(logins["_availability"]["status"], "partial") << m.what;
    EXPECT_TRUE(logins["data"]["failed_count_30d"].is_null()) << m.what;
    for (const json& reply : {events, logins}) {
      const std::string reason = reply["_availability"].value("reason", "");
      EXPECT_NE(reason.find(m.reason_has), std::string::npos) << m.what << ": " << reason;
    }
  }
}

TEST(SecPageOverview, CopiesEachSource) {
  posture::OverviewSources s;
  s.score = json{{"data", {{"score", 65}, {"checks", json::array()}, {"method", "m"}}}};
  s.ufw = nullptr;
  s.apparmor = "Y";
  s.secure_boot = json{{"state", "unsupported"}, {"detail", "Legacy BIOS boot — Secure Boot not available"}};
  s.counts = json{{"security", 2}, {"total", 5}};
  s.encryption = json{{"data", {{"home_encrypted", false}}}};
  EXPECT_EQ(posture::overview_data(s), json::parse(R"J({
    "apparmor":"Y","encryption":{"home_encrypted":false},"firewall":{"enabled":null},
    "pending_security_updates":2,"score":{"checks":[],"method":"m","score":65},
    "secure_boot":{"detail":"Legacy BIOS boot — Secure Boot not available","state":"unsupported"}})J"));
  posture::OverviewSources empty;
  empty.counts = json::array();
  EXPECT_EQ(posture::overview_data(empty), json::parse(R"J({
    "apparmor":null,"encryption":null,"firewall":{"enabled":null},"pending_security_updates":null,
    "score":null,"secure_boot":null})J"));
}

TEST(SecPagePrivacy, SettingsApportAndCameras) {
  std::vector<std::string> asked;
  json rows = security::privacy_setting_rows([&](std::string_view schema, std::string_view key) -> std::optional<std::string> {
    asked.push_back(std::string(schema) + " " + std::string(key));
    if (key == "old-files-age") return "uint32 30";
    if (key == "show-in-lock-screen") return "true";
    if (key == "recent-files-max-age") return "-1";
    return std::nullopt;
  });
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(asked.front(), "org.gnome.system.location enabled");
  EXPECT_EQ(rows[5], json::parse(R"J({"key":"old-files-age","setting":"Old files age (days)","value":30})J"));
  EXPECT_EQ(rows[8], json::parse(R"J({"key":"lock-notifications","setting":"Show notifications on lock screen","value":true})J"));
  EXPECT_EQ(rows[2]["value"], "No limit");
  EXPECT_TRUE(rows[0]["value"].is_null());

  zorq_test::TempDir root;
  struct Case {
    const char* text;
    std::optional<bool> on;
  } cases[] = {{"# set to 0\nenabled=1\n", true}, {"  enabled=1  \n", true}, {"enabled=1 # on\n", false},
               {"enabled = 1\n", false},          {"enabled=0\n", false},    {"\xff\nenabled=1\n", std::nullopt}};
  for (const auto& c : cases) {
    zorq_test::write_file(root.path / "etc/default/apport", c.text);
    EXPECT_EQ(security::apport_enabled(core::Host{.root = root.path}), c.on) << c.text;
  }
  fs::remove(root.path / "etc/default/apport");
  EXPECT_EQ(security::apport_enabled(core::Host{.root = root.path}), std::nullopt);
  ASSERT_EQ(::mkfifo((root.path / "etc/default/apport").c_str(), 0600), 0);
  EXPECT_EQ(security::apport_enabled(core::Host{.root = root.path}), std::nullopt);  // never opened, so never blocks

  // A /proc root: two processes hold cameras (one twice), one a file, one
  // has no fd folder, and a plain file sits among them.
  const fs::path proc = root.path / "proc";
  auto process = [&](const std::string& pid, const std::string& comm, std::vector<std::string> targets) {
    fs::create_directories(proc / pid / "fd");
    zorq_test::write_file(proc / pid / "comm", comm + "\n");
    for (size_t i = 0; i < targets.size(); ++i) fs::create_symlink(targets[i], proc / pid / "fd" / std::to_string(i));
  };
  process("100", "cheese", {"/dev/null", "/dev/video0", "/dev/video2"});
  process("200", "firefox", {"/home/u/file", "socket:[123]"});
  process("300", "obs", {"/dev/video0"});
  fs::create_directories(proc / "400");
  zorq_test::write_file(proc / "uptime", "1.0 2.0\n");
  json cams = security::camera_in_use(proc);
  std::vector<std::string> names = cams;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cheese", "obs"}));
  EXPECT_EQ(security::camera_in_use(root.path / "none"), json::array());
}

// Firefox profiles, package and snap, and Chromium-family Preferences, with
// the hostile files of each kind.
TEST(SecPageBrowsers, ProfilesAndHostileFiles) {
  zorq_test::TempDir home;
  EXPECT_EQ(security::browsers_in(home.path).value["_availability"],
            json({{"status", "unsupported"},
                  {"reason", "No supported browser profiles found (Firefox, Chrome, Chromium, Brave, Edge)"}}));
  EXPECT_EQ(security::browsers_in(home.path).value["data"], json::array());

  const fs::path ff = home.path / ".mozilla/firefox", snapff = home.path / "snap/firefox/common/.mozilla/firefox";
  zorq_test::write_file(ff / "a.default/prefs.js",
                        "// user_pref(\"network.trr.mode\", 5);\n"
                        "user_pref(\"browser.contentblocking.category\", \"strict\");\n"
                        "user_pref(\"privacy.globalprivacycontrol.enabled\", false);\n"
                        "user_pref(\"privacy.donottrackheader.enabled\", true);\n");
  fs::create_directories(ff / "never-started");
  zorq_test::write_file(ff / "profiles.ini", "[Profile0]\n");
  zorq_test::write_file(snapff / "s.default/prefs.js", "user_pref(\"signon.rememberSignons\" false);\n"
                                                       "user_pref(\"privacy.donottrackheader.enabled\", true);\n");
  fs::create_directories(snapff / "fifo");
  ASSERT_EQ(::mkfifo((snapff / "fifo/prefs.js").c_str(), 0600), 0);
  zorq_test::write_file(home.path / ".config/chromium/Default/Preferences", "{\"profile\":{\"cookie_controls_mode\":1");
  zorq_test::write_file(home.path / ".config/google-chrome/Default/Preferences",
                        R"J({"enable_do_not_track":true,"profile/cookie_controls_mode":2,"safebrowsing":{"enabled":false,"enhanced":[1]},"search":{"suggest_enabled":"x"}})J");
  zorq_test::write_file(home.path / ".config/BraveSoftware/Brave-Browser/Default/Preferences", "[1,2]");
  fs::create_directories(home.path / ".config/microsoft-edge/Default/Preferences");

  json d = security::browsers_in(home.path).value["data"];
  ASSERT_EQ(d.size(), 6u) << d.dump();
  auto values = [](const json& profile) {
    std::vector<json> v;
    for (const auto& r : profile["settings"]) v.push_back(r["value"]);
    return v;
  };
  // Package profiles first, then snap ones; each folder in listing order.
  // The first line naming a preference is its line, a comment too.
  EXPECT_EQ(d[0]["profile"], "a.default");
  EXPECT_EQ(values(d[0]), (std::vector<json>{"\"strict\"", "false", "false (default)", "true (default)",
                                             "true (default)", "false (default)", "true (default)", "5"}));
  std::vector<std::string> snap_profiles{d[1]["profile"], d[2]["profile"]};
  std::sort(snap_profiles.begin(), snap_profiles.end());
  EXPECT_EQ(snap_profiles, (std::vector<std::string>{"fifo", "s.default"}));
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(d[i]["browser"], "Firefox");
    // The line without a comma leaves the setting to its default; DNT stands in for GPC.
    EXPECT_EQ(values(d[i])[6], "true (default)");
    EXPECT_EQ(values(d[i])[1], d[i]["profile"] == "fifo" ? "false (default)" : "true");
  }
  EXPECT_EQ(d[3]["browser"], "Google Chrome");
  EXPECT_EQ(values(d[3]), (std::vector<json>{true, nullptr, false, json::array({1}), nullptr, "x", nullptr}));
  EXPECT_EQ(d[4]["browser"], "Chromium");
  EXPECT_EQ(values(d[4]), std::vector<json>(7, nullptr));  // truncated JSON
  EXPECT_EQ(d[5]["browser"], "Brave");
  EXPECT_EQ(values(d[5]), std::vector<json>(7, nullptr));
  EXPECT_EQ(d[5]["settings"][1]["setting"], "Third-party cookies blocked");
}

TEST(SecPageBrowsers, LongPrefsFileReadsAsDefaults) {
  zorq_test::TempDir home;
  std::string big = "user_pref(\"network.trr.mode\", 3);\n";
  big.resize(100u << 20, 'x');
  zorq_test::write_file(home.path / ".mozilla/firefox/p/prefs.js", big);
  json d = security::browsers_in(home.path).value["data"];
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["settings"][7]["value"], "0 (default/off)");
}

std::string sp_keygen(const fs::path& key, std::vector<std::string> args) {
  args.insert(args.end(), {"-q", "-f", key.string()});
  auto r = core::exec::run("ssh-keygen", args, std::chrono::seconds(60));
  if (!r) return r.error().message;
  return r->code == 0 ? "" : r->err;
}

TEST(SecPageSshKeys, KeysMadeBySshKeygen) {
  if (!core::exec::command_exists("ssh-keygen")) GTEST_SKIP() << "ssh-keygen is not installed";
  zorq_test::TempDir home;
  zorq_test::ScopedEnv agent("SSH_AUTH_SOCK", nullptr);
  json none = security::ssh_keys_in(core::host(), home.path).value;
  EXPECT_EQ(none["_availability"], json({{"status", "available"}, {"reason", "No ~/.ssh directory"}}));
  EXPECT_EQ(none["data"], json({{"keys", json::array()}}));

  const fs::path ssh = home.path / ".ssh";
  fs::create_directories(ssh);
  ::chmod(ssh.c_str(), 0755);
  ASSERT_EQ(sp_keygen(ssh / "ed", {"-t", "ed25519", "-N", "", "-C", "token=abc more words"}), "");
  ASSERT_EQ(sp_keygen(ssh / "ec", {"-t", "ecdsa", "-N", ""}), "");
  ASSERT_EQ(sp_keygen(ssh / "rsa2048", {"-t", "rsa", "-b", "2048", "-N", "pw"}), "");
  ASSERT_EQ(sp_keygen(ssh / "rsa3072", {"-t", "rsa", "-b", "3072", "-N", ""}), "");
  ASSERT_EQ(sp_keygen(ssh / "pem", {"-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "pw123"}), "");
  ASSERT_EQ(sp_keygen(ssh / "gone", {"-t", "ed25519", "-N", ""}), "");
  ASSERT_EQ(sp_keygen(ssh / "open644", {"-t", "ed25519", "-N", ""}), "");
  ASSERT_EQ(sp_keygen(ssh / "odd", {"-t", "ed25519", "-N", ""}), "");
  fs::remove(ssh / "gone");
  ::chmod((ssh / "open644").c_str(), 0644);
  // ssh-keygen is asked when the text does not tell.
  zorq_test::write_file(ssh / "odd", "not a key\n");
  ::chmod((ssh / "odd").c_str(), 0600);
  // Hostile entries: a .pub without a key, a FIFO and a folder named as keys.
  zorq_test::write_file(ssh / "empty.pub", "");
  ASSERT_EQ(::mkfifo((ssh / "pipe.pub").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((ssh / "pipe").c_str(), 0600), 0);
  fs::create_directories(ssh / "dir.pub");
  ASSERT_EQ(::mkfifo((ssh / "authorized_keys").c_str(), 0600), 0);
  zorq_test::write_file(ssh / "known_hosts", "a\n\n# c\nd");

  json reply = security::ssh_keys_in(core::host(), home.path).value;
  EXPECT_EQ(reply["_availability"], json({{"status", "available"}}));
  EXPECT_EQ(reply.dump().find("PRIVATE KEY"), std::string::npos);
  const json& d = reply["data"];
  EXPECT_EQ(d["ssh_dir_mode"], "755");
  EXPECT_EQ(d["ssh_dir_ok"], false);
  EXPECT_EQ(d["agent_running"], false);
  EXPECT_EQ(d["authorized_keys"], 0);
  EXPECT_EQ(d["known_hosts"], 4);
  EXPECT_EQ(d["note"], "Private key contents are never shown or exported.");
  std::map<std::string, json> keys;
  for (const auto& k : d["keys"]) keys[k["name"]] = k;
  ASSERT_EQ(keys.size(), 11u) << d.dump();
  std::vector<std::string> order;
  for (const auto& k : d["keys"]) order.push_back(k["name"]);
  EXPECT_EQ(order, (std::vector<std::string>{"dir", "ec", "ed", "empty", "gone", "odd", "open644", "pem", "pipe",
                                             "rsa2048", "rsa3072"}));

  auto fp = core::exec::run("ssh-keygen", {"-l", "-f", (ssh / "ed.pub").string()}, std::chrono::seconds(30));
  ASSERT_TRUE(fp);
  EXPECT_EQ(keys["ed"]["fingerprint"], std::string(core::util::split_words(fp->out)[1]));
  EXPECT_EQ(keys["ed"]["bits"], "256");
  EXPECT_EQ(keys["ed"]["type"], "(ED25519)");
  EXPECT_EQ(keys["ed"]["comment"], "token=[REDACTED]");
  EXPECT_EQ(keys["ed"]["passphrase_protected"], false);
  EXPECT_EQ(keys["ed"]["weak"], false);
  EXPECT_EQ(keys["ed"]["private_key_mode"], "600");
  EXPECT_EQ(keys["ec"]["weak"], false);
  EXPECT_EQ(keys["rsa2048"]["weak"], true);
  EXPECT_EQ(keys["rsa2048"]["passphrase_protected"], true);
  EXPECT_EQ(keys["rsa3072"]["weak"], false);
  EXPECT_EQ(keys["rsa3072"]["passphrase_protected"], false);
  EXPECT_EQ(keys["pem"]["passphrase_protected"], true);
  EXPECT_EQ(keys["gone"]["private_key_present"], false);
  EXPECT_TRUE(keys["gone"]["private_key_mode"].is_null());
  EXPECT_TRUE(keys["gone"]["passphrase_protected"].is_null());
  // Too open for ssh-keygen to load, yet plainly without a passphrase.
  EXPECT_EQ(keys["open644"]["private_key_mode"], "644");
  EXPECT_EQ(keys["open644"]["passphrase_protected"], false);
  EXPECT_EQ(keys["odd"]["passphrase_protected"], true);
  for (const char* hostile : {"empty", "pipe", "dir"}) {
    const json& k = keys[hostile];
    EXPECT_TRUE(k["bits"].is_null() && k["fingerprint"].is_null() && k["type"].is_null()) << hostile;
    EXPECT_EQ(k["weak"], false) << hostile;
  }
  EXPECT_EQ(keys["pipe"]["private_key_present"], true);
  EXPECT_TRUE(keys["pipe"]["passphrase_protected"].is_null());  // never shown to ssh-keygen

  ::chmod(ssh.c_str(), 0711);
  fs::remove(ssh / "authorized_keys");
  zorq_test::write_file(ssh / "authorized_keys", "ssh-ed25519 AAAA a\n\n# comment\n  # indented\nssh-rsa AAAA b");
  zorq_test::ScopedEnv empty_agent("SSH_AUTH_SOCK", "");
  json again = security::ssh_keys_in(core::host(), home.path).value["data"];
  EXPECT_EQ(again["ssh_dir_ok"], true);
  EXPECT_EQ(again["authorized_keys"], 3);
  EXPECT_EQ(again["agent_running"], true);
}

TEST(SecPageSshKeys, LineRules) {
  struct Case {
    const char* line;
    bool weak;
  } cases[] = {{"1024 SHA256:x c (DSA)", true},      {"4096 SHA256:x c (DSA)", true},
               {"256 SHA256:x c (ECDSA)", false},    {"2048 SHA256:x c (RSA)", true},
               {"+2048 SHA256:x c (RSA)", true},     {"3072 SHA256:x c (RSA)", false},
               {"x SHA256:x c (RSA)", false},        {"99999999999 SHA256:x (RSA)", false},
               {"256 SHA256:x c (ED25519-SK)", false}, {"", false},
               {"2048 SHA256:x c (rsa)", false}};
  for (const auto& c : cases) EXPECT_EQ(security::weak_key(c.line), c.weak) << c.line;
  EXPECT_EQ(security::fingerprint_fields("256 SHA256:abc (ED25519)"),
            json::parse(R"J({"bits":"256","comment":"(ED25519)","fingerprint":"SHA256:abc","type":"(ED25519)"})J"));
  EXPECT_EQ(security::fingerprint_fields("2048"),
            json::parse(R"J({"bits":"2048","comment":null,"fingerprint":null,"type":"2048"})J"));
  EXPECT_EQ(security::fingerprint_fields(""),
            json::parse(R"J({"bits":null,"comment":null,"fingerprint":null,"type":null})J"));

  EXPECT_EQ(security::passphrase_protected(false, false, "", 0), std::nullopt);
  EXPECT_EQ(security::passphrase_protected(true, true, "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n", std::nullopt), true);
  EXPECT_EQ(security::passphrase_protected(true, true, "-----BEGIN EC PRIVATE KEY-----\nMHc\n", std::nullopt), false);
  EXPECT_EQ(security::passphrase_protected(true, true, "junk", 1), true);
  EXPECT_EQ(security::passphrase_protected(true, true, "junk", 0), false);
  EXPECT_EQ(security::passphrase_protected(true, true, "junk", std::nullopt), std::nullopt);
  EXPECT_EQ(security::passphrase_protected(true, false, "", 0), std::nullopt);
  // An OpenSSH key cut short of its cipher name leaves the decision to ssh-keygen.
  EXPECT_EQ(security::passphrase_from_text("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n"), std::nullopt);
}

TEST(SecPageHostile, RandomTextNeverBreaksTheReaders) {
  std::mt19937 rng(43);
  const std::vector<std::string> pieces = {
      "[", "]", " ", "  ", "\t", "\n", "\r\n", "Status: ", "Default: ", "Logging: ", "ALLOW IN", "Anywhere", "+",
      "-", "4294967296", "1", "(RSA)", "(DSA)", "(ECDSA)", "SHA256:", "user_pref(", "\"network.trr.mode\"", ",",
      ");", "//", "\xff", "\xc3", std::string("\0", 1), "ENCRYPTED", "-----BEGIN OPENSSH PRIVATE KEY-----",
      "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU", "-----", "token=", "{", "}", "/"};
  auto text = [&] {
    std::string s;
    const size_t n = rng() % 30;
    for (size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  auto dump = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
  for (int i = 0; i < 3000; ++i) {
    const std::string a = text(), b = text();
    (void)dump(security::parse_ufw_status(a, b));
    if (auto r = security::parse_ufw_rule(a)) (void)dump(*r);
    (void)dump(security::fingerprint_fields(a));
    (void)security::weak_key(a);
    (void)security::passphrase_from_text(a);
    (void)dump(security::firefox_settings(a));
    (void)security::firefox_pref(a, "network.trr.mode");
    (void)dump(security::pointer_value(json::parse(a, nullptr, false), "/" + b));
    (void)security::authorized_key_lines(a);
  }
}

}  // namespace
