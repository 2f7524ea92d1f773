// The interfaces query over a fake ip and nmcli and a fixture /sys/class/net:
// address texts, the merge of link counters, NetworkManager rows and rates,
// link speeds and the wireless flag.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/network/interfaces.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

fs::path ifx_sys() { return zorq_test::fixture("network/sys/class/net"); }
// The fixture machine: its /sys/class/net, with the fake tools.
core::Host ifx_host(const zorq_test::FakeTools& tools) { return tools.host(zorq_test::fixture("network")); }
json ifx_json(const char* name) { return json::parse(zorq_test::read_file(zorq_test::fixture(name))); }

// The record of `name` without the sampler's rates, which come from this machine.
json ifx_without_rates(const json& records, const std::string& name) {
  for (auto r : records)
    if (r["name"] == name) {
      r.erase("rx_bps");
      r.erase("tx_bps");
      return r;
    }
  return nullptr;
}

}  // namespace

TEST(NetworkInterfaces, LinkSpeedFromSysfs) {
  zorq_test::TempDir dir;
  struct Case {
    const char* text;
    json speed;
  } cases[] = {{"1000\n", 1000}, {"-1\n", nullptr}, {"0", nullptr},       {"abc", nullptr},
               {"+100", 100},    {"", nullptr},     {"1 000", nullptr},   {"9223372036854775808", nullptr},
               {"1", 1},         {" 25000 \n", 25000}};
  for (const auto& c : cases) {
    zorq_test::write_file(dir.path / "speed", c.text);
    EXPECT_EQ(network::link_speed(dir.path / "speed"), c.speed) << c.text;
  }
  EXPECT_EQ(network::link_speed(dir.path / "absent"), json());
}

TEST(NetworkInterfaces, RecordsMergeEverySource) {
  network::DeviceRows devices;
  devices["eth0"] = {"eth0", "ethernet", "connected", "Wired connection 1"};
  devices["wlp2s0"] = {"wlp2s0", "wifi", "disconnected", ""};
  devices["enp3s0"] = {"enp3s0", "ethernet"};
  json rates = json::parse(R"([{"name":"eth0","rx_bps":10.5,"tx_bps":3},{"name":"eth0","rx_bps":99},
      {"name":"lo"},"x"])");
  auto got = network::interface_records(ifx_json("network/ip-addr.json"), ifx_json("network/ip-link.json"), devices,
                                        rates, ifx_sys());
  ASSERT_EQ(got.size(), 7u);  // one per element, whatever it holds
  EXPECT_EQ(got[1], json::parse(R"J({"name":"eth0","state":"UP","mac":"52:54:00:12:34:56","mtu":1500,
      "flags":["BROADCAST","UP"],"ipv4":["192.168.1.20/24","10.0.0.7/8"],
      "ipv6":["fe80::1c2a:5dff:fe01:2b3c/64 (link)"],"type":"ethernet","nm_state":"connected",
      "connection":"Wired connection 1","rx_bytes":1000,"tx_bytes":2000,"rx_errors":1,"tx_errors":3,
      "rx_dropped":2,"rx_bps":10.5,"tx_bps":3,"speed_mbps":1000,"wireless":false})J"));
  // loopback: unknown to NetworkManager here, speed "abc", half a link record
  EXPECT_EQ(got[0]["ipv6"], json::array({"::1/128 (host)"}));
  EXPECT_EQ(got[0]["type"], nullptr);
  EXPECT_EQ(got[0]["rx_bytes"], 5);
  EXPECT_EQ(got[0]["tx_bytes"], nullptr);
  EXPECT_EQ(got[0]["rx_bps"], nullptr);
  EXPECT_EQ(got[0]["speed_mbps"], nullptr);
  // only IPv6 plus an address without a prefix; an empty CONNECTION; speed -1; wireless
  EXPECT_EQ(got[2]["ipv4"], json::array({"192.168.9.9/null"}));
  EXPECT_EQ(got[2]["ipv6"], json::array({"2001:db8::5/64 (global)"}));
  EXPECT_EQ(got[2]["mac"], nullptr);
  EXPECT_EQ(got[2]["connection"], nullptr);
  EXPECT_EQ(got[2]["nm_state"], "disconnected");
  EXPECT_EQ(got[2]["speed_mbps"], nullptr);
  EXPECT_EQ(got[2]["wireless"], true);
  EXPECT_EQ(got[2]["rx_bytes"], nullptr);
  // addr_info not an array: both lists null; a short device row; speed 0; mtu as found
  EXPECT_EQ(got[3]["ipv4"], nullptr);
  EXPECT_EQ(got[3]["ipv6"], nullptr);
  EXPECT_EQ(got[3]["type"], "ethernet");
  EXPECT_EQ(got[3]["nm_state"], nullptr);
  EXPECT_EQ(got[3]["mtu"], "1500");
  EXPECT_EQ(got[3]["speed_mbps"], nullptr);
  // a name that is not one path component reads nothing below /sys/class/net
  EXPECT_EQ(got[4]["name"], "../../etc");
  EXPECT_EQ(got[4]["speed_mbps"], nullptr);
  EXPECT_EQ(got[4]["wireless"], false);
  EXPECT_EQ(got[5]["name"], "");
  EXPECT_EQ(got[6]["name"], "");
  EXPECT_EQ(got[6]["state"], nullptr);
  for (const char* bad : {R"({"ifname":"eth0"})", R"("text")", "null"})
    EXPECT_EQ(network::interface_records(json::parse(bad), json(), {}, json(), ifx_sys()), json::array()) << bad;
}

TEST(NetworkInterfaces, HandlerOverFakeTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  const std::string fx = zorq_test::fixture("network").string();
  tools.add("ip", "case \"$*\" in\n"
                  "  '-j addr') cat '" + fx + "/ip-addr.json' ;;\n"
                  "  '-j -s link') cat '" + fx + "/ip-link.json' ;;\n"
                  "esac\n");
  tools.add("nmcli", "case \"$*\" in\n"
                     "  '-t -f DEVICE,TYPE,STATE,CONNECTION device') cat '" + fx + "/nmcli-device.txt' ;;\n"
                     "  '-t networking connectivity') printf '  full\\n' ;;\n"
                     "esac\n");
  auto reply = network::interfaces(ifx_host(tools)).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& data = reply["data"];
  EXPECT_EQ(data["connectivity"], "full");
  EXPECT_EQ(data["nm_available"], true);
  ASSERT_EQ(data["interfaces"].size(), 7u);
  // the later of two rows for one device wins; rows are keyed by their first field
  auto eth0 = ifx_without_rates(data["interfaces"], "eth0");
  EXPECT_EQ(eth0["connection"], "Wired connection 1");
  EXPECT_EQ(eth0["nm_state"], "connected");
  EXPECT_EQ(ifx_without_rates(data["interfaces"], "lo")["nm_state"], "connected (externally)");
  EXPECT_EQ(ifx_without_rates(data["interfaces"], "wlp2s0")["type"], "wifi");
  EXPECT_EQ(tools.calls(),
            "ip -j addr\nip -j -s link\nnmcli -t -f DEVICE,TYPE,STATE,CONNECTION device\n"
            "nmcli -t networking connectivity\n");

  // ip printing an object or text, nmcli failing (NetworkManager not
  // running) after printing a state: no interfaces, connectivity unknown.
  tools.add("ip", "echo '{\"ifname\":\"eth0\"}'\n");
  tools.add("nmcli", "echo full\nexit 8\n");
  auto odd = network::interfaces(ifx_host(tools)).value;
  EXPECT_EQ(odd["_availability"]["status"], "available");
  EXPECT_EQ(odd["data"], json::parse(R"({"interfaces":[],"connectivity":null,"nm_available":true})"));
  tools.add("ip", "echo 'inet 10.0.0.1'\n");
  EXPECT_EQ(network::interfaces(ifx_host(tools)).value["data"]["interfaces"], json::array());
}

TEST(NetworkInterfaces, WithoutNmcliOrIp) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  auto reply = network::interfaces(ifx_host(tools)).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  EXPECT_EQ(reply["data"], json::parse(R"({"interfaces":[],"connectivity":null,"nm_available":false})"));
}
