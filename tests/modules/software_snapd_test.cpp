// The snap queries: rows from snapd objects of any shape, and the handlers
// against a fixture snapd on the socket of a fixture machine.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/software/history.hpp"
#include "modules/software/snapd_queries.hpp"
#include "modules/updates/counts.hpp"
#include "modules/updates/history.hpp"
#include "modules/updates/sources.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;
using namespace std::chrono_literals;

// A snapd stand-in on the machine under `root` (at its /run/snapd.socket):
// answers each GET with the body set for its path (404 with snapd's error
// object otherwise), or, when silent, accepts and never answers. Records the
// request lines.
class SnapdStandIn {
 public:
  // When the constructor returns the socket is already listening, so a client may connect at once:
  // the kernel queues it until the thread accepts. The thread starts last because serve() uses
  // both the socket and the pipe. Setup errors are recorded as test failures, not thrown.
  SnapdStandIn(const fs::path& root, std::map<std::string, std::string> bodies, bool silent = false)
      : path_((root / "run/snapd.socket").string()), bodies_(std::move(bodies)), silent_(silent) {
    fs::create_directories(root / "run");
    lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A longer path would be cut short: another socket than the one asked for.
    if (path_.size() >= sizeof addr.sun_path) ADD_FAILURE() << "socket path too long: " << path_;
    // Copies at most one byte less than the field holds; the address was zeroed, so the last byte
    // stays NUL. That is why a path as long as the field already counts as too long above.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd_, 8) != 0)
      ADD_FAILURE() << "cannot listen on " << path_;
    if (::pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    thread_ = std::thread([this] { serve(); });
  }
  // The byte wakes the thread from whichever poll it is in. The descriptors are closed after the
  // join, since the thread could otherwise poll a number that has been closed or given to another
  // file.
  ~SnapdStandIn() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {lfd_, stop_[0], stop_[1]}) ::close(fd);
  }
  const std::string& path() const { return path_; }
  // Returns a copy made under the lock, because the thread may be adding a request at that moment.
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // False when told to stop.
  bool wait_for(int fd) const {
    // Waits without a time limit for fd or the stop pipe, and stop wins when both are ready.
    // Nothing reads the byte from the pipe, so once written it makes every later call return false
    // too, which ends the nested loops one after the other. A poll error also counts as stop.
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    return ::poll(p, 2, -1) > 0 && !(p[1].revents & POLLIN);
  }
  // Handles one connection at a time: the next client waits in the queue until this one is closed.
  void serve() {
    while (wait_for(lfd_)) {
      int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string req;
      char buf[4096];
      // The request may arrive in several pieces, so it reads on until the blank line that ends
      // the headers. A GET has no body to wait for. If the client closes early or stop is
      // signalled, what has arrived so far is still recorded.
      while (req.find("\r\n\r\n") == std::string::npos && wait_for(fd)) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // Without a line end, find gives npos and the line is the whole text received.
      std::string line = req.substr(0, req.find("\r\n"));
      {
        // Recorded before the reply is sent, so a caller that has its answer will find its request
        // in the list. The lock is released before any waiting or sending.
        std::lock_guard lock(mu_);
        requests_.push_back(line);
      }
      if (silent_) {
        wait_for(fd);  // until the client gives up or the test ends
      } else {
        // Cuts the target from between the method and the version: in "GET /v2/snaps HTTP/1.1" the
        // last space is at 13, so 13 - 4 = 9 characters from position 4 give "/v2/snaps". The
        // query string stays in, so the keys of the map must include it. A line of four characters
        // or fewer gives an empty target.
        std::string target = line.size() > 4 ? line.substr(4, line.rfind(' ') - 4) : "";
        auto it = bodies_.find(target);
        int status = it == bodies_.end() ? 404 : 200;
        std::string body = it == bodies_.end()
                               ? R"({"type":"error","status-code":404,"result":{"message":"not found"}})"
                               : it->second;
        // The length and "Connection: close" both tell the client where the body ends. The send
        // uses MSG_NOSIGNAL because writing to a client that has hung up would otherwise raise
        // SIGPIPE and end the whole test program.
        std::string reply = "HTTP/1.1 " + std::to_string(status) +
                            " X\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    }
  }

  std::string path_;
  // Keyed by the full request target. Filled before the thread starts and not changed afterwards,
  // so it is read without the lock.
  std::map<std::string, std::string> bodies_;
  bool silent_;
  int lfd_ = -1;
  // The thread polls the read end, [0]; the destructor writes to [1].
  int stop_[2] = {-1, -1};
  // Guards requests_, which the server thread fills and the test thread reads.
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// "tracking-channel" and "channel" differ on purpose of the row test: the expected "latest/stable"
// shows that the row takes the first.
const json kHello = json::parse(R"({
  "name": "hello", "title": "Hello", "version": "2.10", "revision": "42",
  "tracking-channel": "latest/stable",
  "publisher": {"id": "canonical", "username": "canonical", "display-name": "Canonical", "validation": "verified"},
  "confinement": "strict", "installed-size": 98304, "install-date": "2024-05-01T10:00:00.000000000+02:00",
  "type": "app", "summary": "GNU Hello", "devmode": false, "status": "active",
  "apps": [{"snap": "hello", "name": "hello"}], "channel": "stable"})");

// The machine under `root`, with `h`'s tools.
core::Host on(const fs::path& root, core::Host h = core::host()) {
  // h is a copy, so the caller's host keeps its root.
  h.root = root;
  return h;
}

// Wraps a result in the outer object of a successful snapd reply, where the readers look for
// "result".
std::string envelope(const json& result) {
  return json{{"type", "sync"}, {"status-code", 200}, {"status", "OK"}, {"result", result}}.dump();
}

}  // namespace

TEST(SoftwareSnapRow, MembersCopiedWhateverTheirType) {
  EXPECT_EQ(software::snap_row(kHello),
            (json{{"name", "hello"}, {"title", "Hello"}, {"version", "2.10"}, {"revision", "42"},
                  {"channel", "latest/stable"}, {"publisher", "Canonical"}, {"verified", "verified"},
                  {"confinement", "strict"}, {"size", 98304}, {"installed", "2024-05-01T10:00:00.000000000+02:00"},
                  {"type", "app"}, {"summary", "GNU Hello"}, {"devmode", false}, {"status", "active"},
                  {"apps", kHello["apps"]}, {"source", "snap"}}));

  // Members that are missing become null, while present ones of an unexpected type pass through
  // unchanged: the size stays "96 KB" and the revision stays the number 42.
  json odd = kHello;
  odd.erase("title");
  odd.erase("install-date");
  // The row takes both its publisher and its verified mark from inside this object, so a plain
  // string leaves both null.
  odd["publisher"] = "canonical";  // not an object
  odd["installed-size"] = "96 KB";
  odd["revision"] = 42;
  json row = software::snap_row(odd);
  EXPECT_EQ(row["title"], nullptr);
  EXPECT_EQ(row["installed"], nullptr);
  EXPECT_EQ(row["publisher"], nullptr);
  EXPECT_EQ(row["verified"], nullptr);
  EXPECT_EQ(row["size"], "96 KB");
  EXPECT_EQ(row["revision"], 42);
  EXPECT_EQ(row["name"], "hello");

  odd.erase("publisher");
  EXPECT_EQ(software::snap_row(odd)["verified"], nullptr);

  // Values that are not objects still give the full set of keys, with "source" the one that is not
  // null. The array holds a valid snap, which must not be picked out of it.
  for (const json& v : {json(nullptr), json(3), json("hello"), json::array({kHello}), json(true)}) {
    json r = software::snap_row(v);
    EXPECT_EQ(r.size(), 16u);
    for (const auto& [key, value] : r.items())
      EXPECT_EQ(value, key == "source" ? json("snap") : json(nullptr)) << key << " of " << v;
  }
}

TEST(SoftwareSnapPlugs, RowsAndTheOwnSnapTest) {
  json plug = {{"snap", "hello"}, {"plug", "home"}, {"interface", "home"},
               {"connections", json::array({{{"snap", "core"}, {"slot", "home"}}})}};
  EXPECT_EQ(software::plug_row(plug), (json{{"plug", "hello:home"}, {"interface", "home"}, {"connected", true},
                                            {"slot", plug["connections"]}}));
  plug["connections"] = json::array();
  EXPECT_EQ(software::plug_row(plug)["connected"], false);
  EXPECT_EQ(software::plug_row(plug)["slot"], json::array());
  // A snap that is not a string counts as empty text, so only the colon is left of the label.
  // Missing connections give a null slot, where an empty list above is kept as a list; both mean
  // not connected.
  EXPECT_EQ(software::plug_row({{"snap", 7}}),
            (json{{"plug", ":"}, {"interface", nullptr}, {"connected", false}, {"slot", nullptr}}));
  EXPECT_EQ(software::plug_row("x")["plug"], ":");

  EXPECT_TRUE(software::is_connection_of({{"snap", "hello"}}, "hello"));
  EXPECT_FALSE(software::is_connection_of({{"snap", "Hello"}}, "hello"));
  EXPECT_FALSE(software::is_connection_of({{"snap", "other"}}, "hello"));
  // An array that contains the name is not a match; the member must be the string itself, in the
  // same case.
  EXPECT_FALSE(software::is_connection_of({{"snap", json::array({"hello"})}}, "hello"));
  EXPECT_FALSE(software::is_connection_of(json::array(), "hello"));
}

TEST(SoftwareSnapQuery, RowsInSnapdsOrderAndEveryBodyShape) {
  zorq_test::TempDir dir;
  json other = kHello;
  other["name"] = "core22";
  {
    // The 5 between two snaps must not be dropped or end the list: it becomes a row of nulls, so
    // three entries give three rows in their places.
    SnapdStandIn snapd(dir.path, {{"/v2/snaps", envelope(json::array({kHello, 5, other}))}});
    json r = software::snaps(on(dir.path)).value;
    EXPECT_EQ(r["_availability"]["status"], "available");
    ASSERT_EQ(r["data"].size(), 3u);
    EXPECT_EQ(r["data"][0]["channel"], "latest/stable");
    EXPECT_EQ(r["data"][1]["name"], nullptr);
    EXPECT_EQ(r["data"][2]["name"], "core22");
    EXPECT_EQ(snapd.requests(), std::vector<std::string>{"GET /v2/snaps HTTP/1.1"});
  }
  // Whatever "result" holds, or a body without one, is an empty list.
  for (const std::string& body : {envelope(json::object()), envelope(nullptr), envelope("x"), envelope(3),
                                  std::string("[]"), std::string("7"), std::string("\"text\""),
                                  std::string("null")}) {
    zorq_test::TempDir d;
    SnapdStandIn snapd(d.path, {{"/v2/snaps", body}});
    json r = software::snaps(on(d.path)).value;
    EXPECT_EQ(r["_availability"]["status"], "available") << body;
    EXPECT_EQ(r["data"], json::array()) << body;
  }
  // snapd's own error reply is its body too.
  {
    zorq_test::TempDir d;
    // With no bodies set the path gets the 404 reply, whose "result" is an object with a message
    // and not a list of snaps.
    SnapdStandIn snapd(d.path, {});
    EXPECT_EQ(software::snaps(on(d.path)).value["data"], json::array());
  }
}

TEST(SoftwareSnapQuery, UnreachableSnapdDependsOnTheSnapProgram) {
  zorq_test::TempDir dir;
  {
    // This set of tools has no snap program. The root has no socket in either half of the test, so
    // the program's presence alone decides between the two answers.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    json r = software::snaps(on(dir.path, tools.host())).value;
    EXPECT_EQ(r["_availability"]["status"], "missing_dependency");
    EXPECT_EQ(r["_availability"]["reason"], "snap is not installed. Install with: sudo apt install snapd");
  }
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // Makes a snap program exist; its empty output does not matter, as the log check below expects
  // no call.
  tools.prints("snap", "");
  json r = software::snaps(on(dir.path, tools.host())).value;
  EXPECT_EQ(r["_availability"]["status"], "unsupported");
  EXPECT_EQ(r["_availability"]["reason"],
            "snapd not reachable: Cannot connect to /run/snapd.socket: No such file or directory");
  EXPECT_EQ(r["data"], nullptr);
  EXPECT_EQ(tools.calls(), "");  // only looked up, never run
  // A body that is not JSON.
  SnapdStandIn snapd(dir.path, {{"/v2/snaps", "<html>"}});
  // A connection that works but yields no JSON is reported as unsupported, unlike the JSON error
  // reply in the test before, which counts as an empty list.
  EXPECT_EQ(software::snaps(on(dir.path, tools.host())).value["_availability"]["status"], "unsupported");
}

// Every reader of snapd tells "snap is not installed" (with the install
// hint) from a snapd that is down, and none takes either for "nothing".
TEST(SoftwareSnapQuery, EveryReaderSaysWhySnapdGaveNothing) {
  const std::string not_installed = "snap is not installed. Install with: sudo apt install snapd";
  const std::string down = "snapd not reachable: Cannot connect to /run/snapd.socket: No such file or directory";
  for (const bool has_snap : {false, true}) {
    zorq_test::TempDir dir;
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    if (has_snap) tools.prints("snap", "");
    const core::Host host = on(dir.path, tools.host());
    const std::string& why = has_snap ? down : not_installed;

    const json history = software::history(host).value;
    // Partial and not unsupported: the missing snap part leaves the rest of the history usable,
    // and the reason names the part it belongs to.
    EXPECT_EQ(history["_availability"], (json{{"status", "partial"}, {"reason", "Snap history: " + why}})) << has_snap;
    EXPECT_EQ(history["data"]["snap"], nullptr) << has_snap;
    // The Update Centre's history shows no snap list: it only holds it as unknown.
    EXPECT_EQ(updates::history(host, 50).value["data"]["snap"], nullptr) << has_snap;

    const json refreshes = updates::snap_refreshes(host).value;
    EXPECT_EQ(refreshes["_availability"]["status"], has_snap ? "unsupported" : "missing_dependency");
    const std::string reason = refreshes["_availability"]["reason"];
    // This reader has its own wording for a snapd that is down, so the test searches the reason
    // for a phrase instead of comparing it with the shared text.
    EXPECT_NE(reason.find(has_snap ? "snapd unreachable" : not_installed), std::string::npos) << reason;

    const json counts = updates::compute_counts(host);
    EXPECT_NE(counts["reasons"].dump().find(why), std::string::npos) << counts;
    // Null and not 0, since zero would claim that there are no snap updates.
    EXPECT_EQ(counts["counts"]["snap"], nullptr);
  }
}

TEST(SoftwareSnapConnections, OwnPlugsOnlyBadNamesNeverSent) {
  zorq_test::TempDir dir;
  // Two of the three plugs belong to "hello", so two rows are expected; the plug of "other" and
  // the entry under "slots" must be left out.
  json result = {{"plugs", json::array({{{"snap", "hello"}, {"plug", "home"}, {"interface", "home"},
                                         {"connections", json::array({{{"snap", "snapd"}, {"slot", "home"}}})}},
                                        {{"snap", "other"}, {"plug", "x11"}, {"interface", "x11"}},
                                        {{"snap", "hello"}, {"plug", "network"}, {"interface", "network"},
                                         {"connections", json::array()}}})},
                 {"slots", json::array({{{"snap", "hello"}, {"slot", "s"}}})}};
  SnapdStandIn snapd(dir.path, {{"/v2/connections?snap=hello&select=all", envelope(result)},
                                {"/v2/connections?snap=empty&select=all", envelope({{"plugs", "none"}})}});
  // 41 letters is one more than the longest name accepted below. "a&select=x" would add a
  // parameter to the request and "../v2/snaps" holds path separators, so they must be refused
  // before a target is built.
  for (const std::string& bad : {std::string("Bad"), std::string(""), std::string(41, 'a'), std::string("-x"),
                                 std::string("a b"), std::string("a&select=x"), std::string("../v2/snaps")}) {
    json r = software::snap_connections(on(dir.path), bad).value;
    EXPECT_EQ(r["_availability"]["status"], "unsupported") << bad;
    EXPECT_EQ(r["_availability"]["reason"], "Invalid snap") << bad;
    EXPECT_EQ(r["data"], nullptr);
  }
  EXPECT_TRUE(snapd.requests().empty());

  json r = software::snap_connections(on(dir.path), "hello").value;
  EXPECT_EQ(r["_availability"]["status"], "available");
  ASSERT_EQ(r["data"].size(), 2u);
  EXPECT_EQ(r["data"][0]["plug"], "hello:home");
  EXPECT_EQ(r["data"][0]["connected"], true);
  EXPECT_EQ(r["data"][1]["plug"], "hello:network");
  EXPECT_EQ(r["data"][1]["slot"], json::array());
  // "plugs" is a string in this reply, which gives an empty list and not an error.
  EXPECT_EQ(software::snap_connections(on(dir.path), "empty").value["data"], json::array());
  // Forty letters pass the name check and reach the daemon; its 404 reply has no plugs, so the
  // list is empty.
  EXPECT_EQ(software::snap_connections(on(dir.path), std::string(40, 'a')).value["data"], json::array());
  EXPECT_EQ(snapd.requests().front(), "GET /v2/connections?snap=hello&select=all HTTP/1.1");

  // A folder without a socket. The reason is the bare connection error here, without the "snapd
  // not reachable" prefix that the list of snaps puts before it.
  zorq_test::TempDir empty;
  json gone = software::snap_connections(on(empty.path), "hello").value;
  EXPECT_EQ(gone["_availability"]["status"], "unsupported");
  EXPECT_EQ(gone["_availability"]["reason"], "Cannot connect to /run/snapd.socket: No such file or directory");
}

TEST(SoftwareSnapConnections, ASilentSnapdEndsInATimeout) {
  zorq_test::TempDir dir;
  SnapdStandIn snapd(dir.path, {}, true);
  json r = software::snap_connections_within(on(dir.path), "hello", 200ms).value;
  EXPECT_EQ(r["_availability"]["status"], "unsupported");
  EXPECT_NE(r["_availability"]["reason"].get<std::string>().find("did not answer in time"), std::string::npos) << r;
}
