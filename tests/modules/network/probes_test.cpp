// Ping, route trace and DNS lookup: the readers on captured output and the
// whole handlers through canned runs, bad hosts included.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canned_runner.hpp"
#include "modules/network/lookup.hpp"
#include "modules/network/ping.hpp"
#include "modules/network/trace.hpp"

namespace {
using core::json;
using net_canned::out;

const char* kPingNormal =
    "PING 192.0.2.7 (192.0.2.7) 56(84) bytes of data.\n"
    "64 bytes from 192.0.2.7: icmp_seq=1 ttl=57 time=11.9 ms\n"
    "64 bytes from 192.0.2.7: icmp_seq=2 ttl=57 time=12.3 ms\r\n"
    "64 bytes from 192.0.2.7: icmp_seq=3 ttl=57 time=12.8 ms\n"
    "\n"
    "--- 192.0.2.7 ping statistics ---\n"
    "3 packets transmitted, 3 received, 0% packet loss, time 2003ms\n"
    "rtt min/avg/max/mdev = 11.9/12.3/12.8/0.3 ms\n";

const char* kPingLost =
    "PING 192.0.2.9 (192.0.2.9) 56(84) bytes of data.\n"
    "From 192.0.2.1 icmp_seq=1 Destination Host Unreachable\n"
    "\n"
    "--- 192.0.2.9 ping statistics ---\n"
    "4 packets transmitted, 0 received, +4 errors, 100% packet loss, time 3060ms\n"
    "pipe 4\n";

TEST(NetPing, ReportsFromCapturedOutput) {
  struct Case {
    const char* name;
    std::string stdout_text, stderr_text;
    int code;
    json expect;  // without host
  };
  const Case cases[] = {
      {"normal", kPingNormal, "", 0,
       {{"replies_ms", {11.9, 12.3, 12.8}}, {"loss_pct", 0}, {"min", 11.9}, {"avg", 12.3}, {"max", 12.8},
        {"jitter_mdev", 0.3}, {"ok", true}}},
      {"everything lost, with errors", kPingLost, "", 1,
       {{"replies_ms", json::array()}, {"loss_pct", 100}, {"min", nullptr}, {"avg", nullptr}, {"max", nullptr},
        {"jitter_mdev", nullptr}, {"ok", false}}},
      {"three-value summary", "round-trip min/avg/max = 1.0/2.0/3.0 ms\n", "", 0,
       {{"replies_ms", json::array()}, {"loss_pct", nullptr}, {"min", 1.0}, {"avg", 2.0}, {"max", 3.0},
        {"jitter_mdev", nullptr}, {"ok", true}}},
      {"a summary value that is no number", "rtt min/avg/max/mdev = 1.0/x/3.0/0.1 ms\n", "", 0,
       {{"replies_ms", json::array()}, {"loss_pct", nullptr}, {"min", 1.0}, {"avg", 0.0}, {"max", 3.0},
        {"jitter_mdev", 0.1}, {"ok", true}}},
      {"summary without ' = '", "rtt min/avg/max/mdev: 1/2/3/4\n", "", 0,
       {{"replies_ms", json::array()}, {"loss_pct", nullptr}, {"min", nullptr}, {"avg", nullptr}, {"max", nullptr},
        {"jitter_mdev", nullptr}, {"ok", true}}},
      {"odd reply lines", "time=\ntime=abc ms\na time=4.5 ms time=9 ms\ntime=inf ms\n", "", 0,
       {{"replies_ms", {4.5, nullptr}}, {"loss_pct", nullptr}, {"min", nullptr}, {"avg", nullptr}, {"max", nullptr},
        {"jitter_mdev", nullptr}, {"ok", true}}},
      {"unknown host", "", "ping: nowhere.invalid: Name or service not known\n", 2,
       {{"replies_ms", json::array()}, {"loss_pct", nullptr}, {"min", nullptr}, {"avg", nullptr}, {"max", nullptr},
        {"jitter_mdev", nullptr}, {"ok", false}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    json r = network::ping_report("h", out(k.stdout_text, k.code, k.stderr_text));
    json want = k.expect;
    want["host"] = "h";
    want["raw"] = k.stdout_text + k.stderr_text;
    EXPECT_EQ(r, want);
  }
}

TEST(NetPing, LossReader) {
  struct Case {
    const char* text;
    std::optional<double> loss;
  };
  const Case cases[] = {
      {"1 packets transmitted, 1 received, 0% packet loss, time 0ms", 0},
      {"5 packets transmitted, 3 received, 40% packet loss", 40},
      {"4 packets transmitted, 0 received, +4 errors, 100% packet loss, time 3060ms", 100},
      {"x, 12.5 % packet loss", 12.5},
      {"packet loss", std::nullopt},
      {"n/a% packet loss", std::nullopt},
      {"no statistics here", std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(network::packet_loss(k.text), k.loss) << k.text;
}

TEST(NetPing, CountAndArguments) {
  const std::pair<uint32_t, std::string> cases[] = {{0, "1"}, {5, "5"}, {20, "20"}, {50, "20"}, {4294967295u, "20"}};
  for (const auto& [count, sent] : cases) {
    net_canned::Canned c;
    c.answer("ping", out(kPingNormal));
    json e = network::ping(c.host(), "example.org", count).value;
    EXPECT_EQ(e["_availability"]["status"], "available");
    ASSERT_EQ(c.calls->size(), 1u);
    EXPECT_EQ((*c.calls)[0].line, "ping -c " + sent + " -W 2 -n -- example.org");
    EXPECT_EQ((*c.calls)[0].timeout, std::chrono::seconds(60));
  }
}

// Every handler that takes a host refuses the same values before running anything.
TEST(NetProbes, BadHostsRunNothing) {
  const std::string nul("a\0b", 3);
  const std::string letters(254, 'a');
  const std::string hosts[] = {"-c1", "a b", "x;id", "$(id)", "fe80::1%eth0", nul, letters, "", "a..b", "-"};
  for (const auto& h : hosts) {
    net_canned::Canned c;
    c.installed = {"ping", "traceroute", "tracepath", "resolvectl"};
    const json replies[] = {network::ping(c.host(), h, 4).value, network::trace(c.host(), h).value,
                            network::lookup(c.host(), h, "A").value};
    for (const auto& e : replies) {
      EXPECT_EQ(e["_availability"]["status"], "unsupported") << h;
      EXPECT_EQ(e["_availability"]["reason"], "Invalid host name or IP: " + h.substr(0, 80)) << h;
      EXPECT_EQ(e["data"], nullptr);
    }
    EXPECT_TRUE(c.calls->empty()) << h;
  }
}

// `ip -j addr` of a machine on one IPv4 and one IPv6 network.
const char* kAddresses = R"([
  {"ifname": "lo", "addr_info": [{"family": "inet", "local": "127.0.0.1", "prefixlen": 8}]},
  {"ifname": "eth0", "addr_info": [
    {"family": "inet", "local": "192.168.1.20", "prefixlen": 24},
    {"family": "inet6", "local": "2001:db8:5::20", "prefixlen": 64},
    {"family": "inet6", "local": "fe80::1c2:3ff:fe04:506", "prefixlen": 64}]},
  {"ifname": "odd", "addr_info": [{"local": "10.9.0.1"}, {"local": 7, "prefixlen": 8}, "x"]}
])";

TEST(NetProbes, LocalNetworkTest) {
  const json addresses = json::parse(kAddresses);
  const std::pair<std::string, bool> cases[] = {
      {"localhost", true},          {"LocalHost", true},         {"127.0.0.1", true},
      {"127.200.3.4", true},        {"::1", true},               {"::ffff:127.0.0.1", true},
      {"192.168.1.1", true},        {"192.168.1.255", true},     {"::ffff:192.168.1.9", true},
      {"::ffff:c0a8:109", true},    {"2001:db8:5::99", true},    {"fe80::1", true},
      {"::ffff:c0a8:209", false},   {"192.168.2.1", false},      {"1.1.1.1", false},
      {"10.9.0.1", false},          {"2001:db8:6::1", false},    {"::2", false},
      {"example.org", false},       {"router.lan", false},       {"128.0.0.1", false},
      {"0.0.0.0", false},
  };

  for (const auto& [host, local] : cases) EXPECT_EQ(network::on_local_network(host, addresses), local) << host;
  // Without an address list only this machine itself counts.
  EXPECT_TRUE(network::on_local_network("127.0.0.1", json()));
  EXPECT_FALSE(network::on_local_network("192.168.1.1", json()));
  EXPECT_FALSE(network::on_local_network("192.168.1.1", json::object()));
}

// Under local-only a ping, trace or lookup of a host off the local networks
// is refused with the local-only reason and runs no probe.
TEST(NetProbes, LocalOnlyKeepsProbesOnLocalNetworks) {
  net_canned::LocalOnly on;
  struct Case {
    std::string host;
    bool runs;
  };
  const Case cases[] = {{"127.0.0.1", true},  {"localhost", true},    {"192.168.1.7", true},
                        {"1.1.1.1", false},   {"192.168.2.7", false}, {"example.org", false},
                        {"2606:4700::1111", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.host);
    net_canned::Canned c;
    c.answer("ip -j addr show", out(kAddresses));
    c.answer("ping", out(kPingNormal));
    c.answer("tracepath", out(" 1:  127.0.0.1  0.050ms reached\n"));
    c.answer("resolvectl", out("127.0.0.1\n"));
    const json replies[] = {network::ping(c.host(), k.host, 5).value, network::trace(c.host(), k.host).value,
                            network::lookup(c.host(), k.host, "A").value};
    for (const auto& e : replies) {
      if (k.runs) {
        EXPECT_EQ(e["_availability"]["status"], "available");
      } else {
        EXPECT_EQ(e["_availability"]["status"], "unsupported");
        EXPECT_EQ(e["_availability"]["reason"], std::string(network::kLocalOnlyReason));
        EXPECT_EQ(e["data"], nullptr);
      }
    }
    for (const char* probe : {"ping", "tracepath", "resolvectl"}) EXPECT_EQ(c.ran(probe), k.runs) << probe;
  }
  // An unreadable address list leaves only this machine.
  net_canned::Canned none;
  none.answer("ping", out(kPingNormal));
  EXPECT_EQ(network::ping(none.host(), "192.168.1.7", 5).value["_availability"]["status"], "unsupported");
  EXPECT_FALSE(none.ran("ping"));
  EXPECT_EQ(network::ping(none.host(), "127.0.0.1", 5).value["_availability"]["status"], "available");
}

TEST(NetProbes, RunnerFailuresAnswerUnsupported) {
  net_canned::Canned c;  // nothing installed
  const std::pair<json, std::string> cases[] = {
      {network::ping(c.host(), "127.0.0.1", 3).value, "'ping' is not installed"},
      {network::trace(c.host(), "127.0.0.1").value, "'tracepath' is not installed"},
      {network::lookup(c.host(), "localhost", "A").value, "'resolvectl' is not installed"},
  };
  for (const auto& [e, reason] : cases) {
    EXPECT_EQ(e["_availability"]["status"], "unsupported");
    EXPECT_EQ(e["_availability"]["reason"], reason);
    EXPECT_EQ(e["data"], nullptr);
  }
  net_canned::Canned slow;
  slow.answer("ping", core::AppError::make(core::ErrorCode::Timeout, "ping timed out after 60s"));
  json e = network::ping(slow.host(), "127.0.0.1", 3).value;
  EXPECT_EQ(e["_availability"]["reason"], "ping timed out after 60s");
}

TEST(NetTrace, HopLines) {
  struct Case {
    const char* line;
    json hop;  // null: no row
  };
  const Case cases[] = {
      {" 1?: [LOCALHOST]                      pmtu 1500", {{"hop", 1}, {"address", nullptr}, {"ms", nullptr},
                                                            {"raw", "1?: [LOCALHOST]                      pmtu 1500"}}},
      {"2: 192.0.2.1 0.345ms", {{"hop", 2}, {"address", "192.0.2.1"}, {"ms", 0.345}, {"raw", "2: 192.0.2.1 0.345ms"}}},
      {"3 192.0.2.1 12.3 ms", {{"hop", 3}, {"address", "192.0.2.1"}, {"ms", 12.3}, {"raw", "3 192.0.2.1 12.3 ms"}}},
      {" 4  *", {{"hop", 4}, {"address", nullptr}, {"ms", nullptr}, {"raw", "4  *"}}},
      {"1 2001:db8::1 0.5 ms", {{"hop", 1}, {"address", "2001:db8::1"}, {"ms", 0.5}, {"raw", "1 2001:db8::1 0.5 ms"}}},
      {"5:  192.0.2.5  1.2ms asymm  3", {{"hop", 5}, {"address", "192.0.2.5"}, {"ms", 1.2},
                                         {"raw", "5:  192.0.2.5  1.2ms asymm  3"}}},
      {"+6 host.example (192.0.2.6) 7 ms", {{"hop", 6}, {"address", nullptr}, {"ms", 7},
                                            {"raw", "+6 host.example (192.0.2.6) 7 ms"}}},
      // The first pair names "ms" but its number does not parse: the joined form is tried next.
      {"7 x ms 3.5ms", {{"hop", 7}, {"address", nullptr}, {"ms", 3.5}, {"raw", "7 x ms 3.5ms"}}},
      {"8 192.0.2.8 nanms", {{"hop", 8}, {"address", "192.0.2.8"}, {"ms", nullptr}, {"raw", "8 192.0.2.8 nanms"}}},
      {"4294967295 192.0.2.9", {{"hop", 4294967295u}, {"address", "192.0.2.9"}, {"ms", nullptr},
                                {"raw", "4294967295 192.0.2.9"}}},
      {"4294967296 192.0.2.9 1 ms", nullptr},
      {"-1 192.0.2.9 1 ms", nullptr},
      {"Resume: pmtu 1500 hops 3 back 3", nullptr},
      {"traceroute to 127.0.0.1 (127.0.0.1), 25 hops max, 60 byte packets", nullptr},
      {"12", nullptr},
      {"", nullptr},
      {": 1 ms", nullptr},
  };
  for (const auto& k : cases) {
    auto hop = network::parse_hop(k.line);
    if (k.hop.is_null()) {
      EXPECT_FALSE(hop) << k.line;
    } else {
      ASSERT_TRUE(hop) << k.line;
      EXPECT_EQ(*hop, k.hop) << k.line;
    }
  }
}

TEST(NetTrace, PicksTracerouteFirst) {
  net_canned::Canned both;
  both.answer("traceroute", out("traceroute to 127.0.0.1 (127.0.0.1), 25 hops max, 60 byte packets\n 1  127.0.0.1  0.040 ms\n", 0, "warn"));
  both.installed = {"tracepath"};
  json e = network::trace(both.host(), "127.0.0.1").value;
  EXPECT_EQ((*both.calls)[0].line, "traceroute -n -w 2 -q 1 -m 25 -- 127.0.0.1");
  EXPECT_EQ((*both.calls)[0].timeout, std::chrono::seconds(90));
  EXPECT_EQ(e["data"]["tool"], "traceroute");
  EXPECT_EQ(e["data"]["hops"], json::parse(R"([{"hop":1,"address":"127.0.0.1","ms":0.04,"raw":"1  127.0.0.1  0.040 ms"}])"));
  EXPECT_EQ(e["data"]["raw"], "traceroute to 127.0.0.1 (127.0.0.1), 25 hops max, 60 byte packets\n 1  127.0.0.1  0.040 ms\n");
  EXPECT_EQ(e["data"]["host"], "127.0.0.1");

  net_canned::Canned path;
  path.answer("tracepath", out(" 1?: [LOCALHOST] pmtu 65535\n 1:  127.0.0.1  0.051ms reached\n     Resume: pmtu 65535 hops 1 back 1\n", 1));
  e = network::trace(path.host(), "localhost").value;
  EXPECT_EQ((*path.calls)[0].line, "tracepath -n -m 25 localhost");
  EXPECT_EQ(e["_availability"]["status"], "available");
  EXPECT_EQ(e["data"]["tool"], "tracepath");
  ASSERT_EQ(e["data"]["hops"].size(), 2u);
  EXPECT_EQ(e["data"]["hops"][1]["ms"], 0.051);
}

TEST(NetLookup, TypesAndReport) {
  const std::pair<std::string, std::string> types[] = {
      {"aaaa", "AAAA"}, {"ANY", "A"}, {"", "A"}, {"A;B", "A"}, {"mx", "MX"}, {"Srv", "SRV"}, {"cname", "CNAME"},
      {"CAA", "A"},     {"txt ", "A"}, {"ptr", "PTR"}, {"sOa", "SOA"}, {"ns", "NS"}, {"\xc3\xa1", "A"}};
  for (const auto& [asked, used] : types) {
    net_canned::Canned c;
    c.answer("resolvectl", out("\n  example.org: 192.0.2.1   \n\n   -- link: eth0\n", 0));
    json e = network::lookup(c.host(), "example.org", asked).value;
    EXPECT_EQ((*c.calls)[0].line, "resolvectl query --legend=no -t " + used + " -- example.org");
    EXPECT_EQ((*c.calls)[0].timeout, std::chrono::seconds(15));
    EXPECT_EQ(e["data"]["type"], used);
    EXPECT_EQ(e["data"]["answers"], json({"example.org: 192.0.2.1", "-- link: eth0"}));
  }
  net_canned::Canned failed;
  failed.answer("resolvectl", out("", 1, "  nowhere.invalid: resolve call failed: 'nowhere.invalid' not found\n"));
  json e = network::lookup(failed.host(), "nowhere.invalid", "A").value;
  EXPECT_EQ(e["_availability"]["status"], "available");
  json d = e["data"];
  EXPECT_EQ(d["ok"], false);
  EXPECT_EQ(d["answers"], json::array());
  EXPECT_EQ(d["error"], "nowhere.invalid: resolve call failed: 'nowhere.invalid' not found");
  EXPECT_TRUE(d["ms"].is_number_unsigned());
  EXPECT_EQ(d["resolver"], "systemd-resolved");
  EXPECT_EQ(d.size(), 7u);
}

}  // namespace
