// NetworkManager's Wi-Fi list, saved profiles and the VPN view over a fake
// nmcli and iw; without nmcli the Wi-Fi and profile queries say what to
// install and the VPN view answers what it could read, with the reason.
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/network/saved.hpp"
#include "modules/network/vpn.hpp"
#include "modules/network/wifi.hpp"

namespace {
using core::json;

const char* const kNmMissing = "nmcli is not installed. Install with: sudo apt install network-manager";

void prof_expect_missing(const json& reply) {
  EXPECT_EQ(reply["_availability"]["status"], "missing_dependency");
  EXPECT_EQ(reply["_availability"]["reason"], kNmMissing);
  EXPECT_EQ(reply["data"], nullptr);
}

// A fake nmcli answering each of the queries from the fixtures.
void prof_nmcli(const zorq_test::FakeTools& tools) {
  const std::string fx = zorq_test::fixture("network").string();
  tools.add("nmcli",
            "case \"$*\" in\n"
            "  'radio wifi') printf 'enabled\\n' ;;\n"
            "  '-t -f IN-USE,SSID,BSSID,MODE,CHAN,FREQ,RATE,SIGNAL,BARS,SECURITY,DEVICE device wifi list') cat '" + fx +
                "/nmcli-wifi.txt' ;;\n"
            "  '-t -f NAME,UUID,TYPE,DEVICE,AUTOCONNECT,TIMESTAMP-REAL,ACTIVE connection show') cat '" + fx +
                "/nmcli-connections.txt' ;;\n"
            "  *) exit 2 ;;\n"
            "esac\n");
}

}  // namespace

TEST(NetworkProfiles, WifiRecordsAndTheCurrentNetwork) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  prof_nmcli(tools);
  tools.add("iw", "cat '" + zorq_test::fixture("network/iw-link.txt").string() + "'\n");
  auto reply = network::wifi(tools.host()).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& d = reply["data"];
  EXPECT_EQ(d["radio"], "enabled");
  const json& n = d["networks"];
  ASSERT_EQ(n.size(), 5u);  // the 10-field row is left out
  EXPECT_EQ(n[0], json::parse(R"({"in_use":false,"ssid":"Neighbour","bssid":"AA:BB:CC:DD:EE:01","mode":"Infra",
      "channel":6,"freq":"2437 MHz","band":"2.4 GHz","rate":"130 Mbit/s","signal":0,"security":"WPA2",
      "device":"wlp2s0"})"));
  EXPECT_EQ(n[1]["ssid"], "Caf:Bar");
  EXPECT_EQ(n[1]["band"], "5 GHz");
  EXPECT_EQ(n[2]["band"], "5 GHz");  // 5955 MHz: only the first character counts
  EXPECT_EQ(n[2]["channel"], 11);
  EXPECT_EQ(n[2]["signal"], 70);
  // empty SSID, CHAN and RATE, signal -1, 6 GHz, fields past the eleventh ignored
  EXPECT_EQ(n[3]["ssid"], "");
  EXPECT_EQ(n[3]["channel"], nullptr);
  EXPECT_EQ(n[3]["signal"], nullptr);
  EXPECT_EQ(n[3]["band"], "6 GHz");
  EXPECT_EQ(n[3]["device"], "wlp2s0");
  // past 32 bits; an empty FREQ
  EXPECT_EQ(n[4]["channel"], nullptr);
  EXPECT_EQ(n[4]["signal"], 4294967295u);
  EXPECT_EQ(n[4]["band"], "2.4 GHz");
  // the first of two networks in use, and iw's text as it stands
  EXPECT_EQ(d["current"], n[1]);
  EXPECT_EQ(d["link_details"], zorq_test::read_file(zorq_test::fixture("network/iw-link.txt")));
  EXPECT_NE(tools.calls().find("iw dev wlp2s0 link\n"), std::string::npos);

  // iw failing (the device went away): its text is no link.
  tools.add("iw", "cat '" + zorq_test::fixture("network/iw-link.txt").string() + "'\nexit 1\n");
  EXPECT_EQ(network::wifi(tools.host()).value["data"]["link_details"], nullptr);
  // No network in use: iw is not run. No iw: link details null.
  tools.prints("nmcli", " :A:B:Infra:1:2412 MHz:1:50:_:WPA2:wlp2s0\n");
  auto idle = network::wifi(tools.host()).value["data"];
  EXPECT_EQ(idle["current"], nullptr);
  EXPECT_EQ(idle["link_details"], nullptr);
  EXPECT_EQ(idle["radio"], ":A:B:Infra:1:2412 MHz:1:50:_:WPA2:wlp2s0");  // trimmed
  std::filesystem::remove(tools.dir.path / "iw");
  tools.prints("nmcli", "*:A:B:Infra:1:2412 MHz:1:50:_:WPA2:wlp2s0\n");
  auto no_iw = network::wifi(tools.host()).value["data"];
  EXPECT_EQ(no_iw["current"]["ssid"], "A");
  EXPECT_EQ(no_iw["link_details"], nullptr);
}

TEST(NetworkProfiles, SavedConnectionsAndTheirKinds) {
  struct Case {
    const char* type;
    const char* kind;
  } kinds[] = {{"802-3-ethernet", "Ethernet"}, {"802-11-wireless", "Wi-Fi"}, {"vpn", "VPN"},
               {"wireguard", "VPN"},           {"gsm", "Mobile broadband"},   {"bridge", "Bridge"},
               {"loopback", "Loopback"},       {"bond", "Other"},             {"VPN", "Other"},
               {"", "Other"},                  {"tun", "Other"}};
  for (const auto& c : kinds) EXPECT_EQ(network::connection_kind(c.type), c.kind) << c.type;

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  prof_nmcli(tools);
  auto reply = network::saved(tools.host()).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  EXPECT_EQ(reply["data"]["note"], "Stored passwords and VPN secrets are never displayed or exported.");
  const json& c = reply["data"]["connections"];
  ASSERT_EQ(c.size(), 6u);  // the six-field row is dropped
  EXPECT_EQ(c[0], json::parse(R"({"name":"Office:2","uuid":"0b3f0000-0000-4000-8000-000000000001",
      "type":"802-11-wireless","device":"wlp2s0","autoconnect":true,"last_used":"Mon 14 Dec 2026 09:00:00",
      "active":true,"kind":"Wi-Fi"})"));
  EXPECT_EQ(c[1]["device"], nullptr);
  EXPECT_EQ(c[1]["autoconnect"], true);
  EXPECT_EQ(c[1]["active"], false);
  EXPECT_EQ(c[2]["last_used"], "Fri 11 Dec 2026 17:30:12");  // escaped colons of the time restored
  EXPECT_EQ(c[3]["autoconnect"], false);                       // "Yes" is not "yes"
  EXPECT_EQ(c[3]["kind"], "VPN");
  EXPECT_EQ(c[4]["kind"], "Other");

  tools.prints("nmcli", "");
  auto empty = network::saved(tools.host()).value;
  EXPECT_EQ(empty["_availability"]["status"], "available");
  EXPECT_EQ(empty["data"]["connections"], json::array());
}

// nmcli there but NetworkManager not running lists nothing: that is no
// saved profile, Wi-Fi network or VPN known, not none of them.
TEST(NetworkProfiles, NetworkManagerNotRunning) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("nmcli", "echo 'Error: NetworkManager is not running.' >&2\nexit 8\n");
  zorq_test::TempDir empty;
  const std::string reason = "nmcli exited with code 8: Error: NetworkManager is not running.";
  for (const json& reply : {network::saved(tools.host()).value, network::wifi(tools.host()).value}) {
    EXPECT_EQ(reply["_availability"], (json{{"status", "unsupported"}, {"reason", reason}}));
    EXPECT_EQ(reply["data"], nullptr);
  }
  auto vpn = network::vpn(tools.host(empty.path)).value;
  EXPECT_EQ(vpn["_availability"],
            (json{{"status", "partial"}, {"reason", "VPN profiles could not be listed: " + reason}}));
  EXPECT_EQ(vpn["data"]["connections"], nullptr);
}

TEST(NetworkProfiles, VpnProfilesTunnelsAndPlugins) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  prof_nmcli(tools);
  tools.add("wg", "exit 0\n");
  auto reply = network::vpn(tools.host(zorq_test::fixture("network"))).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& d = reply["data"];
  std::vector<std::string> names;
  for (const auto& c : d["connections"]) {
    names.push_back(c["name"]);
    EXPECT_EQ(c.size(), 8u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Work VPN", "wg-home"}));
  // directory order is the file system's: compare as sets
  std::set<std::string> tunnels(d["tunnel_interfaces"].begin(), d["tunnel_interfaces"].end());
  EXPECT_EQ(tunnels, (std::set<std::string>{"wg0", "tun1"}));
  std::set<std::string> plugins(d["installed_plugins"].begin(), d["installed_plugins"].end());
  EXPECT_EQ(plugins, (std::set<std::string>{"nm-openvpn-service", "nm-wireguard-service", "README"}));
  EXPECT_EQ(d["wireguard_tools"], true);
  EXPECT_EQ(d["tailscale"], false);
}

TEST(NetworkProfiles, WithoutNetworkManager) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no nmcli, no iw, no wg
  tools.add("iw", "exit 0\n");
  prof_expect_missing(network::wifi(tools.host()).value);
  prof_expect_missing(network::saved(tools.host()).value);
  zorq_test::TempDir empty;
  // The tunnels and plugins are still read; the profiles are unknown, not none.
  auto vpn = network::vpn(tools.host(empty.path)).value;
  EXPECT_EQ(vpn["_availability"],
            (json{{"status", "partial"}, {"reason", std::string("VPN profiles could not be listed: ") + kNmMissing}}));
  EXPECT_EQ(vpn["data"], json::parse(R"({"connections":null,"installed_plugins":[],"tailscale":false,
      "tunnel_interfaces":[],"wireguard_tools":false})"));
  EXPECT_EQ(tools.calls(), "");  // nothing ran
}
