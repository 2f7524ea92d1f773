// The whole program with NetworkManager present: fake nmcli, iw, resolvectl
// and systemctl on a tmpfs over /usr/local/sbin in a private mount
// namespace (tests/ns/run). Skipped where such a namespace cannot be made.
#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;

class NmProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!zorq_test::tool_namespace_available()) GTEST_SKIP() << "no private mount namespace here";
    const std::string fx = zorq_test::fixture("network").string();
    tool("nmcli",
         "case \"$*\" in\n"
         "  'radio wifi') echo enabled ;;\n"
         "  '-t networking connectivity') echo full ;;\n"
         "  '-t -f DEVICE,TYPE,STATE,CONNECTION device') cat '" + fx + "/nmcli-device.txt' ;;\n"
         "  *'device wifi list') cat '" + fx + "/nmcli-wifi.txt' ;;\n"
         "  *'ACTIVE connection show') cat '" + fx + "/nmcli-connections.txt' ;;\n"
         "  '-t -f NAME,UUID,TYPE connection show --active') echo 'Office\\:2:u1:802-11-wireless' ;;\n"
         "  '-g ipv4.dns,ipv4.ignore-auto-dns,ipv6.dns connection show uuid u1') "
         "printf '1.1.1.1\\nyes\\n2606\\\\:4700\\\\:\\\\:1111\\n' ;;\n"
         "  *) exit 2 ;;\n"
         "esac\n");
    tool("iw", "cat '" + fx + "/iw-link.txt'\n");
    tool("resolvectl", "[ \"$1\" = dns ] && cat '" + fx + "/resolvectl-dns.txt'\n");
    tool("systemctl", "echo active\n");
  }

  void tool(const std::string& name, const std::string& body) {
    zorq_test::write_file(tools.path / name, "#!/bin/sh\n" + body);
    ::chmod((tools.path / name).c_str(), 0755);
  }

  json query(const std::string& name) {
    const std::string ns = zorq_test::tests_file("ns/run");
    auto r = core::exec::run(ns, {"--tools", tools.path.string(), "--", zorq_test::program(), "--query", name},
                             std::chrono::seconds(60));
    EXPECT_TRUE(r);
    if (!r) return nullptr;
    if (r->code == 77) skipped = true;
    EXPECT_TRUE(r->code == 0 || r->code == 77) << r->err;
    return json::parse(r->out, nullptr, false);
  }

  bool skipped = false;
  zorq_test::TempDir tools, home;
  zorq_test::ScopedEnv env_home{"HOME", home.path.c_str()};
  zorq_test::ScopedEnv env_config{"ZORQ_CONFIG_DIR", (home.path / "config").c_str()};
  zorq_test::ScopedEnv env_data{"ZORQ_DATA_DIR", (home.path / "data").c_str()};
};

}  // namespace

TEST_F(NmProgram, QueriesReadNetworkManager) {
  auto wifi = query("network.wifi");
  if (skipped) GTEST_SKIP() << "tests/ns/run could not make its namespace";
  EXPECT_EQ(wifi["_availability"]["status"], "available");
  EXPECT_EQ(wifi["data"]["radio"], "enabled");
  EXPECT_EQ(wifi["data"]["networks"].size(), 5u);
  EXPECT_EQ(wifi["data"]["current"]["ssid"], "Caf:Bar");
  EXPECT_EQ(wifi["data"]["link_details"], zorq_test::read_file(zorq_test::fixture("network/iw-link.txt")));

  auto saved = query("network.saved");
  EXPECT_EQ(saved["_availability"]["status"], "available");
  EXPECT_EQ(saved["data"]["connections"].size(), 6u);
  EXPECT_EQ(saved["data"]["connections"][0]["name"], "Office:2");

  auto vpn = query("network.vpn");
  ASSERT_TRUE(vpn["data"]["connections"].is_array());
  EXPECT_EQ(vpn["data"]["connections"].size(), 2u);
  EXPECT_EQ(vpn["data"]["connections"][0]["name"], "Work VPN");

  auto dns = query("network.dns");
  EXPECT_EQ(dns["data"]["resolved_active"], true);
  EXPECT_EQ(dns["data"]["per_link"].size(), 4u);
  EXPECT_EQ(dns["data"]["connections"], json::parse(R"([{"name":"Office:2","uuid":"u1",
      "manual_ipv4_dns":"1.1.1.1","ignore_auto_dns":"yes","manual_ipv6_dns":"2606:4700::1111"}])"));

  auto ifaces = query("network.interfaces");
  EXPECT_EQ(ifaces["data"]["nm_available"], true);
  EXPECT_EQ(ifaces["data"]["connectivity"], "full");
  for (const auto& i : ifaces["data"]["interfaces"])
    if (i["name"] == "lo") { EXPECT_EQ(i["type"], "loopback"); }
}
