// The whole program against this machine's own tools and files: interfaces
// and routes equal what `ip -j` prints, the resolver file comes back byte for
// byte, the proxy environment is masked, and without NetworkManager the
// Wi-Fi and profile queries say what to install.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/gvariant.hpp"
#include "core/util/text.hpp"
#include "modules/network/interfaces.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;

json mc_query(const std::string& name, std::vector<std::string> env = {}) {
  static zorq_test::TempDir home;
  env.push_back("HOME=" + home.path.string());
  env.push_back("ZORQ_CONFIG_DIR=" + (home.path / "cfg").string());
  env.push_back("ZORQ_DATA_DIR=" + (home.path / "data").string());
  auto r = zorq_test::run_program({"--query", name}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out, nullptr, false);
}

json mc_ip(std::vector<std::string> args) {
  auto r = core::exec::run_json("ip", args);
  return r ? *r : json();
}

}  // namespace

TEST(NetworkMachine, InterfacesAndRoutesEqualIp) {
  if (!core::exec::command_exists("ip")) GTEST_SKIP() << "ip is not installed";
  auto reply = mc_query("network.interfaces");
  json mine = json::array(), theirs = json::array();
  for (const auto& i : reply["data"]["interfaces"]) {
    mine.push_back({{"name", i["name"]}, {"mac", i["mac"]}, {"mtu", i["mtu"]}, {"ipv4", i["ipv4"]}});
    EXPECT_EQ(i["speed_mbps"], network::link_speed("/sys/class/net/" + i["name"].get<std::string>() + "/speed"));
  }
  for (const auto& a : mc_ip({"-j", "addr"})) {
    json v4 = json::array();
    for (const auto& x : a["addr_info"])
      if (x["family"] == "inet") v4.push_back(x["local"].get<std::string>() + "/" + x["prefixlen"].dump());
    theirs.push_back({{"name", a["ifname"]}, {"mac", a.value("address", json())}, {"mtu", a["mtu"]}, {"ipv4", v4}});
  }
  EXPECT_EQ(mine, theirs);
  if (!core::exec::command_exists("nmcli")) {
    EXPECT_EQ(reply["data"]["nm_available"], false);
    EXPECT_EQ(reply["data"]["connectivity"], nullptr);
  }

  auto routes = mc_query("network.routes")["data"];
  EXPECT_EQ(routes["ipv4"], mc_ip({"-j", "route"}));
  EXPECT_EQ(routes["ipv6"], mc_ip({"-j", "-6", "route"}));
  json def = mc_ip({"-j", "route", "show", "default"});
  EXPECT_EQ(routes["default_gateway"],
            def.is_array() && !def.empty() ? def[0].value("gateway", json()) : json());
}

TEST(NetworkMachine, ResolverFileAndProxyEnvironment) {
  auto dns = mc_query("network.dns");
  EXPECT_EQ(dns["_availability"]["status"], "available");
  EXPECT_EQ(dns["data"]["stub_resolv_conf"], core::util::read_regular_file("/etc/resolv.conf").value_or(""));

  auto proxy = mc_query("network.proxy", {"http_proxy=http://u:s3cr3t@p.example:3128"});
  std::string value;
  for (const auto& e : proxy["data"]["environment"])
    if (e["var"] == "http_proxy") value = e["value"];
  EXPECT_NE(value.find("p.example:3128"), std::string::npos) << value;
  EXPECT_EQ(value.find("s3cr3t"), std::string::npos) << value;
  if (core::exec::command_exists("gsettings")) {
    auto r = core::exec::run("gsettings", {"get", "org.gnome.system.proxy", "mode"}, std::chrono::seconds(30));
    ASSERT_TRUE(r);
    EXPECT_EQ(proxy["data"]["gnome_mode"], core::util::gvariant_value(r->out));
  }
}

TEST(NetworkMachine, WithoutNetworkManager) {
  if (core::exec::command_exists("nmcli")) GTEST_SKIP() << "NetworkManager is installed here";
  for (const char* name : {"network.wifi", "network.saved"}) {
    auto reply = mc_query(name);
    EXPECT_EQ(reply["_availability"]["status"], "missing_dependency") << name;
    EXPECT_EQ(reply["_availability"]["reason"],
              "nmcli is not installed. Install with: sudo apt install network-manager");
    EXPECT_EQ(reply["data"], nullptr);
  }
  // The profiles are unknown without nmcli, and the reply says why.
  auto vpn_reply = mc_query("network.vpn");
  EXPECT_EQ(vpn_reply["_availability"]["status"], "partial");
  auto vpn = vpn_reply["data"];
  EXPECT_EQ(vpn["connections"], nullptr);
  EXPECT_EQ(vpn["tailscale"], core::exec::command_exists("tailscale"));
  EXPECT_EQ(vpn["wireguard_tools"], core::exec::command_exists("wg"));
}
