// The DNS view: resolvectl's per-link lines, the active connections'
// settings read through nmcli -g (escapes undone), the resolver files and
// systemd-resolved's state, over fake tools and a fixture root.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/network/dns.hpp"

namespace {
using core::json;
}

TEST(NetworkDns, PerLinkLines) {
  auto got = network::link_dns_records(zorq_test::read_file(zorq_test::fixture("network/resolvectl-dns.txt")));
  EXPECT_EQ(got, json::parse(R"J([{"link":"Global","servers":[]},
      {"link":"Link 2 (enp3s0)","servers":["192.168.1.1"]},
      {"link":"Link 3 (wlp2s0)","servers":["192.168.1.1","fe80::1%wlp2s0","2606:4700:4700::1111"]},
      {"link":"Link 4 (wg0)","servers":["10.2.0.1"]}])J"));
  EXPECT_EQ(network::link_dns_records(""), json::array());
  EXPECT_EQ(network::link_dns_records("Link 5 (x):\xc2\xa0" "1.1.1.1\r\n"),
            json::parse(R"J([{"link":"Link 5 (x)","servers":["1.1.1.1"]}])J"));
}

TEST(NetworkDns, UserConnectionsAndTheirSettings) {
  struct Case {
    network::TerseRow row;
    bool user;
  } cases[] = {{{"Home", "u1", "802-11-wireless"}, true}, {{"tun", "u2", "vpn"}, true},
               {{"br0", "u3", "bridge"}, false},          {{"lo", "u4", "loopback"}, false},
               {{"LO", "u5", "Loopback"}, true},          {{"short", "u6"}, false}};
  for (const auto& c : cases) EXPECT_EQ(network::is_user_connection(c.row), c.user) << c.row[0];

  const network::TerseRow row{"Home", "u1", "802-11-wireless"};
  EXPECT_EQ(network::connection_dns_record(row, {"1.1.1.1,9.9.9.9", "yes", R"(2606\:4700\:\:1111)"}),
            json::parse(R"({"name":"Home","uuid":"u1","manual_ipv4_dns":"1.1.1.1,9.9.9.9",
                "ignore_auto_dns":"yes","manual_ipv6_dns":"2606:4700::1111"})"));
  EXPECT_EQ(network::connection_dns_record(row, {"", "no"}),
            json::parse(R"({"name":"Home","uuid":"u1","manual_ipv4_dns":"","ignore_auto_dns":"no",
                "manual_ipv6_dns":null})"));
  EXPECT_EQ(network::connection_dns_record(row, {R"(a\\b\)"}),
            json::parse(R"({"name":"Home","uuid":"u1","manual_ipv4_dns":"a\\b","ignore_auto_dns":null,
                "manual_ipv6_dns":null})"));
}

TEST(NetworkDns, WholeReplyOverFakeTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir root;
  const std::string stub = "# stub\nnameserver 127.0.0.53\noptions edns0 trust-ad\nsearch .\n";
  zorq_test::write_file(root.path / "etc/resolv.conf.real", stub);
  std::filesystem::create_symlink("resolv.conf.real", root.path / "etc/resolv.conf");
  tools.add("resolvectl", "case \"$1\" in\n"
                          "  status) printf 'Global\\n  Protocols: +LLMNR\\n' ;;\n"
                          "  dns) cat '" + zorq_test::fixture("network/resolvectl-dns.txt").string() + "' ;;\n"
                          "esac\n");
  tools.add("nmcli", "case \"$*\" in\n"
                     "  '-t -f NAME,UUID,TYPE connection show --active') printf 'Caf\\\\:e:u1:802-11-wireless\\n"
                     "br0:u2:bridge\\nWork:u3:vpn\\nlo:u4:loopback\\n' ;;\n"
                     "  *' u1') printf '192.168.1.1\\nno\\n2606\\\\:4700\\\\:\\\\:1111\\n' ;;\n"
                     "  *' u3') printf '\\nyes\\r\\n' ;;\n"
                     "esac\n");
  tools.add("systemctl", "echo ' active '; exit 0\n");
  auto reply = network::dns(tools.host(root.path)).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& d = reply["data"];
  EXPECT_EQ(d["status"], "Global\n  Protocols: +LLMNR\n");
  EXPECT_EQ(d["stub_resolv_conf"], stub);  // through the link, whole
  EXPECT_EQ(d["upstream_resolv_conf"], "");
  EXPECT_EQ(d["per_link"].size(), 4u);
  EXPECT_EQ(d["resolved_active"], true);
  EXPECT_EQ(d["connections"], json::parse(R"([
      {"name":"Caf:e","uuid":"u1","manual_ipv4_dns":"192.168.1.1","ignore_auto_dns":"no",
       "manual_ipv6_dns":"2606:4700::1111"},
      {"name":"Work","uuid":"u3","manual_ipv4_dns":"","ignore_auto_dns":"yes","manual_ipv6_dns":null}])"));
  EXPECT_EQ(tools.calls(),
            "resolvectl status --no-pager\nresolvectl dns\nnmcli -t -f NAME,UUID,TYPE connection show --active\n"
            "nmcli -g ipv4.dns,ipv4.ignore-auto-dns,ipv6.dns connection show uuid u1\n"
            "nmcli -g ipv4.dns,ipv4.ignore-auto-dns,ipv6.dns connection show uuid u3\n"
            "systemctl is-active systemd-resolved\n");

  tools.add("systemctl", "echo inactive; exit 3\n");
  EXPECT_EQ(network::dns(tools.host(root.path)).value["data"]["resolved_active"], false);

  // resolved not running: resolvectl prints its header and fails; nmcli fails too.
  tools.add("resolvectl", "printf 'Global\\n  Protocols: +LLMNR\\n'\nexit 1\n");
  tools.add("nmcli", "printf 'Caf\\\\:e:u1:802-11-wireless\\n'\nexit 8\n");
  const json failed = network::dns(tools.host(root.path)).value["data"];
  EXPECT_EQ(failed["status"], "");
  EXPECT_EQ(failed["per_link"], json::array());
  EXPECT_EQ(failed["connections"], json::array());
}

TEST(NetworkDns, NothingInstalled) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir root;
  auto reply = network::dns(tools.host(root.path)).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  EXPECT_EQ(reply["data"], json::parse(R"({"per_link":[],"status":"","stub_resolv_conf":"",
      "upstream_resolv_conf":"","connections":[],"resolved_active":false})"));
}
