// Mutated tool output for every reader of the network tests: none throws,
// every number they report is finite or null, hop numbers stay 32-bit, and
// a reply always has its fixed members.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "modules/network/connectivity.hpp"
#include "modules/network/lookup.hpp"
#include "modules/network/ping.hpp"
#include "modules/network/speedtest.hpp"
#include "modules/network/trace.hpp"
#include "modules/network/troubleshoot.hpp"

namespace {
using core::json;

const std::vector<std::string> kSamples = {
    "64 bytes from 192.0.2.7: icmp_seq=1 ttl=57 time=11.9 ms\n"
    "3 packets transmitted, 3 received, 0% packet loss, time 2003ms\n"
    "rtt min/avg/max/mdev = 11.9/12.3/12.8/0.3 ms\n",
    "4 packets transmitted, 0 received, +4 errors, 100% packet loss, time 3060ms\n",
    " 1?: [LOCALHOST] pmtu 1500\n 2: 192.0.2.1 0.345ms\n     Resume: pmtu 1500 hops 3 back 3\n",
    "traceroute to x (192.0.2.3), 25 hops max\n 3 192.0.2.1 12.3 ms\n 4 *\n 1 2001:db8::1 0.5 ms\n",
    "example.org: 192.0.2.1\n              2001:db8::1\n\n-- link: eth0\n",
    "12345678 50000000 4.05 200",
};
const std::vector<std::string> kPieces = {"time=", " ms", "ms", "/", " = ", "min/avg/max", "packet loss", "%", ", ",
                                          ":", "?", " ", "\n", "\r", "\t", "1e308", "-0", "nan", "inf", "+",
                                          "4294967296", "18446744073709551616", "200", "000", "\xff", "\xc3\xa9",
                                          std::string(1, '\0'), "::", "192.0.2.1", "1.2.3"};

std::string mutate(std::mt19937& rng, std::string s) {
  for (int n = 1 + rng() % 6; n > 0; --n) {
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0: s.insert(at, kPieces[rng() % kPieces.size()]); break;
      case 1: if (at < s.size()) s.erase(at, 1 + rng() % 8); break;
      case 2: if (at < s.size()) s[at] = static_cast<char>(rng() % 256); break;
      default: s = s.substr(0, at); break;
    }
  }
  return s;
}

// Finite numbers and nulls only, all the way down (the printer would write
// a non-finite number as null, hiding the fault).
void all_finite(const json& v) {
  if (v.is_number_float()) { ASSERT_TRUE(std::isfinite(v.get<double>())); }
  if (v.is_structured())
    for (const auto& x : v) all_finite(x);
}

}  // namespace

TEST(NetProbeRandom, ReadersSurviveMutatedOutput) {
  std::mt19937 rng(3701);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = mutate(rng, kSamples[rng() % kSamples.size()]);
    core::exec::CommandOutput o;
    o.out = text;
    o.code = static_cast<int>(rng() % 3);
    json ping;
    ASSERT_NO_THROW(ping = network::ping_report("h", o)) << text;
    ASSERT_EQ(ping.size(), 9u);
    all_finite(ping);
    ASSERT_NO_THROW((void)core::json_io::dump_compact(ping));

    for (auto line : std::vector<std::string>{text, mutate(rng, text)}) {
      std::optional<json> hop;
      ASSERT_NO_THROW(hop = network::parse_hop(line)) << line;
      if (!hop) continue;
      ASSERT_TRUE((*hop)["hop"].is_number_unsigned());
      ASSERT_LE((*hop)["hop"].get<uint64_t>(), 4294967295u);
      ASSERT_TRUE((*hop)["address"].is_null() || (*hop)["address"].is_string());
      all_finite(*hop);
    }

    json lookup;
    ASSERT_NO_THROW(lookup = network::lookup_report("h", network::record_type(text), o, std::chrono::milliseconds(3)));
    for (const auto& a : lookup["answers"]) ASSERT_FALSE(a.get<std::string>().empty());

    core::net::Reply transfer;
    const double speeds[] = {0, 1, -1, 1e308, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), static_cast<double>(rng())};
    transfer.failure = static_cast<core::net::Failure>(rng() % 9);
    transfer.status = static_cast<long>(rng() % 700) - 50;
    transfer.bytes_down = rng() % 3 == 0 ? 0 : rng();
    transfer.down_bytes_per_s = speeds[rng() % std::size(speeds)];
    const auto mbps = network::transfer_mbps(transfer, false);
    if (mbps) { ASSERT_TRUE(std::isfinite(*mbps) && *mbps >= 0) << transfer.down_bytes_per_s; }

    ASSERT_NO_THROW((void)network::internet_verdict(text, text));
    for (auto piece : {text.substr(0, text.find(" = ")), text}) ASSERT_NO_THROW((void)network::rtt_values(piece));
  }
}

TEST(NetProbeRandom, TroubleshooterJudgesAnyReports) {
  std::mt19937 rng(3702);
  const std::vector<json> values = {nullptr, true, false, 0, 99, -1, 4294967296.0, "UP", "lo", "eth0", "disabled",
                                    json::array(), json::array({"10.0.0.1/8"}), json::object(), "full", 1e300};
  const std::vector<std::string> keys = {"name", "state", "ipv4", "rx_errors", "tx_errors", "signal", "channel",
                                         "gateway", "gateway_reachable", "dns_ok", "nm_connectivity", "internet"};
  auto random_object = [&] {
    json o = json::object();
    for (int n = rng() % 6; n > 0; --n) o[keys[rng() % keys.size()]] = values[rng() % values.size()];
    return o;
  };
  for (int round = 0; round < 2000; ++round) {
    json rows = json::array();
    for (int n = rng() % 4; n > 0; --n) rows.push_back(rng() % 5 ? random_object() : values[rng() % values.size()]);
    json ifaces = rng() % 4 ? json{{"interfaces", rows}} : values[rng() % values.size()];
    json wifi = rng() % 2 ? json{{"current", rng() % 3 ? random_object() : values[rng() % values.size()]}} : json();
    json out;
    ASSERT_NO_THROW(out = network::troubleshoot_steps(ifaces, rng() % 3 ? "disabled" : "enabled", random_object(), wifi));
    ASSERT_GE(out["steps"].size(), 5u);
    ASSERT_LE(out["steps"].size(), 7u);
    for (const auto& s : out["steps"]) ASSERT_EQ(s.size(), 4u);
    ASSERT_TRUE(out["diagnosis"].is_string());
  }
}
