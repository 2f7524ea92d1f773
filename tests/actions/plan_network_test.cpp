// Network, firewall, firmware metadata and kernel-module plans: the missing
// tools as they are here, fake nmcli, ufw and fwupdmgr in a private tool
// folder, SSH sessions, the preferences and a /sys/module fixture.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"
#include "app/prefs.hpp"
#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace ap = actions::plan;
using actions::Plan;
using actions::Risk;
using core::ErrorCode;
using nlohmann::json;

namespace {

const std::string kUuid = "0b3f0000-0000-4000-8000-000000000001";

struct NetRefusal {
  json action;
  ErrorCode code;
  std::string message;
};

// SSH_CONNECTION set (or cleared) while it lives.
class SshSession {
 public:
  explicit SshSession(const char* value) {
    if (const char* v = std::getenv("SSH_CONNECTION")) saved_ = v;
    if (value) setenv("SSH_CONNECTION", value, 1);
    else unsetenv("SSH_CONNECTION");
  }
  ~SshSession() {
    if (saved_) setenv("SSH_CONNECTION", saved_->c_str(), 1);
    else unsetenv("SSH_CONNECTION");
  }

 private:
  std::optional<std::string> saved_;
};

class PlanNetworkTest : public testing::Test {
 protected:
  void SetUp() override { machine.host = zorq_test::tools_host({tools.path}); }

  // A tool that logs its arguments and prints `out` for every call.
  void tool(const std::string& name, const std::string& body = "exit 0\n") {
    zorq_test::write_file(tools.path / name, "#!/bin/sh\necho \"" + name + " $*\" >> '" +
                                                 (tools.path / "calls.log").string() + "'\n" + body);
    std::filesystem::permissions(tools.path / name, std::filesystem::perms::owner_all);
  }
  std::string calls() { return zorq_test::read_file(tools.path / "calls.log"); }

  core::AppResult<Plan> preview(const json& action) {
    auto a = actions::Action::from_text(action.dump());
    if (!a) return std::move(a).error();
    return ap::plan(*a, machine);
  }
  Plan planned(const json& action) {
    auto r = preview(action);
    if (!r) {
      ADD_FAILURE() << action.dump() << ": " << r.error().message;
      return Plan{};
    }
    return *r;
  }
  void expect_refusals(const std::vector<NetRefusal>& cases) {
    for (const auto& c : cases) {
      auto r = preview(c.action);
      if (r) {
        ADD_FAILURE() << c.action.dump() << " was planned";
        continue;
      }
      EXPECT_EQ(r.error().code, c.code) << c.action.dump();
      EXPECT_EQ(r.error().message, c.message) << c.action.dump();
    }
  }

  zorq_test::TempDir tools, root;
  ap::Machine machine;
};

}  // namespace

TEST_F(PlanNetworkTest, MissingToolsAreNamedWithTheirPackage) {
  struct Missing {
    json action;
    std::string tool, package;
  };
  const Missing cases[] = {
      {{{"kind", "conn_up"}, {"uuid", kUuid}}, "nmcli", "network-manager"},
      {{{"kind", "wifi_connect"}, {"ssid", "Home"}, {"password", "short"}}, "nmcli", "network-manager"},
      {{{"kind", "wifi_rescan"}}, "nmcli", "network-manager"},
      {{{"kind", "device_set"}, {"iface", "eth0"}, {"connected", true}}, "nmcli", "network-manager"},
      {{{"kind", "conn_set_dns"}, {"uuid", kUuid}, {"servers", json::array()}}, "nmcli", "network-manager"},
      {{{"kind", "ufw_rule"}, {"rule", "permit"}, {"port", "22"}}, "ufw", "ufw"},
      {{{"kind", "ufw_default"}, {"direction", "x"}, {"policy", "y"}}, "ufw", "ufw"},
      {{{"kind", "ufw_enable"}, {"enabled", true}}, "ufw", "ufw"},
      {{{"kind", "ufw_delete"}, {"number", 1}}, "ufw", "ufw"},
      {{{"kind", "fwupd_refresh"}}, "fwupdmgr", "fwupd"},
  };
  for (const auto& c : cases) {
    auto r = preview(c.action);
    ASSERT_FALSE(r) << c.action.dump();
    EXPECT_EQ(r.error().code, ErrorCode::MissingDependency) << c.action.dump();
    EXPECT_EQ(r.error().message, "'" + c.tool + "' is not installed");
    EXPECT_EQ(r.error().recovery, "Install it with: sudo apt install " + c.package);
  }
  // Validation comes first; the module arms need no tool to plan.
  expect_refusals({
      {{{"kind", "conn_up"}, {"uuid", "nope"}}, ErrorCode::InvalidInput, "Invalid connection UUID: nope"},
      {{{"kind", "wifi_connect"}, {"ssid", std::string(33, 's')}}, ErrorCode::InvalidInput,
       "Invalid SSID: " + std::string(33, 's')},
      {{{"kind", "device_set"}, {"iface", "-eth0"}, {"connected", true}}, ErrorCode::InvalidInput,
       "Invalid interface name: -eth0"},
      {{{"kind", "conn_set_dns"}, {"uuid", kUuid}, {"servers", {"1.1.1.1", "300.1.1.1"}}}, ErrorCode::InvalidInput,
       "Invalid IP address: 300.1.1.1"},
      // No servers while the automatic ones are ignored would leave the connection without DNS.
      {{{"kind", "conn_set_dns"}, {"uuid", kUuid}, {"servers", json::array()}, {"ignore_auto", true}},
       ErrorCode::InvalidInput, "Enter at least one DNS server"},
  });
  EXPECT_EQ(planned({{"kind", "module_load"}, {"module", "snd_dummy"}}).commands,
            std::vector<std::string>{"[admin] modprobe -- snd_dummy"});
}

TEST_F(PlanNetworkTest, WifiPlans) {
  tool("nmcli");
  expect_refusals({
      {{{"kind", "wifi_connect"}, {"ssid", "Home"}, {"password", "1234567"}}, ErrorCode::InvalidInput,
       "WPA passwords are 8–63 characters"},
      {{{"kind", "wifi_connect"}, {"ssid", "Home"}, {"password", std::string(64, 'p')}}, ErrorCode::InvalidInput,
       "WPA passwords are 8–63 characters"},
      {{{"kind", "wifi_connect"}, {"ssid", "Home"}, {"password", ""}}, ErrorCode::InvalidInput,
       "WPA passwords are 8–63 characters"},
      // Three characters of two bytes each: the length counts bytes.
      {{{"kind", "wifi_connect"}, {"ssid", "Home"}, {"password", "ééé"}}, ErrorCode::InvalidInput,
       "WPA passwords are 8–63 characters"},
      {{{"kind", "wifi_connect"}, {"ssid", "a\nb"}}, ErrorCode::InvalidInput, "Invalid SSID: a\nb"},
      // nmcli would take it for one of its own words.
      {{{"kind", "wifi_connect"}, {"ssid", "--ask"}}, ErrorCode::InvalidInput, "Invalid SSID: --ask"},
  });
  EXPECT_TRUE(preview({{"kind", "wifi_connect"}, {"ssid", "Home"}, {"password", "éééé"}}));

  auto secret = planned({{"kind", "wifi_connect"}, {"ssid", "My Net"}, {"password", "hunter22"}});
  EXPECT_EQ(secret.module, "network");
  EXPECT_EQ(secret.title, "Connect to My Net");
  EXPECT_EQ(secret.summary, "Connect via NetworkManager. The password is passed on stdin and never logged.");
  EXPECT_EQ(secret.steps.at(0).args, (std::vector<std::string>{"--ask", "device", "wifi", "connect", "My Net"}));
  EXPECT_EQ(secret.steps.at(0).stdin_secret, "hunter22\n");
  EXPECT_EQ(secret.commands,
            std::vector<std::string>{"nmcli --ask device wifi connect My Net   (secret supplied via stdin, not shown)"});
  EXPECT_EQ(secret.serialize().find("hunter22"), std::string::npos);
  EXPECT_FALSE(secret.privileged || secret.native || secret.cancellable);

  auto open = planned({{"kind", "wifi_connect"}, {"ssid", "Cafe"}});
  EXPECT_EQ(open.commands, std::vector<std::string>{"nmcli device wifi connect Cafe"});
  EXPECT_FALSE(open.steps.at(0).stdin_secret);

  auto rescan = planned({{"kind", "wifi_rescan"}});
  EXPECT_EQ(rescan.title, "Scan for Wi-Fi networks");
  EXPECT_EQ(rescan.commands, std::vector<std::string>{"nmcli device wifi rescan"});
  auto on = planned({{"kind", "wifi_radio"}, {"enabled", true}});
  auto off = planned({{"kind", "wifi_radio"}, {"enabled", false}});
  EXPECT_EQ(on.title, "Turn Wi-Fi on");
  EXPECT_EQ(on.risk, Risk::Low);
  EXPECT_EQ(off.title, "Turn Wi-Fi off");
  EXPECT_EQ(off.summary, "nmcli radio wifi");
  EXPECT_EQ(off.risk, Risk::Medium);
  EXPECT_EQ(off.commands, std::vector<std::string>{"nmcli radio wifi off"});
  // Planning only asked about nothing: no nmcli ran.
  EXPECT_EQ(calls(), "");
}

TEST_F(PlanNetworkTest, ConnectionPlans) {
  tool("nmcli",
       "case \"$*\" in\n"
       "  '-t -f NAME,UUID connection show') printf 'My\\\\:Net:" + kUuid + "\\n' ;;\n"
       "  '-g ipv4.dns connection show uuid " + kUuid + "') printf '  1.1.1.1,9.9.9.9 \\n' ;;\n"
       "esac\n");
  SshSession local(nullptr);
  auto up = planned({{"kind", "conn_up"}, {"uuid", kUuid}});
  EXPECT_EQ(up.title, "Activate connection 'My:Net'");
  EXPECT_EQ(up.summary, "nmcli connection up");
  EXPECT_EQ(up.risk, Risk::Low);
  EXPECT_TRUE(up.warnings.empty());
  EXPECT_EQ(up.commands, std::vector<std::string>{"nmcli connection up uuid " + kUuid});

  auto down = planned({{"kind", "conn_down"}, {"uuid", kUuid}});
  EXPECT_EQ(down.title, "Deactivate connection 'My:Net'");
  EXPECT_EQ(down.risk, Risk::Medium);
  EXPECT_TRUE(down.warnings.empty());
  auto del = planned({{"kind", "conn_delete"}, {"uuid", kUuid}});
  EXPECT_EQ(del.title, "Delete saved connection 'My:Net'");
  EXPECT_EQ(del.commands, std::vector<std::string>{"nmcli connection delete uuid " + kUuid});
  EXPECT_EQ(del.warnings, std::vector<std::string>{"The saved profile, including its stored credentials, will be removed."});

  // A connection nmcli does not list shows its UUID; over SSH going down is high.
  const std::string other = "0b3f0000-0000-4000-8000-000000000002";
  {
    SshSession ssh("");
    auto remote = planned({{"kind", "conn_down"}, {"uuid", other}});
    EXPECT_EQ(remote.title, "Deactivate connection '" + other + "'");
    EXPECT_EQ(remote.risk, Risk::High);
    EXPECT_EQ(remote.warnings,
              std::vector<std::string>{"You appear to be connected over SSH; disconnecting may cut your session."});
  }
  {
    SshSession not_text("\xff\xfe");
    EXPECT_EQ(planned({{"kind", "conn_down"}, {"uuid", other}}).risk, Risk::Medium);
  }

  auto dns = planned({{"kind", "conn_set_dns"}, {"uuid", kUuid}, {"servers", {"1.1.1.1", "2606:4700::1111", "::ffff:8.8.8.8"}},
                      {"ignore_auto", true}});
  EXPECT_EQ(dns.title, "Set DNS for 'My:Net'");
  EXPECT_EQ(dns.summary, "Modify the NetworkManager profile and re-activate it.");
  EXPECT_EQ(dns.risk, Risk::Medium);
  EXPECT_EQ(dns.details, (std::vector<std::string>{"Current IPv4 DNS: 1.1.1.1,9.9.9.9",
                                                   "New: 1.1.1.1, 2606:4700::1111, ::ffff:8.8.8.8"}));
  EXPECT_EQ(dns.steps.at(0).args,
            (std::vector<std::string>{"connection", "modify", "uuid", kUuid, "ipv4.dns", "1.1.1.1 ::ffff:8.8.8.8",
                                      "ipv6.dns", "2606:4700::1111 ::ffff:8.8.8.8", "ipv4.ignore-auto-dns", "yes"}));
  EXPECT_EQ(dns.steps.at(1).args, (std::vector<std::string>{"connection", "up", "uuid", kUuid}));
  EXPECT_EQ(dns.warnings, std::vector<std::string>{"The connection will briefly reconnect."});
  EXPECT_EQ(dns.undo, "Set DNS back to: 1.1.1.1,9.9.9.9");

  auto automatic = planned({{"kind", "conn_set_dns"}, {"uuid", other}, {"servers", json::array()}});
  EXPECT_EQ(automatic.details, (std::vector<std::string>{"Current IPv4 DNS: (automatic)", "New: (automatic)"}));
  EXPECT_EQ(automatic.steps.at(0).args,
            (std::vector<std::string>{"connection", "modify", "uuid", other, "ipv4.dns", "", "ipv6.dns", "",
                                      "ipv4.ignore-auto-dns", "no"}));
  EXPECT_EQ(automatic.undo, "Set DNS back to: automatic");

  auto dev = planned({{"kind", "device_set"}, {"iface", "wlp2s0"}, {"connected", false}});
  EXPECT_EQ(dev.title, "Disable adapter wlp2s0");
  EXPECT_EQ(dev.summary, "nmcli device connect/disconnect");
  EXPECT_EQ(dev.risk, Risk::Medium);
  EXPECT_EQ(dev.warnings, std::vector<std::string>{"Network access through this adapter will stop."});
  EXPECT_EQ(dev.commands, std::vector<std::string>{"nmcli device disconnect wlp2s0"});
  auto con = planned({{"kind", "device_set"}, {"iface", "eth0"}, {"connected", true}});
  EXPECT_EQ(con.title, "Enable adapter eth0");
  EXPECT_EQ(con.risk, Risk::Low);
  EXPECT_TRUE(con.warnings.empty());
}

TEST_F(PlanNetworkTest, FirewallPlans) {
  tool("ufw");
  expect_refusals({
      {{{"kind", "ufw_rule"}, {"rule", "permit"}, {"port", "-1"}}, ErrorCode::InvalidInput,
       "rule must be allow/deny/reject/limit"},
      {{{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "-1"}, {"proto", "icmp"}}, ErrorCode::InvalidInput,
       "Invalid port or app profile: -1"},
      {{{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "123456"}}, ErrorCode::InvalidInput,
       "Invalid port or app profile: 123456"},
      {{{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "22\n"}}, ErrorCode::InvalidInput,
       "Invalid port or app profile: 22\n"},
      {{{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "22"}, {"proto", "icmp"}, {"from", "x"}},
       ErrorCode::InvalidInput, "proto must be tcp/udp"},
      {{{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "22"}, {"from", "300.1.1.1"}}, ErrorCode::InvalidInput,
       "Invalid IP address: 300.1.1.1"},
      {{{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "22"}, {"from", "/8"}}, ErrorCode::InvalidInput,
       "Invalid IP address: "},
      {{{"kind", "ufw_default"}, {"direction", "incoming"}, {"policy", "limit"}}, ErrorCode::InvalidInput,
       "Invalid default policy"},
      {{{"kind", "ufw_default"}, {"direction", "inbound"}, {"policy", "deny"}}, ErrorCode::InvalidInput,
       "Invalid default policy"},
  });

  struct RuleCase {
    json action;
    std::string title, command;
  };
  const RuleCase rules[] = {
      {{{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "22"}, {"proto", "tcp"}}, "Firewall: allow 22/tcp",
       "[admin] ufw allow 22/tcp"},
      {{{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "22"}, {"proto", "tcp"}, {"from", "10.0.0.0/8"}},
       "Firewall: allow from 10.0.0.0/8 to any port 22 proto tcp",
       "[admin] ufw allow from 10.0.0.0/8 to any port 22 proto tcp"},
      {{{"kind", "ufw_rule"}, {"rule", "deny"}, {"port", "70000"}}, "Firewall: deny 70000", "[admin] ufw deny 70000"},
      {{{"kind", "ufw_rule"}, {"rule", "limit"}, {"port", "OpenSSH"}}, "Firewall: limit OpenSSH",
       "[admin] ufw limit OpenSSH"},
      {{{"kind", "ufw_rule"}, {"rule", "reject"}, {"port", "6000:6007"}, {"from", "::1"}},
       "Firewall: reject from ::1 to any port 6000:6007", "[admin] ufw reject from ::1 to any port 6000:6007"},
  };
  for (const auto& c : rules) {
    auto p = planned(c.action);
    EXPECT_EQ(p.module, "security");
    EXPECT_EQ(p.title, c.title);
    EXPECT_EQ(p.summary, "Add a UFW rule.");
    EXPECT_EQ(p.risk, Risk::Medium);
    EXPECT_TRUE(p.privileged);
    EXPECT_EQ(p.commands, std::vector<std::string>{c.command});
    EXPECT_EQ(p.undo, "ufw delete " + c.title.substr(std::string("Firewall: ").size()));
  }
  // "Apache Full" is one argument.
  EXPECT_EQ(planned({{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "Apache Full"}}).steps.at(0).args,
            (std::vector<std::string>{"allow", "Apache Full"}));

  auto del = planned({{"kind", "ufw_delete"}, {"number", 4294967295u}});
  EXPECT_EQ(del.title, "Delete firewall rule #4294967295");
  EXPECT_EQ(del.summary, "ufw --force delete N");
  EXPECT_EQ(del.commands, std::vector<std::string>{"[admin] ufw --force delete 4294967295"});

  struct DefaultCase {
    std::string direction, policy;
    std::vector<std::string> warnings;
  };
  const DefaultCase defaults[] = {
      {"incoming", "allow", {"Allowing all incoming traffic disables the firewall's main protection."}},
      {"outgoing", "deny",
       {"Blocking outgoing traffic by default will break most applications unless you add allow rules."}},
      {"outgoing", "reject",
       {"Blocking outgoing traffic by default will break most applications unless you add allow rules."}},
      {"routed", "deny", {}},
      {"incoming", "deny", {}},
  };
  for (const auto& c : defaults) {
    auto p = planned({{"kind", "ufw_default"}, {"direction", c.direction}, {"policy", c.policy}});
    EXPECT_EQ(p.title, "Default " + c.direction + " policy: " + c.policy);
    EXPECT_EQ(p.risk, Risk::High);
    EXPECT_EQ(p.warnings, c.warnings) << c.direction << " " << c.policy;
    EXPECT_EQ(p.commands, std::vector<std::string>{"[admin] ufw default " + c.policy + " " + c.direction});
  }

  SshSession local(nullptr);
  auto enable = planned({{"kind", "ufw_enable"}, {"enabled", true}});
  EXPECT_EQ(enable.title, "Enable firewall");
  EXPECT_EQ(enable.summary, "ufw enable/disable");
  EXPECT_EQ(enable.risk, Risk::Medium);
  EXPECT_TRUE(enable.warnings.empty());
  EXPECT_EQ(enable.commands, std::vector<std::string>{"[admin] ufw --force enable"});
  {
    SshSession ssh("10.0.0.2 5000 10.0.0.1 22");
    auto remote = planned({{"kind", "ufw_enable"}, {"enabled", true}});
    EXPECT_EQ(remote.risk, Risk::Medium);
    EXPECT_EQ(remote.warnings, std::vector<std::string>{
                                   "You are connected via SSH. Make sure an 'allow ssh' rule exists or you may be locked out."});
    auto disable = planned({{"kind", "ufw_enable"}, {"enabled", false}});
    EXPECT_EQ(disable.title, "Disable firewall");
    EXPECT_EQ(disable.risk, Risk::High);
    EXPECT_EQ(disable.warnings,
              std::vector<std::string>{"All incoming connections will be allowed while the firewall is off."});
    EXPECT_EQ(disable.commands, std::vector<std::string>{"[admin] ufw --force disable"});
  }
  // No ufw ran while planning.
  EXPECT_EQ(calls(), "");
}

TEST_F(PlanNetworkTest, FirmwareMetadataFollowsTheLocalOnlyPreference) {
  tool("fwupdmgr");
  const auto settings = core::util::config_dir() / "settings.json";
  zorq_test::write_file(settings, R"({"local_only": true})");
  app::drop_cached_prefs();
  auto refused = preview({{"kind", "fwupd_refresh"}});
  std::filesystem::remove(settings);
  app::drop_cached_prefs();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::NotAvailable);
  EXPECT_EQ(refused.error().message, "Local-only mode is enabled; LVFS metadata download is disabled");

  auto p = planned({{"kind", "fwupd_refresh"}});
  EXPECT_EQ(p.module, "drivers");
  EXPECT_EQ(p.title, "Refresh LVFS firmware metadata");
  EXPECT_EQ(p.summary, "Download the latest firmware catalogue from LVFS (requires internet).");
  EXPECT_TRUE(p.polkit);
  EXPECT_FALSE(p.privileged);
  EXPECT_EQ(p.steps.at(0).ok_codes, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(p.commands, std::vector<std::string>{"fwupdmgr refresh --force"});
}

TEST_F(PlanNetworkTest, FirmwareUpdateFollowsTheChecks) {
  const std::string id(40, 'a');
  const json action{{"kind", "fwupd_update"}, {"device_id", id}};
  auto missing = preview(action);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::MissingDependency);
  EXPECT_EQ(missing.error().message, "'fwupdmgr' is not installed");

  zorq_test::write_file(tools.path / "updates.json",
                        json{{"Devices",
                              {{{"DeviceId", id},
                                {"Name", "System Firmware"},
                                {"Version", "1.0"},
                                {"Flags", {"updatable", "needs-reboot"}},
                                {"Releases", {{{"Version", "1.2"}, {"Summary", "Fixes"}}}}}}}}
                            .dump());
  tool("fwupdmgr", "cat '" + (tools.path / "updates.json").string() + "'\n");
  machine.host.root = root.path;
  expect_refusals({{{{"kind", "fwupd_update"}, {"device_id", std::string(40, 'A')}}, ErrorCode::InvalidInput,
                    "Invalid fwupd device id: " + std::string(40, 'A')},
                   {{{"kind", "fwupd_update"}, {"device_id", std::string(40, 'b')}}, ErrorCode::InvalidInput,
                    "No firmware update is available for this device (refresh metadata first)"}});

  // A desktop on mains.
  zorq_test::write_file(root.path / "sys/class/power_supply/AC/type", "Mains\n");
  zorq_test::write_file(root.path / "sys/class/power_supply/AC/online", "1\n");
  auto p = planned(action);
  EXPECT_EQ(p.title, "Install firmware update for System Firmware");
  EXPECT_EQ(p.summary, "1.0 \u2192 1.2");
  EXPECT_EQ(p.risk, Risk::Critical);
  EXPECT_TRUE(p.polkit);
  EXPECT_FALSE(p.privileged);
  EXPECT_EQ(p.confirm_phrase, "FLASH");
  EXPECT_EQ(p.details, (std::vector<std::string>{
                           "Compatibility: release published on LVFS for this device's hardware IDs (GUID match "
                           "verified by fwupd).",
                           "Release: Fixes", "AC power connected \u2713"}));
  EXPECT_EQ(p.warnings.at(0), "Do not power off or disconnect the device during the update.");
  EXPECT_EQ(p.warnings.at(1), "The update is applied during the next reboot. Save your work.");
  EXPECT_EQ(p.warnings.size(), 4u);
  EXPECT_EQ(p.commands, std::vector<std::string>{"fwupdmgr update " + id + " -y --no-reboot-check"});

  // On battery the plan is refused with the first blocker.
  zorq_test::write_file(root.path / "sys/class/power_supply/AC/online", "0\n");
  zorq_test::write_file(root.path / "sys/class/power_supply/BAT0/type", "Battery\n");
  zorq_test::write_file(root.path / "sys/class/power_supply/BAT0/capacity", "25\n");
  expect_refusals({{action, ErrorCode::InvalidInput,
                    "Connect the AC adapter: firmware updates must not run on battery power."}});
}

TEST_F(PlanNetworkTest, KernelModules) {
  machine.host.root = root.path;
  zorq_test::write_file(root.path / "sys/module/snd_hda_intel/refcnt", "2\n");
  zorq_test::write_file(root.path / "sys/module/snd_dummy/refcnt", "0\n");
  zorq_test::write_file(root.path / "sys/module/blank/refcnt", " \n");
  const std::string critical = " is a critical driver (storage, graphics, input or filesystem); unloading is blocked";
  expect_refusals({
      {{{"kind", "module_unload"}, {"module", "-r"}}, ErrorCode::InvalidInput, "Invalid kernel module: -r"},
      {{{"kind", "module_unload"}, {"module", "../x"}}, ErrorCode::InvalidInput, "Invalid kernel module: ../x"},
      {{{"kind", "module_load"}, {"module", "a b"}}, ErrorCode::InvalidInput, "Invalid kernel module: a b"},
      {{{"kind", "module_unload"}, {"module", "i915"}}, ErrorCode::Protected, "i915" + critical},
      {{{"kind", "module_unload"}, {"module", "nvidia-drm"}}, ErrorCode::Protected, "nvidia-drm" + critical},
      // /sys/module spells the name with "_".
      {{{"kind", "module_unload"}, {"module", "snd-hda-intel"}}, ErrorCode::Protected,
       "snd-hda-intel is in use (refcount 2); unload dependent modules first"},
      {{{"kind", "module_unload"}, {"module", "snd_hda_intel"}}, ErrorCode::Protected,
       "snd_hda_intel is in use (refcount 2); unload dependent modules first"},
  });
  for (const char* name : {"snd-dummy", "blank", "not_loaded"}) {
    auto p = planned({{"kind", "module_unload"}, {"module", name}});
    EXPECT_EQ(p.title, std::string("Unload kernel module ") + name);
    EXPECT_EQ(p.summary, "modprobe -r");
    EXPECT_EQ(p.risk, Risk::High);
    EXPECT_TRUE(p.privileged);
    EXPECT_EQ(p.confirm_phrase, name);
    EXPECT_EQ(p.undo, std::string("modprobe ") + name);
    EXPECT_EQ(p.warnings,
              std::vector<std::string>{"The hardware driven by this module will stop working until it is reloaded."});
    EXPECT_EQ(p.commands, std::vector<std::string>{std::string("[admin] modprobe -r -- ") + name});
  }
  auto load = planned({{"kind", "module_load"}, {"module", "i915"}});
  EXPECT_EQ(load.title, "Load kernel module i915");
  EXPECT_EQ(load.summary, "modprobe");
  EXPECT_EQ(load.risk, Risk::Medium);
  EXPECT_FALSE(load.confirm_phrase);
  EXPECT_EQ(load.undo, "modprobe -r i915");
  EXPECT_EQ(load.commands, std::vector<std::string>{"[admin] modprobe -- i915"});
}
