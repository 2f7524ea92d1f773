// The API's transport on real sockets on 127.0.0.1: the listener following
// its settings, the reply's exact form, the size limits however TCP splits a
// request, Host and Origin, slow and silent clients, idle connections beside
// real requests, busy workers, the bounded queue, handler failures and the
// settings folder's changes waking a sleeping listener.
// Limits are shortened so every wait is a fraction of a second.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/keys.hpp"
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
  // Hooks::caller; empty: the transport's own reading of the token.
  std::function<std::string(const Request&)> caller;
  std::thread listener;

  virtual Limits limits() const {
    Limits l;
    l.head_timeout = 300ms;
    l.request_deadline = 900ms;
    l.poll_interval = 30ms;
    l.off_interval = 60ms;
    return l;
  }
  // "/now" is answered on the listener thread, as the health check is.
  static std::optional<Reply> at_once(const Request& r) {
    if (r.path == "/now") return reply(200, nlohmann::json{{"now", true}});
    return std::nullopt;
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
    h.at_once = at_once;
    h.caller = caller;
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
  // A head that ends within the read that crossed the limit is over it too.
  std::string crossing = get_request(port, "/x", "X-Pad: " + std::string(16370, 'p') + "\r\n");
  ASSERT_GT(crossing.size(), 16384u);
  ASSERT_LT(crossing.size(), 16384u + 4096u);
  EXPECT_EQ(parse_reply(ask(crossing)).status, 413);
  // The largest head allowed, blank line included.
  std::string largest = get_request(port, "/x", "X-Pad: \r\n");
  largest.insert(largest.size() - 4, std::string(16384 - largest.size(), 'p'));
  ASSERT_EQ(largest.size(), 16384u);
  EXPECT_EQ(parse_reply(ask(largest)).status, 200);

  auto with_length = [&](const std::string& len, const std::string& body) {
    return parse_reply(ask(get_request(port, "/b", "Content-Length: " + len + "\r\n", "POST") + body));
  };
  auto accepted = with_length("65536", std::string(65536, 'b'));
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(nlohmann::json::parse(accepted.body)["body"].get<std::string>().size(), 65536u);
  auto refused = with_length("65537", "");
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, R"({"error":"Body too large"})");
  EXPECT_EQ(nlohmann::json::parse(with_length("0", "xyz").body)["body"], "xyz");  // extra bytes kept
  // A length a proxy in front could read otherwise is refused, not guessed.
  for (const char* len : {"+2", "abc", "-0", "", "2 2", "0x2", "18446744073709551616"}) {
    auto bad = with_length(len, "xy");
    EXPECT_EQ(bad.status, 400) << len;
    EXPECT_EQ(bad.body, R"({"error":"Invalid Content-Length"})") << len;
  }
}

// A head was read, its body never came whole: the client is told so when
// the read times out, not dropped without a word.
TEST_F(ApiServer, ShortBodyIsAnsweredWhenTheReadTimesOut) {
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  send_all(fd, get_request(port, "/b", "Content-Length: 100\r\n", "POST") + "only this");
  auto r = parse_reply(read_until_closed(fd, 5s));
  ::close(fd);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"The body is shorter than its Content-Length"})");
  std::lock_guard lk(seen_mutex);
  EXPECT_TRUE(seen.empty());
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

  // A byte every 200 ms: the head is not whole within its 300 ms, so the
  // client is cut off without a reply.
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

// Every way two reads can carry a 17,000-byte head: each is over the limit.
// TCP_NODELAY and a wait until the listener has taken the first part keep the
// two parts two reads.
TEST_F(ApiServer, OversizedHeadIsRefusedInEverySplitOfTwoReads) {
  std::string head = get_request(port, "/x", "X-Pad: \r\n");
  head.insert(head.size() - 4, std::string(17000 - head.size(), 'p'));
  ASSERT_EQ(head.size(), 17000u);
  ASSERT_TRUE(head.ends_with("p\r\n\r\n"));  // one whole head, blank line last
  int wrong = 0;
  for (size_t cut = 1; cut < head.size(); ++cut) {
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    send_all(fd, std::string_view(head).substr(0, cut));
    send_all(fd, std::string_view(head).substr(cut));
    auto r = parse_reply(read_until_closed(fd, 5s));
    ::close(fd);
    if (r.status != 413 && ++wrong <= 5) ADD_FAILURE() << "cut at " << cut << ": status " << r.status;
  }
  EXPECT_EQ(wrong, 0);
  std::lock_guard lk(seen_mutex);
  EXPECT_TRUE(seen.empty());
}

// Held connections that stay within their time-outs for the whole test.
struct ApiServerPatient : ApiServer {
  Limits limits() const override {
    Limits l = ApiServer::limits();
    l.head_timeout = 5s;
    l.request_deadline = 10s;
    return l;
  }
};

TEST_F(ApiServerPatient, IdleConnectionsDoNotHoldOffRequests) {
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(connect_loopback(port));
  ASSERT_TRUE(srv_eventually([] { return active_connections() == 20; }));
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int i = 0; i < 20; ++i)
    clients.emplace_back([&] { ok += parse_reply(ask(get_request(port, "/q"))).status == 200 ? 1 : 0; });
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok.load(), 20);
  // The idle ones are still waiting for their heads.
  EXPECT_TRUE(srv_eventually([] { return active_connections() == 20; }));
  for (int fd : idle) ::close(fd);
  ASSERT_TRUE(srv_eventually([] { return active_connections() == 0; }));
}

// The oldest connection still sending its request makes room for a newcomer.
struct ApiServerFewPlaces : ApiServerPatient {
  Limits limits() const override {
    Limits l = ApiServerPatient::limits();
    l.max_reading = 4;
    return l;
  }
};

TEST_F(ApiServerFewPlaces, TheOldestIdleConnectionGivesWay) {
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(connect_loopback(port));
    ASSERT_TRUE(srv_eventually([i] { return active_connections() == static_cast<unsigned>(i + 1); }));
  }
  EXPECT_EQ(parse_reply(ask(get_request(port, "/q"))).status, 200);
  bool closed = false;
  EXPECT_EQ(read_until_closed(idle[0], 3s, &closed), "");
  EXPECT_TRUE(closed);
  closed = false;
  read_until_closed(idle[1], 100ms, &closed);
  EXPECT_FALSE(closed);
  for (int fd : idle) ::close(fd);
}

// Workers held by slow requests: more requests wait their turn, what the
// listener answers itself does not wait at all, and past the queue's bound a
// request is told to come back.
struct ApiServerBusy : ApiServerPatient {
  Limits limits() const override {
    Limits l = ApiServerPatient::limits();
    l.workers = 2;
    l.queue = 2;
    return l;
  }
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  bool open = false;
  std::atomic<int> inside{0};
  void SetUp() override {
    answer = [this](const Request& r) {
      if (r.path == "/slow") {
        ++inside;
        std::unique_lock lk(gate_mutex);
        gate_cv.wait(lk, [this] { return open; });
      }
      return reply(200, nlohmann::json{{"path", r.path}});
    };
    ApiServerPatient::SetUp();
  }
  void release() {
    {
      std::lock_guard lk(gate_mutex);
      open = true;
    }
    gate_cv.notify_all();
  }
  void TearDown() override {
    release();
    ApiServerPatient::TearDown();
  }
};

TEST_F(ApiServerBusy, RequestsQueueWhileWorkersAreBusy) {
  std::vector<int> slow;
  for (int i = 0; i < 2; ++i) {
    slow.push_back(connect_loopback(port));
    send_all(slow.back(), get_request(port, "/slow", "Authorization: Bearer k" + std::to_string(i) + "\r\n"));
  }
  ASSERT_TRUE(srv_eventually([this] { return inside.load() == 2; }));
  // Two wait in the queue.
  std::vector<int> queued;
  for (int i = 0; i < 2; ++i) {
    queued.push_back(connect_loopback(port));
    send_all(queued.back(), get_request(port, "/queued"));
  }
  ASSERT_TRUE(srv_eventually([] { return waiting_requests() == 2; }));
  // The queue is full: the next is told so at once.
  auto busy = parse_reply(ask(get_request(port, "/more")));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.head.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
  // Answered by the listener while both workers are held.
  EXPECT_EQ(parse_reply(ask(get_request(port, "/now"))).body, R"({"now":true})");
  release();
  for (int fd : slow) {
    EXPECT_EQ(parse_reply(read_until_closed(fd, 5s)).status, 200);
    ::close(fd);
  }
  for (int fd : queued) {
    EXPECT_EQ(parse_reply(read_until_closed(fd, 5s)).body, R"({"path":"/queued"})");
    ::close(fd);
  }
}

// Eight workers, one key sending eight slow requests: it holds half of them,
// and another key's request is answered while the first key's others wait.
struct ApiServerShared : ApiServerBusy {
  Limits limits() const override {
    Limits l = ApiServerPatient::limits();
    l.workers = 8;
    l.queue = 16;
    return l;
  }
};

TEST_F(ApiServerShared, NoKeyHoldsMoreThanHalfTheWorkers) {
  const std::string hog = "Authorization: Bearer hog\r\n";
  std::vector<int> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(connect_loopback(port));
    send_all(slow.back(), get_request(port, "/slow", hog));
  }
  ASSERT_TRUE(srv_eventually([this] { return inside.load() == 4 && waiting_requests() == 4; }));
  for (std::string_view other : {"Authorization: Bearer other\r\n", ""}) {
    auto r = parse_reply(ask(get_request(port, "/fast", other)));
    EXPECT_EQ(r.body, R"({"path":"/fast"})") << other;
  }
  EXPECT_EQ(inside.load(), 4);
  release();
  for (int fd : slow) {
    EXPECT_EQ(parse_reply(read_until_closed(fd, 5s)).status, 200);
    ::close(fd);
  }
  EXPECT_EQ(inside.load(), 8);
}

// Eight slow requests of one key, its header spelled eight ways (the token
// is read trimmed): that key holds half the workers, and another key's
// request is answered at once.
void expect_one_share(ApiServerShared& t, const std::string& token, const std::string& other) {
  std::vector<int> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(connect_loopback(t.port));
    const std::string gap = i % 2 ? std::string(i, ' ') : std::string(i / 2, ' ') + std::string(i / 2, '\t');
    send_all(slow.back(), get_request(t.port, "/slow", "Authorization: Bearer " + gap + token + "\r\n"));
  }
  ASSERT_TRUE(srv_eventually([&t] { return t.inside.load() == 4 && waiting_requests() == 4; }));
  const auto start = std::chrono::steady_clock::now();
  auto r = parse_reply(t.ask(get_request(t.port, "/fast", "Authorization: Bearer " + other + "\r\n")));
  EXPECT_EQ(r.body, R"({"path":"/fast"})");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  t.release();
  for (int fd : slow) {
    EXPECT_EQ(parse_reply(read_until_closed(fd, 5s)).status, 200);
    ::close(fd);
  }
}

TEST_F(ApiServerShared, SpellingsOfOneKeyShareOneShare) { expect_one_share(*this, "hog", "other"); }

// The same with the keys on disk and the program's own lookup telling the
// callers apart.
struct ApiServerKeyed : ApiServerShared {
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv config{"ZORQ_CONFIG_DIR", (dir.path / "config").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};
  std::string hog, other;
  void SetUp() override {
    hog = create_key({{"name", "hog"}})->value["data"]["key"];
    other = create_key({{"name", "other"}})->value["data"]["key"];
    caller = key_of;
    ApiServerShared::SetUp();
  }
};

TEST_F(ApiServerKeyed, SpellingsOfOneStoredKeyShareOneShare) { expect_one_share(*this, hog, other); }

// A flood of one key against the default queue: the key is told to come
// back once it holds half the waiting places, and another key still gets in.
struct ApiServerFlooded : ApiServerBusy {
  Limits limits() const override {
    Limits l = ApiServerPatient::limits();
    l.workers = 8;
    return l;
  }
};

TEST_F(ApiServerFlooded, OneKeysFloodLeavesRoomForAnother) {
  const Limits lim = limits();
  std::vector<int> flood;
  for (int i = 0; i < 72; ++i) {
    flood.push_back(connect_loopback(port));
    send_all(flood.back(), get_request(port, "/slow", "Authorization: Bearer hog\r\n"));
  }
  // Every request of the flood is running, waiting or answered ("Busy").
  auto answered = [&] {
    unsigned n = 0;
    for (int fd : flood) {
      pollfd p{fd, POLLIN, 0};
      n += ::poll(&p, 1, 0) > 0;
    }
    return n;
  };
  ASSERT_TRUE(srv_eventually([&] { return inside.load() == 4 && 4 + waiting_requests() + answered() == 72; }));
  EXPECT_LE(waiting_requests(), lim.caller_queue);
  auto other = parse_reply(ask(get_request(port, "/fast", "Authorization: Bearer other\r\n")));
  EXPECT_EQ(other.body, R"({"path":"/fast"})");
  release();
  int ok = 0, busy = 0;
  for (int fd : flood) {
    int status = parse_reply(read_until_closed(fd, 5s)).status;
    ok += status == 200;
    busy += status == 503;
    ::close(fd);
  }
  EXPECT_EQ(ok + busy, 72);
  EXPECT_LE(ok, static_cast<int>(4 + lim.caller_queue));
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

// With the settings folder watched the listener has nothing to look at on a
// clock (both look intervals are an hour here): a change in the folder is
// what wakes it, to switch on, to answer, and to switch off again.
TEST(ApiServerWatched, ASettingsChangeWakesTheSleepingListener) {
  zorq_test::TempDir dir;
  std::atomic<bool> enabled{false}, stop{false};
  std::atomic<int> looks{0};
  const uint16_t port = zorq_test::free_loopback_port();
  Hooks h;
  h.settings = [&] {
    ++looks;
    return Settings{enabled.load(), port};
  };
  h.route = [](const Request& r) { return reply(200, nlohmann::json{{"path", r.path}}); };
  h.settings_folder = dir.path.string();
  h.limits.poll_interval = 1h;
  h.limits.off_interval = 1h;
  std::thread listener([&] { listen(h, stop); });
  struct Stop {
    std::atomic<bool>& stop;
    std::thread& listener;
    const std::filesystem::path wake;
    ~Stop() {
      stop = true;
      zorq_test::write_file(wake, "");
      listener.join();
    }
  } stopper{stop, listener, dir.path / "wake"};
  auto save = [&](bool on) {
    enabled = on;
    zorq_test::write_file(dir.path / "settings.json.tmp", on ? "on" : "off");
    std::filesystem::rename(dir.path / "settings.json.tmp", dir.path / "settings.json");
  };
  ASSERT_TRUE(srv_eventually([&] { return looks.load() >= 1; }));
  EXPECT_FALSE(listener_status().listening);
  save(true);
  ASSERT_TRUE(srv_eventually([] { return listener_status().listening; }));
  EXPECT_EQ(parse_reply(http_exchange(port, get_request(port, "/v1/x"), 5s)).status, 200);
  save(false);
  EXPECT_TRUE(srv_eventually([] { return !listener_status().listening; }));
  EXPECT_LT(connect_loopback(port), 0);
}

}  // namespace
