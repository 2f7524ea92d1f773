// The whole program inside tests/net/netns-run: a network namespace holding
// only lo, where the outside hosts are 127.0.0.1 and test responders play
// the services. Nothing leaves the namespace; where it cannot be made the
// tests are skipped, never run outside it.
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/network/probe.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

class NetnsProgram : public testing::Test {
 protected:
  zorq_test::TempDir home, tmp;
  zorq_test::ScopedEnv env_home{"HOME", home.path.c_str()};
  zorq_test::ScopedEnv env_config{"ZORQ_CONFIG_DIR", (home.path / "config").c_str()};
  zorq_test::ScopedEnv env_data{"ZORQ_DATA_DIR", (home.path / "data").c_str()};
  zorq_test::ScopedEnv env_tmp{"TMPDIR", tmp.path.c_str()};
  bool skipped = false;

  // Runs queries one after another in one namespace; their replies by name.
  std::vector<json> queries(const std::vector<std::string>& options,
                            const std::vector<std::pair<std::string, std::string>>& calls) {
    const std::string netns = zorq_test::tests_file("net/netns-run");
    std::string script = "P=$1; D=$2\n";
    for (size_t i = 0; i < calls.size(); ++i)
      script += "\"$P\" --query " + calls[i].first + " '" + calls[i].second + "' >\"$D/" + std::to_string(i) + "\" || exit 3\n";
    std::vector<std::string> args = options;
    for (std::string a : {"--", "/bin/sh", "-c"}) args.push_back(a);
    for (const auto& a : {script, std::string("sh"), zorq_test::program(), tmp.path.string()}) args.push_back(a);
    auto r = core::exec::run(netns, args, std::chrono::seconds(100));
    EXPECT_TRUE(r);
    std::vector<json> replies;
    if (!r) return replies;
    if (r->code == 77) {
      skipped = true;
      return replies;
    }
    EXPECT_EQ(r->code, 0) << r->err;
    for (size_t i = 0; i < calls.size(); ++i) {
      std::ifstream in(tmp.path / std::to_string(i));
      replies.push_back(json::parse(in, nullptr, false));
    }
    return replies;
  }

  std::vector<std::string> speed_lines() {
    std::vector<std::string> v;
    std::ifstream in(home.path / "data/history/speedtests.jsonl");
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  bool upload_left() {
    for (const auto& f : fs::directory_iterator(tmp.path))
      if (f.path().filename().string().starts_with("zorq-up-")) return true;
    return false;
  }
};

#define SKIP_IF_NO_NETNS() \
  if (skipped) GTEST_SKIP() << "tests/net/netns-run could not make its namespaces"

TEST_F(NetnsProgram, ConnectivityWithAndWithoutTheCheckPage) {
  const bool ping = core::exec::command_exists("ping");
  const std::vector<std::string> hidden = {"--hide", "nmcli", "--hide", "resolvectl"};
  auto without = queries(hidden, {{"network.connectivity", "{}"}, {"network.troubleshoot", "{}"}});
  SKIP_IF_NO_NETNS();
  ASSERT_EQ(without.size(), 2u);
  const json c = without[0]["data"];
  EXPECT_EQ(c["gateway"], "127.0.0.1");
  EXPECT_EQ(c["gateway_reachable"], ping);
  EXPECT_EQ(c["dns_ok"], false);
  EXPECT_EQ(c["nm_connectivity"], nullptr);
  EXPECT_TRUE(c["http_check"].get<std::string>().starts_with("000 ")) << c["http_check"];
  EXPECT_EQ(c["internet"], false);
  EXPECT_EQ(c["checked"].get<std::string>().size(), without[0]["collected_at"].get<std::string>().size());

  const json t = without[1]["data"];
  std::vector<std::string> titles;
  for (const auto& s : t["steps"]) titles.push_back(s["step"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Network adapter connected with an IP address",
                                              "Default gateway (router) reachable", "DNS resolution works",
                                              "Internet reachable over HTTP", "Interface error counters"}));
  EXPECT_EQ(t["steps"][4]["pass"], true);
  EXPECT_EQ(t["steps"][4]["detail"], "0 rx/tx errors since boot");
  EXPECT_EQ(t["diagnosis"],
            "First failing step: Network adapter connected with an IP address. Suggested fix: Check the cable or "
            "connect to Wi-Fi; make sure Wi-Fi radio is on (Network → Wi-Fi).");

  std::vector<std::string> with_http = hidden;
  with_http.push_back("--http");
  auto with = queries(with_http, {{"network.connectivity", "{}"}});
  ASSERT_EQ(with.size(), 1u);
  EXPECT_TRUE(with[0]["data"]["http_check"].get<std::string>().starts_with("204 ")) << with[0]["data"]["http_check"];
  EXPECT_EQ(with[0]["data"]["internet"], true);
}

TEST_F(NetnsProgram, SpeedTestAgainstTheResponders) {
  auto ok = queries({"--https", "--hide", "ping"}, {{"network.speedtest", "{}"}});
  SKIP_IF_NO_NETNS();
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0]["_availability"]["status"], "available") << ok[0];
  const json d = ok[0]["data"];
  EXPECT_GT(d["download_mbps"].get<double>(), 0);
  EXPECT_GT(d["upload_mbps"].get<double>(), 0);
  EXPECT_EQ(d["server"], std::string(network::kSpeedHost));
  EXPECT_EQ(d["latency_ms"], nullptr);
  EXPECT_EQ(speed_lines().size(), 1u);
  EXPECT_FALSE(upload_left());

  auto failed = queries({"--hide", "ping"}, {{"network.speedtest", "{}"}});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["_availability"]["status"], "unsupported");
  EXPECT_EQ(failed[0]["_availability"]["reason"], "Speed test failed — no internet connection?");
  EXPECT_EQ(failed[0]["data"]["download_mbps"], nullptr);
  EXPECT_EQ(failed[0]["data"]["upload_mbps"], nullptr);
  const auto lines = speed_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\"download_mbps\":null"), std::string::npos) << lines[1];
  EXPECT_FALSE(upload_left());
}

TEST_F(NetnsProgram, LocalOnlyRefusesTheInternetTests) {
  zorq_test::write_file(home.path / "config/settings.json", R"({"local_only": true})");
  auto r = queries({"--http", "--https"},
                   {{"network.speedtest", "{}"}, {"network.connectivity", "{}"}, {"network.troubleshoot", "{}"}});
  SKIP_IF_NO_NETNS();
  ASSERT_EQ(r.size(), 3u);
  for (const auto& e : r) {
    EXPECT_EQ(e["_availability"]["status"], "unsupported");
    EXPECT_EQ(e["_availability"]["reason"], std::string(network::kLocalOnlyReason));
    EXPECT_EQ(e["data"], nullptr);
  }
  EXPECT_FALSE(fs::exists(home.path / "data/history/speedtests.jsonl"));
}

TEST_F(NetnsProgram, LocalToolsWhenInstalled) {
  const bool ping = core::exec::command_exists("ping");
  const bool traceroute = core::exec::command_exists("traceroute");
  if (!ping && !traceroute) GTEST_SKIP() << "neither ping nor traceroute is installed";
  auto r = queries({}, {{"network.ping", R"({"host":"127.0.0.1","count":3})"}, {"network.trace", R"({"host":"127.0.0.1"})"}});
  SKIP_IF_NO_NETNS();
  ASSERT_EQ(r.size(), 2u);
  if (ping) {
    const json p = r[0]["data"];
    EXPECT_EQ(p["ok"], true);
    EXPECT_EQ(p["replies_ms"].size(), 3u);
    EXPECT_EQ(p["loss_pct"], 0);
    EXPECT_LE(p["min"].get<double>(), p["avg"].get<double>());
    EXPECT_LE(p["avg"].get<double>(), p["max"].get<double>());
  }
  if (traceroute) {
    const json t = r[1]["data"];
    EXPECT_EQ(t["tool"], "traceroute");
    ASSERT_EQ(t["hops"].size(), 1u);
    EXPECT_EQ(t["hops"][0]["address"], "127.0.0.1");
  }
}

// The argument reader and the host check stop these before any tool runs;
// no namespace is needed for requests that never leave the program.
TEST(NetProbeProgram, ArgumentsRefusedByTheRegistry) {
  struct Case {
    const char* name;
    const char* args;
    int status;
    std::string out_or_err;
  };
  const Case cases[] = {
      {"network.ping", "{}", 1, R"({"code":"invalid_input","message":"missing argument 'host'"})"},
      {"network.trace", R"({"host":7})", 1, R"x({"code":"invalid_input","message":"argument 'host' must be a string (got integer)"})x"},
      {"network.lookup", R"({"type":"A"})", 1, R"({"code":"invalid_input","message":"missing argument 'host'"})"},
  };
  for (const auto& k : cases) {
    auto r = zorq_test::run_program({"--query", k.name, k.args});
    EXPECT_EQ(r.status, k.status) << k.name;
    EXPECT_EQ(json::parse(r.err, nullptr, false), json::parse(k.out_or_err)) << r.err;
  }
  auto big = zorq_test::run_program({"--query", "network.ping", R"({"host":"127.0.0.1","count":4294967296})"});
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(json::parse(big.err, nullptr, false)["code"], "invalid_input") << big.err;

  auto bad = zorq_test::run_program({"--query", "network.lookup", R"({"host":"x;id"})"});
  EXPECT_EQ(bad.status, 0);
  const json e = json::parse(bad.out, nullptr, false);
  EXPECT_EQ(e["_availability"]["status"], "unsupported");
  EXPECT_EQ(e["_availability"]["reason"], "Invalid host name or IP: x;id");
}

}  // namespace
