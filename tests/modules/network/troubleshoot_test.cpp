// The troubleshooter as a whole handler: canned interfaces and Wi-Fi
// reports, canned runs for the radio and the connectivity probes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canned_runner.hpp"
#include "core/envelope.hpp"
#include "modules/network/troubleshoot.hpp"

namespace {
using core::json;
using net_canned::out;

// The counters are json and not numbers, so a case can also hand in text, a fraction or a negative
// value. A one-element brace list for ipv4 becomes an array; an empty one has to be written
// json::array(), because {} would be null.
json iface(const char* name, const char* state, json ipv4, json rx = 0, json tx = 0) {
  return {{"name", name}, {"state", state}, {"ipv4", std::move(ipv4)}, {"rx_errors", std::move(rx)}, {"tx_errors", std::move(tx)}};
}

// The defaults describe a healthy wired machine. A test changes the fields it cares about and then
// calls run(), which turns the fields into canned answers and report sources and returns the
// troubleshooter's reply.
struct Machine {
  // The cases below rely on these positions: loopback is index 0 and eth0 is index 1.
  json interfaces = json::array({iface("lo", "UNKNOWN", {"127.0.0.1/8"}), iface("eth0", "UP", {"192.168.1.20/24"})});
  json wifi_current = nullptr;  // null: no Wi-Fi network in use
  std::string radio = "enabled\n";
  bool gateway = true, dns = true;
  // Without a value no answer is registered for the connectivity check, which the reply shows as
  // "NetworkManager: ?".
  std::optional<std::string> nm = "full\n";
  long http_status = 204;  // 0: no reply

  // The answers are built from the fields at the time of the call, so later changes to the Machine
  // do not reach them.
  net_canned::Canned canned() const {
    net_canned::Canned c;
    c.answer("nmcli radio wifi", out(radio));
    c.answer("ip -j route show default",
             out(gateway ? R"([{"dst":"default","gateway":"192.168.1.1","dev":"eth0"}])" : "[]"));
    // The ping answer does not depend on gateway: with gateway false it is the empty route list
    // that fails the step.
    c.answer("ping", out("", 0));
    c.answer("resolvectl", out("", dns ? 0 : 1));
    if (nm) c.answer("nmcli networking connectivity check", out(*nm));
    core::net::Reply check;
    check.status = http_status;
    check.seconds = 0.05;
    // A status of 0 goes with a failure, so the transfer looks like a timeout and not like a reply
    // with an odd status.
    if (http_status == 0) check.failure = core::net::Failure::Timeout;
    c.answer_transfer("GET http://connectivity-check.ubuntu.com/", check);
    return c;
  }
  json run() const {
    // A member cannot be captured by name, so local copies are made and the lambdas own them by
    // value.
    const json ifaces = interfaces;
    const json current = wifi_current;
    network::TroubleshootSources s{
        [ifaces] { return core::envelope::ok(json{{"interfaces", ifaces}}); },
        [current] { return core::envelope::ok(json{{"radio", "enabled"}, {"current", current}}); }};
    return network::troubleshoot_with(canned().host(), s).value;
  }
};

std::vector<std::string> titles(const json& e) {
  std::vector<std::string> t;
  for (const auto& s : e["data"]["steps"]) t.push_back(s["step"]);
  return t;
}

// Null means that the step is absent, which the cases tell apart from a step that is there and
// failed.
json step_named(const json& e, const std::string& title) {
  for (const auto& s : e["data"]["steps"])
    if (s["step"] == title) return s;
  return nullptr;
}

// The steps of a machine without Wi-Fi, in their order. The radio and signal steps are added to
// these when they apply.
const std::vector<std::string> kCore = {"Network adapter connected with an IP address", "Default gateway (router) reachable",
                                        "DNS resolution works", "Internet reachable over HTTP", "Interface error counters"};

TEST(NetTroubleshoot, HealthyWiredMachinePasses) {
  Machine m;
  json e = m.run();
  EXPECT_EQ(e["_availability"]["status"], "available");
  EXPECT_EQ(titles(e), kCore);
  EXPECT_EQ(e["data"]["diagnosis"], "All checks passed");
  // The whole object is compared, so an additional key would fail too. The fix text is there even
  // though the step passed.
  EXPECT_EQ(e["data"]["steps"][0], json({{"step", kCore[0]}, {"pass", true}, {"detail", "eth0"},
                                          {"fix", "Check the cable or connect to Wi-Fi; make sure Wi-Fi radio is on (Network → Wi-Fi)."}}));
  EXPECT_EQ(step_named(e, kCore[1])["detail"], "Gateway 192.168.1.1");
  EXPECT_EQ(step_named(e, kCore[2])["detail"], "Resolving connectivity-check.ubuntu.com");
  EXPECT_EQ(step_named(e, kCore[3])["detail"], "NetworkManager: full");
  EXPECT_EQ(step_named(e, kCore[4])["detail"], "0 rx/tx errors since boot");
}

TEST(NetTroubleshoot, EdgeCases) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(Machine&);
    const char* title;  // the step looked at
    json pass, detail;  // null pass: the step is absent
    // Null here means that every step passes and the diagnosis says so.
    const char* first_failing;
  };
  // Each case starts from a healthy Machine, so what it changes is the only cause of its result.
  // The pairs 99 and 100 errors, and signal 39 and 40, sit on either side of a limit: errors fail
  // from 100 on, and a signal passes from 40 on.
  const Case cases[] = {
      {"only loopback up", [](Machine& m) { m.interfaces = {iface("lo", "UNKNOWN", {"127.0.0.1/8"})}; m.gateway = false; },
       "Network adapter connected with an IP address", false, "No connected adapter has an IPv4 address",
       "Network adapter connected with an IP address"},
      {"up without IPv4, or down", [](Machine& m) {
         // Each adapter misses one condition: eth0 is up without an address, wlan0 has an address
         // but is down, and lo has both yet does not count because it is loopback.
         m.interfaces = {iface("eth0", "UP", json::array()), iface("wlan0", "DOWN", {"10.0.0.2/24"}), iface("lo", "UP", {"127.0.0.1/8"})}; },
       "Network adapter connected with an IP address", false, "No connected adapter has an IPv4 address",
       "Network adapter connected with an IP address"},
      {"two adapters", [](Machine& m) {
         // The detail joins the connected adapters in the order of the list and leaves out the
         // loopback between them.
         m.interfaces = {iface("eth0", "UP", {"192.168.1.20/24"}), iface("lo", "UP", {"127.0.0.1/8"}), iface("wlan0", "UP", {"10.0.0.2/24"})}; },
       "Network adapter connected with an IP address", true, "eth0, wlan0", nullptr},
      {"no gateway", [](Machine& m) { m.gateway = false; }, "Default gateway (router) reachable", false, "Gateway none",
       "Default gateway (router) reachable"},
      {"nm_connectivity null", [](Machine& m) { m.nm.reset(); m.http_status = 0; }, "Internet reachable over HTTP",
       false, "NetworkManager: ?", "Internet reachable over HTTP"},
      {"dns fails", [](Machine& m) { m.dns = false; }, "DNS resolution works", false,
       "Resolving connectivity-check.ubuntu.com", "DNS resolution works"},
      {"99 errors", [](Machine& m) { m.interfaces[0]["rx_errors"] = 90; m.interfaces[1]["tx_errors"] = 9; },
       "Interface error counters", true, "99 rx/tx errors since boot", nullptr},
      {"100 errors, down interfaces and loopback counted",
       [](Machine& m) {
         // 60 on loopback plus 30 received and 10 sent on the down eth1 make exactly 100, the
         // first failing value. Leaving out either interface would let the step pass.
         m.interfaces[0]["rx_errors"] = 60;
         m.interfaces.push_back(iface("eth1", "DOWN", json::array(), 30, 10));
       },
       "Interface error counters", false, "100 rx/tx errors since boot", "Interface error counters"},
      {"counters that are no whole numbers count 0",
       [](Machine& m) { m.interfaces[0]["rx_errors"] = -5; m.interfaces[1]["tx_errors"] = "7"; m.interfaces[1]["rx_errors"] = 2.5; },
       "Interface error counters", true, "0 rx/tx errors since boot", nullptr},
      {"signal 39", [](Machine& m) { m.wifi_current = {{"signal", 39}, {"channel", 36}}; }, "Wi-Fi signal strength", false,
       "39% on channel 36", "Wi-Fi signal strength"},
      {"signal 40", [](Machine& m) { m.wifi_current = {{"signal", 40}, {"channel", 6}}; }, "Wi-Fi signal strength", true,
       "40% on channel 6", nullptr},
      {"signal null, channel absent", [](Machine& m) { m.wifi_current = {{"signal", nullptr}}; }, "Wi-Fi signal strength",
       false, "0% on channel null", "Wi-Fi signal strength"},
      {"wired only: no signal step", [](Machine&) {}, "Wi-Fi signal strength", nullptr, nullptr, nullptr},
      {"radio disabled", [](Machine& m) { m.radio = "  disabled\n"; }, "Wi-Fi radio", false, "Wi-Fi is turned off",
       "Wi-Fi radio"},
      {"radio unknown", [](Machine& m) { m.radio = "enabled?"; }, "Wi-Fi radio", nullptr, nullptr, nullptr},
  };
  for (const auto& k : cases) {
    // Names the case in the message of every check that fails inside this loop turn.
    SCOPED_TRACE(k.name);
    Machine m;
    k.change(m);
    json e = m.run();
    json s = step_named(e, k.title);
    if (k.pass.is_null()) {
      EXPECT_EQ(s, nullptr);
    } else {
      // This has to stop the test, since reading "pass" from a null step would throw.
      ASSERT_TRUE(s.is_object());
      EXPECT_EQ(s["pass"], k.pass);
      EXPECT_EQ(s["detail"], k.detail);
    }
    const std::string diagnosis = e["data"]["diagnosis"];
    // Only the part before the suggested fix is compared, so the table does not need to repeat the
    // fix texts.
    if (k.first_failing)
      EXPECT_EQ(diagnosis.substr(0, diagnosis.find(". Suggested fix: ")), std::string("First failing step: ") + k.first_failing);
    else
      EXPECT_EQ(diagnosis, "All checks passed");
  }
}

TEST(NetTroubleshoot, RadioStepFollowsTheAdapterStep) {
  Machine m;
  m.radio = "disabled";
  m.interfaces = {iface("lo", "UNKNOWN", {"127.0.0.1/8"})};
  m.wifi_current = {{"signal", 70}, {"channel", 11}};
  json e = m.run();
  std::vector<std::string> want = kCore;
  // The radio step belongs right after the adapter step, at index 1, while the signal step comes
  // after the error counters.
  want.insert(want.begin() + 1, "Wi-Fi radio");
  want.push_back("Wi-Fi signal strength");
  EXPECT_EQ(titles(e), want);
  // Both the adapter and the radio step fail here. The diagnosis names only the first, together
  // with that step's own fix.
  EXPECT_EQ(e["data"]["diagnosis"],
            "First failing step: Network adapter connected with an IP address. Suggested fix: Check the cable or "
            "connect to Wi-Fi; make sure Wi-Fi radio is on (Network → Wi-Fi).");
}

TEST(NetTroubleshoot, ReportsWithoutDataJudgeAsFailures) {
  net_canned::Canned nothing;  // no tool answers
  // Both sources report a missing tool, so there is no interface list and no Wi-Fi report to read.
  network::TroubleshootSources s{[] { return core::envelope::missing("ip"); }, [] { return core::envelope::missing("nmcli"); }};
  json e = network::troubleshoot_with(nothing.host(), s).value;
  // The troubleshooter itself still has an answer, so missing tools show up as failing steps and
  // not as an unavailable reply.
  EXPECT_EQ(e["_availability"]["status"], "available");
  EXPECT_EQ(titles(e), kCore);
  EXPECT_EQ(step_named(e, kCore[1])["detail"], "Gateway none");
  EXPECT_EQ(step_named(e, kCore[3])["detail"], "NetworkManager: ?");
  // Without interfaces the sum of the errors is 0, so this step passes while others fail.
  EXPECT_EQ(step_named(e, kCore[4])["pass"], true);
}

TEST(NetTroubleshoot, LocalOnlyRunsNothing) {
  // Held until the end of the test, so it is in place when troubleshoot_with is called.
  net_canned::LocalOnly on;
  Machine m;
  // The Canned object is kept in a variable because its list of calls is read afterwards. It has
  // answers for a healthy machine, so an empty list cannot come from a lack of answers.
  auto c = m.canned();
  bool asked = false;
  // The sources record that they were called, so the test covers the reports as well as the tools
  // and probes.
  network::TroubleshootSources s{[&] { asked = true; return core::envelope::ok(nullptr); },
                                 [&] { asked = true; return core::envelope::ok(nullptr); }};
  json e = network::troubleshoot_with(c.host(), s).value;
  EXPECT_EQ(e["_availability"]["status"], "unsupported");
  EXPECT_EQ(e["_availability"]["reason"], std::string(network::kLocalOnlyReason));
  EXPECT_EQ(e["data"], nullptr);
  EXPECT_TRUE(c.calls->empty());
  EXPECT_FALSE(asked);
}

}  // namespace
