// The HTTP client against a small server on 127.0.0.1: status, headers and
// body, the size limit, the time-out, cancelling, the redirect policy and the
// schemes it refuses. The Unix-socket path is in http_test.cpp.
#include "core/net/http.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback.hpp"

namespace {
using core::net::Failure;
using namespace std::chrono_literals;

// Answers each connection with what `answer` gives for the request (head and
// body as received); nullopt says nothing until the client hangs up.
class LoopServer {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& request)>;
  // The socket is already listening when the constructor returns, so a client may connect at once.
  // The thread starts last because it uses the socket and the pipe. ADD_FAILURE records a problem
  // but does not leave the constructor.
  explicit LoopServer(Answer answer) : answer_(std::move(answer)) {
    auto l = zorq_test::listen_loopback(8);
    fd_ = l.fd;
    port_ = l.port;
    if (fd_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "cannot listen on 127.0.0.1";
    thread_ = std::thread([this] { serve(); });
  }
  // The byte written to the pipe is never read, so every later poll sees it and the thread finds
  // its way out of any wait. The join comes before the closes, as the thread uses these
  // descriptors until it ends.
  ~LoopServer() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> requests() {
    // Returns a copy made under the lock, because the server thread may still be appending.
    std::lock_guard g(m_);
    return requests_;
  }
  // Waits until `n` requests have arrived.
  void wait_for(size_t n) {
    std::unique_lock lk(m_);
    // Gives up after 20 seconds without reporting it, so a caller cannot tell from the return that
    // the requests arrived.
    cv_.wait_for(lk, 20s, [&] { return requests_.size() >= n; });
  }

 private:
  // True only when fd has something to read or has been hung up and no stop was asked for. A stop
  // wins even if fd is ready; a time-out of 20 seconds also gives false.
  bool wait_readable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    return ::poll(p, 2, 20'000) > 0 && !p[1].revents;
  }
  // Handles one connection at a time, so a client left waiting on a silent answer holds up the
  // next until it hangs up. The loop ends on a stop, or when 20 seconds pass without a new
  // connection.
  void serve() {
    for (;;) {
      if (!wait_readable(fd_)) return;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string req;
      char buf[8192];
      // npos means the end of the head has not been seen yet; after that this is the full length
      // of the request, head and body.
      size_t want = std::string::npos;
      while (want == std::string::npos || req.size() < want) {
        if (!wait_readable(c)) break;
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
        // Runs once, when the blank line has arrived. For a 7-byte body, want becomes the length
        // of the head with its blank line plus 7. The 16 skips "Content-Length: ", and cl < end
        // ignores the same words inside a body.
        if (auto end = req.find("\r\n\r\n"); end != std::string::npos && want == std::string::npos) {
          want = end + 4;
          if (auto cl = req.find("Content-Length: "); cl != std::string::npos && cl < end)
            want += std::stoul(req.substr(cl + 16));
        }
      }
      auto reply = answer_(req);
      {
        // Recorded before the reply is sent, so a test that has its answer is sure to find the
        // request in requests().
        std::lock_guard g(m_);
        requests_.push_back(req);
        cv_.notify_all();
      }
      // An empty string is still an answer: nothing is sent and the connection closes at once.
      // Only nullopt keeps it open.
      if (reply) {
        (void)::send(c, reply->data(), reply->size(), MSG_NOSIGNAL);
      } else {
        // Discards whatever arrives until the client closes its end or the server is told to stop.
        while (wait_readable(c) && ::read(c, buf, sizeof buf) > 0) {
        }
      }
      ::close(c);
    }
  }

  Answer answer_;
  int fd_ = -1;
  int port_ = 0;
  // The destructor writes to [1]; wait_readable() polls [0].
  int stop_[2] = {-1, -1};
  // Guards requests_, which the server thread fills while the tests read it.
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Takes what lies between the first two spaces: in "GET /ok HTTP/1.1" they are at 3 and 7, which
// gives "/ok".
std::string request_path_of(const std::string& request) {
  auto a = request.find(' ');
  auto b = request.find(' ', a + 1);
  return request.substr(a + 1, b - a - 1);
}

// extra is pasted between the header lines, so each line in it must bring its own "\r\n".
std::string answer_with(const std::string& status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n" + body;
}

// /ok, /big (100 bytes), /chunked-big (100 bytes without a length), /to-ok,
// /loop (redirects to itself), /to-file, /silent, /hang-up, /two-lengths.
std::optional<std::string> site_answer(const std::string& request) {
  const std::string path = request_path_of(request);
  if (path == "/ok") return answer_with("201 Created", "hello", "X-Thing: a\r\n");
  if (path == "/big") return answer_with("200 OK", std::string(100, 'x'));
  // The chunk size is hexadecimal: 64 stands for the 100 bytes that follow.
  if (path == "/chunked-big")
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n64\r\n" + std::string(100, 'x') +
           "\r\n0\r\n\r\n";
  if (path == "/to-ok") return answer_with("302 Found", "", "Location: /ok\r\n");
  if (path == "/loop") return answer_with("302 Found", "", "Location: /loop\r\n");
  if (path == "/to-file") return answer_with("302 Found", "", "Location: file:///etc/passwd\r\n");
  if (path == "/silent") return std::nullopt;
  if (path == "/hang-up") return "";
  // The body fits the first length, so a client that simply believed the first header would see a
  // good reply.
  if (path == "/two-lengths") return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 9\r\n\r\n[]";
  return answer_with("404 Not Found", "");
}

core::net::Request plain_get(const std::string& url) {
  core::net::Request r;
  r.url = url;
  r.timeout = 20s;
  return r;
}

TEST(NetHttp, LibraryLoads) { EXPECT_TRUE(core::net::available()); }

TEST(NetHttp, StatusHeadersAndBody) {
  LoopServer server(site_answer);
  auto r = core::net::perform(plain_get(server.url("/ok")));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "hello");
  // The server sent "X-Thing", so the look-up ignores case.
  EXPECT_EQ(r.header("x-thing"), "a");
  EXPECT_EQ(r.header("X-Missing"), std::nullopt);
  // Counts the body alone, the five bytes of "hello", without the head.
  EXPECT_EQ(r.bytes_down, 5u);
  // Other statuses are answers too, not failures.
  auto missing = core::net::perform(plain_get(server.url("/nothing")));
  ASSERT_TRUE(missing.ok()) << missing.error;
  EXPECT_EQ(missing.status, 404);

  auto req = server.requests().at(0);
  EXPECT_TRUE(req.starts_with("GET /ok HTTP/1.1\r\n")) << req;
  EXPECT_NE(req.find("\r\nUser-Agent: zerlap-orvan/"), std::string::npos) << req;
  // A GET without a body must not announce a length, unlike the DELETE in the next test.
  EXPECT_EQ(req.find("Content-Length"), std::string::npos) << req;
}

TEST(NetHttp, BodyAndHeadersAreSentAsGiven) {
  LoopServer server(site_answer);
  // The bodies cover plain text, zero bytes that would cut a C string short, and none at all,
  // where DELETE still sends "Content-Length: 0". Checking the tail as one string also fixes the
  // header order and shows that nothing follows the body.
  struct Case {
    const char* method;
    std::optional<std::string> body;
    std::vector<std::string> headers;
    std::string want_head;  // the start of the request
    std::string want_tail;  // its end: the last header line, blank line and body
  } cases[] = {
      {"POST", R"({"a":1})", {"Content-Type: application/json"}, "POST /ok HTTP/1.1\r\n",
       "Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}"},
      {"PUT", std::string(3, '\0'), {}, "PUT /ok HTTP/1.1\r\n", "Content-Length: 3\r\n\r\n" + std::string(3, '\0')},
      {"DELETE", std::nullopt, {}, "DELETE /ok HTTP/1.1\r\n", "Content-Length: 0\r\n\r\n"},
  };
  size_t i = 0;
  for (const auto& c : cases) {
    auto request = plain_get(server.url("/ok"));
    request.method = c.method;
    request.body = c.body;
    request.headers = c.headers;
    auto r = core::net::perform(request);
    ASSERT_TRUE(r.ok()) << c.method << ": " << r.error;
    EXPECT_EQ(r.status, 201) << c.method;
    // Each case makes exactly one request, so the request index keeps step with the case.
    std::string got = server.requests().at(i++);
    EXPECT_TRUE(got.starts_with(c.want_head)) << got;
    EXPECT_TRUE(got.ends_with(c.want_tail)) << got;
    // No form type of libcurl's own, no waiting for "100 Continue".
    EXPECT_EQ(got.find("x-www-form-urlencoded"), std::string::npos) << got;
    EXPECT_EQ(got.find("Expect:"), std::string::npos) << got;
  }
}

TEST(NetHttp, SizeLimit) {
  LoopServer server(site_answer);
  // The first reply states its length in the head; the second does not, so the limit can only be
  // noticed while the body comes in.
  for (const char* path : {"/big", "/chunked-big"}) {
    auto request = plain_get(server.url(path));
    request.max_body = 10;
    auto r = core::net::perform(request);
    EXPECT_EQ(r.failure, Failure::TooLarge) << path << ": " << r.error;
    EXPECT_EQ(r.error, "reply too large");
    // Nothing of the part already received is handed out.
    EXPECT_EQ(r.body, "") << path;

    // The limit is inclusive: 100 bytes pass a limit of 100.
    request.max_body = 100;
    auto fits = core::net::perform(request);
    ASSERT_TRUE(fits.ok()) << path << ": " << fits.error;
    EXPECT_EQ(fits.body, std::string(100, 'x'));

    // Counted, not kept: no limit applies.
    request.max_body = 10;
    request.keep_body = false;
    auto counted = core::net::perform(request);
    ASSERT_TRUE(counted.ok()) << path << ": " << counted.error;
    EXPECT_EQ(counted.body, "");
    EXPECT_EQ(counted.bytes_down, 100u);
  }
}

TEST(NetHttp, BrokenReplies) {
  LoopServer server(site_answer);
  auto none = core::net::perform(plain_get(server.url("/hang-up")));
  EXPECT_EQ(none.failure, Failure::NoReply) << none.error;
  auto doubt = core::net::perform(plain_get(server.url("/two-lengths")));
  // The reply is a failure despite its 200 status, and its body is withheld.
  EXPECT_EQ(doubt.failure, Failure::Other);
  EXPECT_EQ(doubt.error, "conflicting Content-Length");
  EXPECT_EQ(doubt.body, "");
}

TEST(NetHttp, RedirectPolicy) {
  LoopServer server(site_answer);
  // Not followed unless asked: the redirect is the answer.
  auto kept = core::net::perform(plain_get(server.url("/to-ok")));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.header("Location"), "/ok");

  auto follow = plain_get(server.url("/to-ok"));
  follow.max_redirects = 3;
  auto followed = core::net::perform(follow);
  ASSERT_TRUE(followed.ok()) << followed.error;
  EXPECT_EQ(followed.status, 201);
  EXPECT_EQ(followed.body, "hello");
  // The final reply's headers only.
  EXPECT_EQ(followed.header("Location"), std::nullopt);
  EXPECT_EQ(followed.header("X-Thing"), "a");

  auto loop = plain_get(server.url("/loop"));
  // Two redirects allow three requests: the first and two followed. The third answer redirects
  // again, which exceeds the limit and fails.
  loop.max_redirects = 2;
  auto looped = core::net::perform(loop);
  EXPECT_EQ(looped.failure, Failure::Other);
  EXPECT_EQ(server.requests().size(), 6u);  // /to-ok twice, /ok, /loop three times

  // Followed redirects stay on http and https.
  auto to_file = plain_get(server.url("/to-file"));
  to_file.max_redirects = 3;
  // The redirect target is a local file, so the empty body shows that none of it was read.
  auto refused = core::net::perform(to_file);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.body, "");
}

TEST(NetHttp, OnlyHttpAndHttpsAreUsed) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "dict://127.0.0.1/",
                          "HTTP://127.0.0.1/", "", "127.0.0.1/ok"}) {
    auto r = core::net::perform(plain_get(url));
    EXPECT_EQ(r.failure, Failure::Refused) << url;
    EXPECT_EQ(r.body, "") << url;
  }
}

TEST(NetHttp, TimeOutCancelAndNothingListening) {
  LoopServer server(site_answer);
  auto silent = plain_get(server.url("/silent"));
  // Far shorter than the server's own 20-second wait, so it is the client that gives up.
  silent.timeout = 200ms;
  auto timed_out = core::net::perform(silent);
  EXPECT_EQ(timed_out.failure, Failure::Timeout) << timed_out.error;
  // No status line arrived, so the status stays 0.
  EXPECT_EQ(timed_out.status, 0);

  std::atomic<bool> cancel{false};
  auto cancelled_request = plain_get(server.url("/silent"));
  // Long enough that the cancel, not the time-out, ends the request.
  cancelled_request.timeout = 60s;
  cancelled_request.cancel = &cancel;
  std::thread canceller([&] {
    // The timed-out request was the first, so the second is the one to cancel. Waiting for it
    // makes sure the cancel lands while the client is waiting for a reply, not before it has
    // connected.
    server.wait_for(2);
    cancel = true;
  });
  auto cancelled = core::net::perform(cancelled_request);
  // Joined before the checks, as the thread uses server and cancel by reference.
  canceller.join();
  EXPECT_EQ(cancelled.failure, Failure::Cancelled) << cancelled.error;

  // A port where nothing listens any more.
  std::string gone;
  {
    // Starting and destroying a server yields a port that was free a moment ago and is now closed,
    // without relying on a fixed number.
    LoopServer closed(site_answer);
    gone = closed.url("/ok");
  }
  auto refused = core::net::perform(plain_get(gone));
  EXPECT_EQ(refused.failure, Failure::Connect) << refused.error;
  EXPECT_FALSE(refused.error.empty());
}

}  // namespace
