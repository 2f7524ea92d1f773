// The local API served by a real agent process over 127.0.0.1, with keys
// changed by other processes while requests run: a revoked key never
// authenticates again, a key created under load survives, and the switch
// and port follow the command line's saves.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixtures.hpp"
#include "support/loopback.hpp"

namespace {
using namespace std::chrono_literals;
using nlohmann::json;
using zorq_test::get_request;
using zorq_test::http_exchange;
using zorq_test::parse_reply;

struct ApiAgent : ::testing::Test {
  zorq_test::TempDir dir;
  uint16_t port = zorq_test::free_loopback_port();
  pid_t agent = -1;

  std::vector<std::string> env() const {
    return {"HOME=" + (dir.path / "home").string(), "ZORQ_CONFIG_DIR=" + (dir.path / "config").string(),
            "ZORQ_DATA_DIR=" + (dir.path / "data").string()};
  }
  zorq_test::ProgramResult query(const std::string& name, const json& args) {
    return zorq_test::run_program({"--query", name, args.dump()}, env());
  }
  // The agent sees none of this process's HOME or ZORQ_ settings.
  void spawn_agent() {
    agent = zorq_test::spawn_agent(env(), {"HOME=", "ZORQ_"});
    ASSERT_NE(agent, -1);
  }
  int status_of(const std::string& target, const std::string& key = {}, uint16_t at = 0) {
    std::string extra = key.empty() ? "" : "Authorization: Bearer " + key + "\r\n";
    return parse_reply(http_exchange(at ? at : port, get_request(at ? at : port, target, extra), 10s)).status;
  }
  std::string make_key(const json& args) {
    auto r = query("api.create_key", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out)["data"]["key"];
  }

  void SetUp() override {
    std::filesystem::create_directories(dir.path / "home");
    ASSERT_EQ(query("app.save_prefs", {{"prefs", {{"api_enabled", true}, {"api_port", port}}}}).status, 0);
    spawn_agent();
    ASSERT_TRUE(zorq_test::eventually([&] { return status_of("/v1/health") == 200; }, 10000ms));
  }
  void TearDown() override {
    if (agent > 0) {
      // Its clean stop waits for the background checks it started; nothing
      // here needs that.
      ::kill(agent, SIGKILL);
      int st = 0;
      ::waitpid(agent, &st, 0);
    }
  }
};

TEST_F(ApiAgent, ServesThroughTheRegistry) {
  auto raw = http_exchange(port, get_request(port, "/v1/health"));
  EXPECT_EQ(raw,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 33\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n{\"status\":\"ok\",\"version\":\"0.1.0\"}");
  const std::string both = make_key({{"name", "t"}, {"scopes", {"read", "files"}}});
  const std::string ro = make_key({{"name", "r"}});
  EXPECT_EQ(status_of("/v1/query/app.version", both), 200);
  EXPECT_EQ(status_of("/v1/query/api.keys", both), 403);
  EXPECT_EQ(status_of("/v1/query/performance.benchmark_mem", both), 403);
  EXPECT_EQ(status_of("/v1/query/settings.config_compare?args=%7B%22a%22%3A%22current%22%2C%22b%22%3A%22current%22%7D",
                      both),
            403);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "data/config-snapshots"));
  EXPECT_EQ(status_of("/v1/query/storage.downloads", ro), 403);
  EXPECT_EQ(status_of("/v1/query/storage.caches", ro), 200);
  EXPECT_EQ(status_of("/v1/query/hardware.cpu"), 401);

  auto listed = json::parse(parse_reply(http_exchange(port, get_request(port, "/v1/queries",
                                                                         "Authorization: Bearer " + both + "\r\n")))
                                .body);
  auto st = json::parse(query("api.status", json::object()).out)["data"];
  EXPECT_EQ(listed.size(), st["queries"]);
  EXPECT_EQ(st["keys"], 2);
  // The reply of a failing query is the error record.
  auto bad = parse_reply(http_exchange(port, get_request(port, "/v1/query/users.details",
                                                          "Authorization: Bearer " + both + "\r\n")));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(json::parse(bad.body)["code"], "invalid_input");
  // A number of the wrong kind is refused by name, as on the command line.
  auto typed = parse_reply(http_exchange(
      port, get_request(port, "/v1/query/processes.details?args=%7B%22pid%22%3A%221%22%7D",
                        "Authorization: Bearer " + both + "\r\n")));
  EXPECT_EQ(typed.status, 400);
  EXPECT_EQ(json::parse(typed.body),
            json({{"code", "invalid_input"},
                  {"message", "argument 'pid' must be a whole number, 0 or more (got string \"1\")"}}));
}

TEST_F(ApiAgent, RevokedUnderLoadNeverAuthenticatesAgainAndNewKeySurvives) {
  const std::string doomed = make_key({{"name", "doomed"}});
  const auto doomed_id = json::parse(query("api.keys", json::object()).out)["data"][0]["id"].get<std::string>();
  std::atomic<bool> revoked{false};
  std::atomic<int> answered{0};
  std::mutex m;
  std::vector<int> after;  // statuses of requests sent after the revocation returned
  std::vector<std::thread> clients;
  // Each client asks until it has seen eight answers sent after the revocation
  // returned, however long the revocation takes on a slow machine.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&] {
      int extra = 0;
      while (extra < 8 && std::chrono::steady_clock::now() < give_up) {
        bool late = revoked.load();
        int s = status_of("/v1/query/app.version", doomed);
        ++answered;
        if (late) {
          std::lock_guard lk(m);
          after.push_back(s);
          ++extra;
        }
      }
    });
  ASSERT_TRUE(zorq_test::eventually([&] { return answered.load() >= 16; }, 10000ms));
  std::string fresh;
  std::thread creator([&] { fresh = make_key({{"name", "fresh"}}); });
  auto r = query("api.revoke_key", {{"id", doomed_id}});
  revoked = true;
  creator.join();
  for (auto& c : clients) c.join();
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(after.empty());
  for (int s : after) EXPECT_EQ(s, 401);

  // last_used writes of the requests in flight brought nothing back, and
  // lost nothing created meanwhile.
  auto keys = json::parse(query("api.keys", json::object()).out)["data"];
  ASSERT_EQ(keys.size(), 1u) << keys.dump();
  EXPECT_EQ(keys[0]["name"], "fresh");
  EXPECT_EQ(status_of("/v1/query/app.version", fresh), 200);
  EXPECT_EQ(status_of("/v1/query/app.version", doomed), 401);
}

TEST_F(ApiAgent, SwitchAndPortFollowTheCommandLine) {
  ASSERT_EQ(query("app.save_prefs", {{"prefs", {{"api_enabled", false}}}}).status, 0);
  EXPECT_TRUE(zorq_test::eventually([&] { return status_of("/v1/health") == 0; }, 3000ms));
  const uint16_t other = zorq_test::free_loopback_port();
  ASSERT_EQ(query("app.save_prefs", {{"prefs", {{"api_enabled", true}, {"api_port", other}}}}).status, 0);
  EXPECT_TRUE(zorq_test::eventually([&] { return status_of("/v1/health", {}, other) == 200; }, 5000ms));
  EXPECT_EQ(status_of("/v1/health"), 0);
}

}  // namespace
