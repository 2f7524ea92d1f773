#include "core/util/http.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/host.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::ErrorCode;
using core::json;
using namespace std::chrono_literals;

namespace {

// A one-connection HTTP server on a Unix socket: records the request, sends
// the reply in the given pieces (each its own write) and closes. With no
// pieces it answers nothing and waits for the client to hang up.
class FakeDaemon {
 public:
  FakeDaemon(const fs::path& dir, std::vector<std::string> pieces, const std::string& name = "d.sock")
      : path_((dir / name).string()), pieces_(std::move(pieces)) {
    lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A longer path would be cut short: another socket than the one asked for.
    if (path_.size() >= sizeof addr.sun_path) ADD_FAILURE() << "socket path too long: " << path_;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd_, 4) != 0)
      ADD_FAILURE() << "cannot listen on " << path_;
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDaemon() {
    thread_.join();
    ::close(lfd_);
  }
  const std::string& path() const { return path_; }
  // The request as received; valid once the client call has returned.
  std::string request() {
    thread_.join();
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  void serve() {
    pollfd p{lfd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    // Read the head, then as much body as Content-Length announces.
    size_t want = std::string::npos;
    for (;;) {
      size_t end = request_.find("\r\n\r\n");
      if (end != std::string::npos && want == std::string::npos) {
        want = end + 4;
        auto cl = request_.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) want += std::stoul(request_.substr(cl + 16));
      }
      if (want != std::string::npos && request_.size() >= want) break;
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 5000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
    }
    for (const auto& piece : pieces_) {
      if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
      std::this_thread::sleep_for(2ms);
    }
    if (pieces_.empty()) {
      // Say nothing until the client gives up.
      pollfd q{fd, POLLIN, 0};
      while (::poll(&q, 1, 5000) > 0 && ::read(fd, buf, sizeof buf) > 0) {
      }
    }
    ::close(fd);
  }

  std::string path_;
  std::vector<std::string> pieces_;
  int lfd_ = -1;
  std::thread thread_;
  std::string request_;
};

std::string reply(const std::string& status, const std::string& body,
                  const std::string& extra = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

struct HttpCase {
  const char* name;
  std::vector<std::string> pieces;
  bool ok;
  json want;             // when ok
  ErrorCode code = ErrorCode::Internal;  // when not ok
};

TEST(UnixGetJson, Replies) {
  const std::string envelope =
      R"({"type":"error","status-code":404,"status":"Not Found","result":{"message":"snap not installed"}})";
  const std::vector<HttpCase> cases = {
      {"200 with length", {reply("200 OK", R"([{"Id":"abc"}])")}, true, json::parse(R"([{"Id":"abc"}])")},
      {"200 split across writes",
       {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 11\r\n\r\n{\"a\":", "[1,2]}"},
       true,
       json::parse(R"({"a":[1,2]})")},
      {"404 is an error", {reply("404 Not Found", R"({"message":"No such container: x"})")}, false, {},
       ErrorCode::CommandFailed},
      {"404 empty body is an error", {reply("404 Not Found", "")}, false, {}, ErrorCode::CommandFailed},
      {"snapd envelope returned", {reply("404 Not Found", envelope)}, true, json::parse(envelope)},
      {"chunked",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
        "4\r\n{\"a\"\r\n", "6;ext=1\r\n:[1,2]\r\n1\r\n}\r\n", "0\r\n\r\n"},
       true,
       json::parse(R"({"a":[1,2]})")},
      {"chunked with trailer", {"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n2\r\n[]\r\n0\r\nX-T: 1\r\n\r\n"},
       true, json::array()},
      {"read to close", {"HTTP/1.0 200 OK\r\n\r\n", "{\"v\":", "true}"}, true, json{{"v", true}}},
      {"204 no body is null", {"HTTP/1.1 204 No Content\r\n\r\n"}, true, json()},
      {"200 empty body is null", {reply("200 OK", "")}, true, json()},
      {"interim 100 skipped", {"HTTP/1.1 100 Continue\r\n\r\n" + reply("200 OK", "1")}, true, json(1)},
      {"garbage body", {reply("200 OK", "<html>oops</html>")}, false, {}, ErrorCode::Internal},
      {"garbage status line", {"SSH-2.0-OpenSSH\r\n\r\n"}, false, {}, ErrorCode::Internal},
      {"bad chunk size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"},
       false, {}, ErrorCode::Internal},
      {"cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"a\":"}, false, {}, ErrorCode::Internal},
      {"closed without reply", {""}, false, {}, ErrorCode::Internal},
  };
  for (const auto& c : cases) {
    zorq_test::TempDir dir;
    FakeDaemon d(dir.path, c.pieces);
    auto r = core::util::unix_get_json(d.path(), "/containers/json?all=true");
    ASSERT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error().text());
    if (c.ok)
      EXPECT_EQ(r.value(), c.want) << c.name;
    else
      EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().text();
    std::string req = d.request();
    EXPECT_EQ(req.rfind("GET /containers/json?all=true HTTP/1.1\r\n", 0), 0u) << c.name;
    EXPECT_NE(req.find("\r\nHost: localhost\r\n"), std::string::npos) << c.name;
    EXPECT_NE(req.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
  }
}

TEST(UnixGetJson, ErrorDetailIsRedacted) {
  zorq_test::TempDir dir;
  FakeDaemon d(dir.path, {reply("500 Internal Server Error",
                                R"({"message":"pull failed for https://u:hunter2@reg/x"})")});
  auto r = core::util::unix_get_json(d.path(), "/images/json");
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().detail.has_value());
  EXPECT_EQ(r.error().detail->find("hunter2"), std::string::npos);
  EXPECT_NE(r.error().message.find("500"), std::string::npos);
}

TEST(UnixRequest, PostWithBodyAndDeleteWithout) {
  {
    zorq_test::TempDir dir;
    FakeDaemon d(dir.path, {reply("201 Created", R"({"Id":"1"})")});
    auto r = core::util::unix_request(d.path(), "POST", "/containers/x/start", json{{"a", 1}});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, R"({"Id":"1"})");
    std::string req = d.request();
    EXPECT_EQ(req.rfind("POST /containers/x/start HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(req.find("Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}"),
              std::string::npos)
        << req;
  }
  {
    zorq_test::TempDir dir;
    FakeDaemon d(dir.path, {"HTTP/1.1 204 No Content\r\n\r\n"});
    auto r = core::util::unix_request(d.path(), "DELETE", "/volumes/v1");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(r->body, "");
    EXPECT_NE(d.request().find("Content-Length: 0\r\n\r\n"), std::string::npos);
  }
  {
    // The status is not judged here.
    zorq_test::TempDir dir;
    FakeDaemon d(dir.path, {reply("409 Conflict", "not json")});
    auto r = core::util::unix_request(d.path(), "POST", "/containers/x/stop");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(r->body, "not json");
  }
}

TEST(UnixRequest, NoSocketIsNotAvailable) {
  zorq_test::TempDir dir;
  auto r = core::util::unix_get_json((dir.path / "missing.sock").string(), "/v2/snaps");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::NotAvailable);
  EXPECT_NE(r.error().message.find("missing.sock"), std::string::npos);
  // A plain file where a socket should be.
  zorq_test::write_file(dir.path / "file.sock", "");
  auto f = core::util::unix_get_json((dir.path / "file.sock").string(), "/v2/snaps");
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().code, ErrorCode::NotAvailable);
}

// Asking for a daemon that is not there loads no HTTP client (and none of
// the TLS libraries behind it). Looked at in a process of its own, started
// afresh, where no earlier test has loaded the client.
TEST(UnixRequest, NoSocketLoadsNoClient) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        zorq_test::TempDir dir;
        auto r = core::util::unix_get_json((dir.path / "missing.sock").string(), "/v2/find?select=refresh");
        const bool loaded = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
        std::exit(!r.ok() && r.error().code == ErrorCode::NotAvailable && !loaded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// A host's socket is reached under its root and named as the machine names
// it, in success and failure alike.
TEST(UnixGetJson, HostSocketUnderItsRoot) {
  zorq_test::TempDir root;
  fs::create_directories(root.path / "run");
  core::Host host;
  host.root = root.path;
  auto absent = core::util::unix_get_json(host, "/run/d.sock", "/v2/snaps");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().code, ErrorCode::NotAvailable);
  EXPECT_EQ(absent.error().message, "Cannot connect to /run/d.sock: No such file or directory");

  FakeDaemon d(root.path / "run", {reply("200 OK", R"({"result":[]})")});
  auto r = core::util::unix_get_json(host, "/run/d.sock", "/v2/snaps");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r.value(), json::parse(R"({"result":[]})"));
  EXPECT_EQ(d.request().rfind("GET /v2/snaps HTTP/1.1\r\n", 0), 0u);
}

// A path longer than a socket address holds fails, naming the cause, and
// never reaches the socket its first bytes name (where a client that cut the
// path short would connect). The socket at the long path is there, so only
// its length stands in the way.
TEST(UnixRequest, PathTooLongForAnAddressFails) {
  zorq_test::TempDir dir;
  constexpr size_t kFits = sizeof(sockaddr_un{}.sun_path) - 1;
  const std::string deep = std::string(200, 'x');
  const fs::path long_path = dir.path / deep / "d.sock";
  ASSERT_GT(long_path.string().size(), kFits);
  fs::create_directories(long_path.parent_path());
  zorq_test::write_file(long_path, "");
  // Listening sockets at the path cut to what an address holds, with or
  // without room for the terminating NUL.
  std::vector<int> decoys;
  for (size_t cut : {kFits, kFits + 1}) {
    const std::string prefix = long_path.string().substr(0, cut);
    ASSERT_EQ(prefix.rfind((dir.path / "x").string(), 0), 0u);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, prefix.data(), prefix.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(fd, 4), 0);
    decoys.push_back(fd);
  }
  auto r = core::util::unix_get_json(long_path.string(), "/v2/snaps", 500ms);
  core::Host host;
  host.root = dir.path / deep;
  auto via_host = core::util::unix_get_json(host, "/d.sock", "/v2/snaps", 500ms);
  for (int fd : decoys) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a connection reached the socket of the shortened path";
    ::close(fd);
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::NotAvailable);
  EXPECT_NE(r.error().message.find("more than the 107 a Unix socket address holds"), std::string::npos)
      << r.error().text();
  ASSERT_FALSE(via_host.ok());
  EXPECT_EQ(via_host.error().message.rfind("Cannot connect to /d.sock: its path is ", 0), 0u)
      << via_host.error().text();
  EXPECT_EQ(via_host.error().detail, long_path.string());
}

TEST(UnixRequest, SilentDaemonTimesOut) {
  zorq_test::TempDir dir;
  FakeDaemon d(dir.path, {});
  auto t0 = std::chrono::steady_clock::now();
  auto r = core::util::unix_request(d.path(), "GET", "/info", 200ms);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Timeout);
  EXPECT_LT(took, 3s);
}

TEST(UnixRequest, RefusesUnsendableRequests) {
  zorq_test::TempDir dir;
  const std::string sock = (dir.path / "none.sock").string();
  for (const std::string& path : std::vector<std::string>{
           "", "containers/json", "/v2/find?q=a b", "/x\r\nX-Evil: 1", "/x\n",
           std::string("/x\0y", 4)}) {
    auto r = core::util::unix_request(sock, "GET", path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::InvalidInput) << path;
  }
  // Arguments given in the wrong order are caught, not sent.
  auto swapped = core::util::unix_request("GET", sock, "/info");
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error().code, ErrorCode::InvalidInput);
}

}  // namespace
