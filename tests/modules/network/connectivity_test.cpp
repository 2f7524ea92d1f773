// The connectivity probes through canned tool output: which probes run with
// which arguments, how each failure only sets its own member, and the verdict.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canned_runner.hpp"
#include "modules/network/connectivity.hpp"

namespace {
using core::json;
using net_canned::out;

// The canned fetcher looks up method, one blank and URL as a whole, so this must match the probe's
// request exactly; any other text gets a Failure::Connect reply.
const std::string kCheck = "GET http://connectivity-check.ubuntu.com/";

// Status and failure are set apart because a transfer can end without a status: the time-out case
// passes 0 with Failure::Timeout.
core::net::Reply transfer(long status, double seconds, core::net::Failure failure = core::net::Failure::None) {
  core::net::Reply r;
  r.status = status;
  r.seconds = seconds;
  r.failure = failure;
  return r;
}

// The gateway here is also the address in the ping answer's key, so the two have to change
// together.
const std::string kRoute = R"([{"dst":"default","gateway":"192.168.1.1","dev":"wlan0","flags":[]}])";

// The baseline in which each probe succeeds. Keys hold the full arguments, so a probe that changes
// one finds no answer and sees its program as not installed. Answering the same key again replaces
// the entry, which is how the cases below alter one probe.
net_canned::Canned healthy() {
  net_canned::Canned c;
  c.answer("ip -j route show default", out(kRoute + "\n"));
  c.answer("ping -c 1 -W 2 -n -- 192.168.1.1", out("64 bytes from 192.168.1.1: icmp_seq=1 ttl=64 time=1.2 ms\n"));
  c.answer("resolvectl query --legend=no -- connectivity-check.ubuntu.com", out("connectivity-check.ubuntu.com: 1.2.3.4\n"));
  c.answer("nmcli networking connectivity check", out("full\n"));
  c.answer_transfer(kCheck, transfer(204, 0.081));
  return c;
}

TEST(NetConnectivity, HealthyMachineRunsEveryProbeWithItsLimits) {
  auto c = healthy();
  auto r = network::connectivity_report(c.host());
  EXPECT_EQ(r["gateway"], "192.168.1.1");
  EXPECT_EQ(r["gateway_reachable"], true);
  EXPECT_EQ(r["dns_ok"], true);
  EXPECT_EQ(r["nm_connectivity"], "full");
  EXPECT_EQ(r["http_check"], "204 0.081000");
  EXPECT_EQ(r["internet"], true);
  ASSERT_TRUE(r["checked"].is_string());
  // The six members above and "checked"; a member added to the report fails here until it is
  // counted.
  EXPECT_EQ(r.size(), 7u);
  // Order, and the time-out of each probe.
  std::vector<std::pair<std::string, long>> seen;
  for (const auto& call : *c.calls)
    seen.emplace_back(call.line.substr(0, call.line.find(' ')),
                      std::chrono::duration_cast<std::chrono::seconds>(call.timeout).count());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, long>>{
                      {"ip", 30}, {"ping", 5}, {"resolvectl", 8}, {"nmcli", 15}, {"GET", 8}}));
}

TEST(NetConnectivity, EachFailingProbeOnlySetsItsOwnMember) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; they reach kCheck and transfer()
    // because those have namespace scope.
    void (*change)(net_canned::Canned&);
    json expect;  // members that differ from the healthy report
  };
  const Case cases[] = {
      {"no default route", [](net_canned::Canned& c) { c.answer("ip -j route show default", out("[]\n")); },
       {{"gateway", nullptr}, {"gateway_reachable", nullptr}}},
      {"route without gateway",
       [](net_canned::Canned& c) { c.answer("ip -j route show default", out(R"([{"dst":"default","dev":"tun0"}])")); },
       {{"gateway", nullptr}, {"gateway_reachable", nullptr}}},
      {"ip fails", [](net_canned::Canned& c) { c.answer("ip -j route show default", out("", 1, "RTNETLINK")); },
       {{"gateway", nullptr}, {"gateway_reachable", nullptr}}},
      {"ip prints no JSON", [](net_canned::Canned& c) { c.answer("ip -j route show default", out("default via x")); },
       {{"gateway", nullptr}, {"gateway_reachable", nullptr}}},
      {"gateway silent",
       [](net_canned::Canned& c) { c.answer("ping -c 1 -W 2 -n -- 192.168.1.1", out("", 1)); },
       {{"gateway_reachable", false}}},
      {"ping missing", [](net_canned::Canned& c) { c.answer("ping -c 1 -W 2 -n -- 192.168.1.1",
                                                             core::AppError::make(core::ErrorCode::MissingDependency, "'ping' is not installed")); },
       {{"gateway_reachable", false}}},
      {"resolver fails",
       [](net_canned::Canned& c) {
         c.answer("resolvectl query --legend=no -- connectivity-check.ubuntu.com", out("", 1, "resolve call failed"));
       },
       {{"dns_ok", false}}},
      {"captive portal, NetworkManager full",
       [](net_canned::Canned& c) {
         // Only "http_check" differs: NetworkManager still says "full", and that keeps "internet"
         // true despite the 302.
         c.answer_transfer(kCheck, transfer(302, 0.12)); },
       {{"http_check", "302 0.120000"}}},
      {"captive portal, NetworkManager limited",
       [](net_canned::Canned& c) {
         // The blanks around the word check that the state is trimmed before it is reported.
         c.answer("nmcli networking connectivity check", out("  limited \n", 0));
         c.answer_transfer(kCheck, transfer(302, 0.12));
       },
       {{"nm_connectivity", "limited"}, {"http_check", "302 0.120000"}, {"internet", false}}},
      {"204 beats NetworkManager's limited",
       [](net_canned::Canned& c) { c.answer("nmcli networking connectivity check", out("limited\n", 0)); },
       {{"nm_connectivity", "limited"}}},
      {"nmcli ran and failed: its text is no state",
       [](net_canned::Canned& c) { c.answer("nmcli networking connectivity check", out("full\n", 8)); },
       {{"nm_connectivity", nullptr}}},
      {"the check timed out without a reply",
       [](net_canned::Canned& c) {
         // Status 0 is reported as three digits and the time with six decimals, giving "000
         // 8.001000".
         c.answer_transfer(kCheck, transfer(0, 8.001, core::net::Failure::Timeout));
         // With the baseline's "full" left in place the verdict would stay true, so NetworkManager
         // has to say otherwise too.
         c.answer("nmcli networking connectivity check", out("none\n"));
       },
       {{"http_check", "000 8.001000"}, {"nm_connectivity", "none"}, {"internet", false}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = healthy();
    // Must come before host(), which copies the answer tables; a later change would not reach the
    // probes.
    k.change(c);
    auto r = network::connectivity_report(c.host());
    // The expected report comes from a separate healthy machine with its own call log, so c.ran()
    // below sees only the changed one's calls.
    json want = network::connectivity_report(healthy().host());
    for (const auto& [key, value] : k.expect.items()) want[key] = value;
    // The two reports are made one after the other, so their time stamps may differ and are not
    // compared.
    want["checked"] = r["checked"];
    EXPECT_EQ(r, want);
    // Without a gateway there is no address to ping, so the member is null, not false, and ping
    // must not have run.
    if (k.expect.contains("gateway")) {
      EXPECT_FALSE(c.ran("ping"));
    }
  }
}

TEST(NetConnectivity, WithoutTheHttpClientOrNmcliTheVerdictFallsBack) {
  for (bool nm_full : {true, false}) {
    auto c = healthy();
    c.transfers.clear();
    // Clearing the transfers is not enough: answer_transfer() had set this flag, and the host
    // would still report an HTTP client.
    c.client = false;
    if (!nm_full) c.answers.erase("nmcli networking connectivity check");
    auto r = network::connectivity_report(c.host());
    EXPECT_EQ(r["http_check"], nullptr);
    EXPECT_FALSE(c.ran("GET"));
    EXPECT_EQ(r["nm_connectivity"], nm_full ? json("full") : json());
    EXPECT_EQ(r["internet"], nm_full);
  }
}

TEST(NetConnectivity, Verdict) {
  struct Case {
    json http, nm;
    bool internet;
  };
  // A text starting with 204 or 200 gives true even against "limited". Otherwise only an exact
  // "full" does: "302 0.1" with "full" is true, while "Full", the cut-off "20" and the leading
  // blank in " 204 0.1" all give false.
  const Case cases[] = {
      {"204 0.081", "limited", true}, {"200 0.5", nullptr, true},   {"204", nullptr, true},
      {"20", "none", false},          {"302 0.1", "full", true},     {"302 0.1", "portal", false},
      {nullptr, "full", true},        {nullptr, nullptr, false},     {"", "Full", false},
      {" 204 0.1", nullptr, false},   {"000 8.0", "limited", false},
  };
  for (const auto& k : cases) EXPECT_EQ(network::internet_verdict(k.http, k.nm), k.internet) << k.http << " " << k.nm;
}

TEST(NetConnectivity, LocalOnlyRunsNothing) {
  // Has to outlive the call below, since its destructor removes the settings file and drops the
  // cached preferences.
  net_canned::LocalOnly on;
  auto c = healthy();
  json e = network::connectivity(c.host()).value;
  EXPECT_EQ(e["_availability"]["status"], "unsupported");
  EXPECT_EQ(e["_availability"]["reason"],
            "Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.");
  EXPECT_EQ(e["data"], nullptr);
  EXPECT_TRUE(c.calls->empty());
}

TEST(NetConnectivity, AvailableEnvelopeCarriesTheReport) {
  auto c = healthy();
  json e = network::connectivity(c.host()).value;
  EXPECT_EQ(e["_availability"]["status"], "available");
  EXPECT_EQ(e["data"]["internet"], true);
  // Compares only lengths, which shows both stamps have the same width without needing them to be
  // taken at the same moment.
  EXPECT_EQ(e["data"]["checked"].get<std::string>().size(), e["collected_at"].get<std::string>().size());
}

}  // namespace
