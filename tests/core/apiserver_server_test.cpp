// The API's transport on real sockets on 127.0.0.1: the listener following
// its settings, the reply's exact form, the size limits, Host and Origin,
// slow and silent clients, the limit of connections and handler failures.
// Limits are shortened so every wait is a fraction of a second.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/server.hpp"
#include "support/fixtures.hpp"
#include "support/loopback.hpp"

namespace {
using namespace core::apiserver;
using namespace std::chrono_literals;
using zorq_test::connect_loopback;
using zorq_test::get_request;
using zorq_test::http_exchange;
using zorq_test::parse_reply;
using zorq_test::read_until_closed;
using zorq_test::send_all;

bool srv_eventually(const std::function<bool()>& cond) { return zorq_test::eventually(cond, 5000ms, 10ms); }

struct ApiServer : ::testing::Test {
  std::atomic<bool> enabled{true};
  std::atomic<uint16_t> port{zorq_test::free_loopback_port()};
  std::atomic<bool> stop{false};
  std::mutex seen_mutex;
  std::vector<Request> seen;
  std::function<Reply(const Request&)> answer = [](const Request& r) {
    return reply(200, nlohmann::json{{"path", r.path}, {"body", r.body}});
  };
  std::thread listener;

  virtual Limits limits() const {
    Limits l;
    l.read_timeout = 300ms;
    l.request_deadline = 900ms;
    l.poll_interval = 30ms;
    l.off_interval = 60ms;
    return l;
  }

  void SetUp() override {
    Hooks h;
    h.settings = [this] { return Settings{enabled.load(), port.load()}; };
    h.route = [this](const Request& r) {
      {
        std::lock_guard lk(seen_mutex);
        seen.push_back(r);
      }
      return answer(r);
    };
    h.limits = limits();
    listener = std::thread([this, h] { listen(h, stop); });
    ASSERT_TRUE(srv_eventually([] { return listener_status().listening; }));
  }
  void TearDown() override {
    stop = true;
    listener.join();
    // Connection threads end on their own; let them, so the next test starts at 0.
    srv_eventually([] { return active_connections() == 0; });
  }
  std::string ask(const std::string& raw) { return http_exchange(port, raw, 5s); }
};

TEST_F(ApiServer, ReplyHasTheFixedHeadersAndCloses) {
  auto raw = ask(get_request(port, "/v1/health?x=1"));
  const std::string body = R"({"body":"","path":"/v1/health"})";
  EXPECT_EQ(raw, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) +
                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
                     body);
  std::lock_guard lk(seen_mutex);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "x=1");
  EXPECT_EQ(seen[0].port, port.load());
}

TEST_F(ApiServer, ReasonTexts) {
  int code = 0;
  answer = [&code](const Request&) { return error_reply(static_cast<uint16_t>(code), "x"); };
  struct Case {
    int code;
    const char* line;
  } cases[] = {{400, "HTTP/1.1 400 Bad Request"}, {401, "HTTP/1.1 401 Unauthorized"},
               {403, "HTTP/1.1 403 Forbidden"},   {404, "HTTP/1.1 404 Not Found"},
               {405, "HTTP/1.1 405 Method Not Allowed"}, {413, "HTTP/1.1 413 Payload Too Large"},
               {429, "HTTP/1.1 429 Too Many Requests"},  {500, "HTTP/1.1 500 Error"}};
  for (const auto& c : cases) {
    code = c.code;
    EXPECT_EQ(ask(get_request(port, "/")).rfind(std::string(c.line) + "\r\n", 0), 0u) << c.code;
  }
}

TEST_F(ApiServer, HostAndOriginChecks) {
  const std::string p = std::to_string(port.load());
  struct Case {
    std::string head;
    int status;
    std::string body;
  } cases[] = {
      {"GET /v1/health HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", 200, ""},
      {"GET /v1/health HTTP/1.1\r\nHost: LOCALHOST:" + p + "\r\n\r\n", 403, R"({"error":"Host not allowed"})"},
      {"GET /v1/health HTTP/1.1\r\nHost: [::1]:" + p + "\r\n\r\n", 403, R"({"error":"Host not allowed"})"},
      {"GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403, R"({"error":"Host not allowed"})"},
      {"GET /v1/health HTTP/1.1\r\n\r\n", 403, R"({"error":"Host not allowed"})"},
      {"GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: null\r\n\r\n", 403,
       R"({"error":"Browser cross-origin requests are not allowed"})"},
      {"GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin:\r\n\r\n", 403,
       R"({"error":"Browser cross-origin requests are not allowed"})"},
  };
  for (const auto& c : cases) {
    auto r = parse_reply(ask(c.head));
    EXPECT_EQ(r.status, c.status) << c.head;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.head;
    }
  }
  std::lock_guard lk(seen_mutex);
  EXPECT_EQ(seen.size(), 1u);  // only the good one reached the router
}

TEST_F(ApiServer, SizeLimits) {
  // A head without its blank line past 16384 bytes.
  auto big = parse_reply(ask("GET /" + std::string(17000, 'a')));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, R"({"error":"Headers too large"})");
  // Far more than the limit: the reply still arrives whole.
  auto huge = parse_reply(ask("GET /" + std::string(200000, 'a')));
  EXPECT_EQ(huge.status, 413);
  // A head that ends within the read that crossed the limit is accepted.
  std::string crossing = get_request(port, "/x", "X-Pad: " + std::string(16370, 'p') + "\r\n");
  ASSERT_GT(crossing.size(), 16384u);
  ASSERT_LT(crossing.size(), 16384u + 4096u);
  EXPECT_EQ(parse_reply(ask(crossing)).status, 200);

  auto with_length = [&](const std::string& len, const std::string& body) {
    return parse_reply(ask(get_request(port, "/b", "Content-Length: " + len + "\r\n", "POST") + body));
  };
  auto accepted = with_length("65536", std::string(65536, 'b'));
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(nlohmann::json::parse(accepted.body)["body"].get<std::string>().size(), 65536u);
  auto refused = with_length("65537", "");
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, R"({"error":"Body too large"})");
  EXPECT_EQ(nlohmann::json::parse(with_length("abc", "xyz").body)["body"], "xyz");   // 0, extra bytes kept
  EXPECT_EQ(nlohmann::json::parse(with_length("+2", "xy").body)["body"], "xy");
}

TEST_F(ApiServer, ShortBodyThenHalfCloseIsStillServed) {
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  send_all(fd, get_request(port, "/b", "Content-Length: 100\r\n", "POST") + "only this");
  ::shutdown(fd, SHUT_WR);
  auto r = parse_reply(read_until_closed(fd, 5s));
  ::close(fd);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(nlohmann::json::parse(r.body)["body"], "only this");
}

TEST_F(ApiServer, SilentAndTricklingClientsAreDroppedWithoutReply) {
  // Silent: dropped after the read time-out.
  int silent = connect_loopback(port);
  bool closed = false;
  EXPECT_EQ(read_until_closed(silent, 3s, &closed), "");
  EXPECT_TRUE(closed);
  ::close(silent);

  // A byte every 200 ms never runs into the 300 ms read time-out, but the
  // whole request may take 900 ms: it is cut off without a reply.
  int slow = connect_loopback(port);
  auto start = std::chrono::steady_clock::now();
  std::string got;
  closed = false;
  for (int i = 0; i < 30 && !closed; ++i) {
    if (!send_all(slow, "G")) break;
    got += read_until_closed(slow, 200ms, &closed);
  }
  auto took = std::chrono::steady_clock::now() - start;
  ::close(slow);
  EXPECT_EQ(got, "");
  EXPECT_LT(took, 3s);  // ended by the deadline, not by the loop running out
}

// Held connections that stay within their time-outs for the whole test.
struct ApiServerPatient : ApiServer {
  Limits limits() const override {
    Limits l = ApiServer::limits();
    l.read_timeout = 5s;
    l.request_deadline = 10s;
    return l;
  }
};

TEST_F(ApiServerPatient, NinthConnectionIsClosedAtOnce) {
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) held.push_back(connect_loopback(port));
  ASSERT_TRUE(srv_eventually([] { return active_connections() == 8; }));
  int ninth = connect_loopback(port);
  bool closed = false;
  EXPECT_EQ(read_until_closed(ninth, 3s, &closed), "");
  EXPECT_TRUE(closed);
  EXPECT_EQ(active_connections(), 8u);  // the eight are still waiting for their heads
  ::close(ninth);
  for (int fd : held) ::close(fd);
  ASSERT_TRUE(srv_eventually([] { return active_connections() == 0; }));
  EXPECT_EQ(parse_reply(ask(get_request(port, "/v1/health"))).status, 200);
}

TEST_F(ApiServer, AHandlerThatThrowsGivesItsPlaceBack) {
  answer = [](const Request&) -> Reply { throw std::runtime_error("boom"); };
  for (int i = 0; i < 12; ++i) {
    bool closed = false;
    int fd = connect_loopback(port);
    send_all(fd, get_request(port, "/x"));
    EXPECT_EQ(read_until_closed(fd, 3s, &closed), "");
    EXPECT_TRUE(closed);
    ::close(fd);
  }
  ASSERT_TRUE(srv_eventually([] { return active_connections() == 0; }));
  answer = [](const Request&) { return reply(200, nlohmann::json::object()); };
  EXPECT_EQ(parse_reply(ask(get_request(port, "/x"))).status, 200);
}

TEST_F(ApiServer, RandomBytesNeverStopTheListener) {
  std::mt19937 rng(52);
  for (int i = 0; i < 150; ++i) {
    std::string junk(rng() % 17000, '\0');
    for (auto& c : junk) c = static_cast<char>(rng() % 256);
    if (i % 3 == 0) junk += "\r\n\r\n";
    int fd = connect_loopback(port);
    send_all(fd, junk);
    ::shutdown(fd, SHUT_WR);
    auto r = read_until_closed(fd, 3s);
    ::close(fd);
    if (!r.empty()) {
      EXPECT_EQ(r.rfind("HTTP/1.1 ", 0), 0u);
    }
  }
  EXPECT_EQ(parse_reply(ask(get_request(port, "/v1/health"))).status, 200);
}

TEST_F(ApiServer, FollowsTheSwitchAndThePort) {
  enabled = false;
  ASSERT_TRUE(srv_eventually([] { return !listener_status().listening; }));
  EXPECT_FALSE(listener_status().error);
  EXPECT_LT(connect_loopback(port), 0);

  const uint16_t other = zorq_test::free_loopback_port();
  port = other;
  enabled = true;
  ASSERT_TRUE(srv_eventually([] { return listener_status().listening; }));
  EXPECT_EQ(parse_reply(ask(get_request(other, "/v1/health"))).status, 200);

  // A port someone else holds: the message, then the bind once it is free.
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const uint16_t taken = zorq_test::free_loopback_port();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(taken);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  port = taken;
  ASSERT_TRUE(srv_eventually([] { return listener_status().error.has_value(); }));
  EXPECT_FALSE(listener_status().listening);
  EXPECT_EQ(*listener_status().error,
            "Port " + std::to_string(taken) +
                " unavailable: Address already in use (another Zerlap Orvan instance or the agent may already serve "
                "the API)");
  ::close(holder);
  ASSERT_TRUE(srv_eventually([] { return listener_status().listening; }));
  EXPECT_EQ(parse_reply(ask(get_request(taken, "/v1/health"))).status, 200);
}

}  // namespace
