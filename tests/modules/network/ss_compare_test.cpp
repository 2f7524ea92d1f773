// The socket table beside ss: a fixture process holding a known set of
// loopback sockets is read through the whole program, and its rows must equal
// what `ss -tunaepH` says of the same process once brought to the table's
// words. The per-process and listening-port reports are checked on the same
// process, and the machine's exposed listeners are counted against ss.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// The fixture process: started with pipes on its standard input and output,
// its first line read (its ports), ended by closing its input.
class SsFixture {
 public:
  // Each early way out leaves ports without an object and pid_ or input_ at -1, so a failed start
  // shows as ready() being false and the destructor skips whatever was never opened.
  SsFixture() {
    const auto path = fs::path(zorq_test::program()).parent_path() / "tests" / "zorq-socket-fixture";
    int in[2], out[2];
    // O_CLOEXEC keeps the four raw pipe ends out of the child, while the copies made by dup2 lose
    // the flag and stay open there as 0 and 1. Without it the child would inherit the write end of
    // its own input and would never see end of file.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string p = path.string();
    char* argv[] = {p.data(), nullptr};
    // posix_spawn returns its error instead of setting errno, and pid_ may hold anything after a
    // failure, so it is put back to -1, the mark for "no child".
    if (posix_spawn(&pid_, p.c_str(), &fa, nullptr, argv, ::environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // Only the parent's ends are still open at this point. Because its copy of out[1] is closed, a
    // child that dies early gives end of file below instead of a read that waits.
    input_ = in[1];
    std::string line;
    pollfd pfd{out[0], POLLIN, 0};
    // The 30 seconds run for each chunk, not for the whole line. A timeout (0) or an error (-1)
    // from poll ends the loop just as a missing child does.
    while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&pfd, 1, 30'000) == 1) {
      char buf[512];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // With exceptions off, an empty or cut-off line parses to a discarded value, which is no
    // object.
    ports = json::parse(line, nullptr, false);
  }
  // The input has to be closed before the wait: the child runs until its input ends, so waiting
  // first would hang.
  ~SsFixture() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // The exit status once it has ended without its line (77: no IPv6 here).
  int ended_with() {
    ::close(input_);
    // Both members are reset here so that the destructor neither closes the descriptor nor waits
    // for the child a second time.
    input_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal has no exit code and is reported as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool ready() const { return ports.is_object(); }
  // Call this only once ready() is true and with a name the fixture printed: operator[] on a const
  // json must not be given a missing key.
  int port(const char* name) const { return ports[name].get<int>(); }

  json ports;
  pid_t pid_ = -1;

 private:
  int input_ = -1;
};

// Runs the whole program for one query and returns its parsed reply. The folder is static, so the
// queries of one test process share a home of their own and leave the user's configuration and
// data alone. A bad exit status is recorded but does not stop the test; output that is not JSON
// comes back as a discarded value.
json ss_query(const std::string& name) {
  static zorq_test::TempDir home;
  auto r = zorq_test::run_program({"--query", name}, {"HOME=" + home.path.string(),
                                                      "ZORQ_CONFIG_DIR=" + (home.path / "cfg").string(),
                                                      "ZORQ_DATA_DIR=" + (home.path / "data").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out, nullptr, false);
}

// A run that fails gives an empty list, the same as a run without output. Lines are copied into
// strings because the result r ends with this function.
std::vector<std::string> ss_lines(const std::vector<std::string>& args) {
  auto r = core::exec::run("ss", args, std::chrono::seconds(30));
  std::vector<std::string> out;
  if (r)
    for (auto l : core::util::split_lines(r->out)) out.emplace_back(l);
  return out;
}

// "ADDR:PORT" of ss in the table's words: brackets, scope ids and "::ffff:"
// removed, "*" as the family's wildcard, port "*" as 0.
struct SsEnd {
  bool v6 = false;
  std::string addr;
  int port = 0;
};
SsEnd ss_end(std::string_view text, bool v6_wildcard) {
  SsEnd e;
  // An IPv6 address holds colons of its own, so the port is what follows the last one.
  auto colon = text.rfind(':');
  std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.starts_with('[')) {
    e.v6 = true;
    host = host.substr(1, host.size() - 2);
  }
  if (auto pct = host.find('%'); pct != std::string_view::npos) host = host.substr(0, pct);
  // The dot is required so that only the dotted form is shortened. v6 was already set from the
  // bracket and stays true, which is why a mapped address is still listed under tcp6.
  if (host.starts_with("::ffff:") && host.find('.') != std::string_view::npos) host.remove_prefix(7);
  if (host == "*") {
    e.v6 = v6_wildcard;
    host = v6_wildcard ? "::" : "0.0.0.0";
  }
  e.addr = std::string(host);
  // std::stoi throws on a service name, so the ss runs that feed this need the n option for
  // numeric ports.
  e.port = port == "*" ? 0 : std::stoi(std::string(port));
  return e;
}

// The two FIN-WAIT states need their own cases, since the general replacement would turn
// "FIN-WAIT-1" into "FIN_WAIT_1". States such as "CLOSE-WAIT" and "LISTEN" are left to that
// replacement.
std::string ss_state(std::string_view netid, std::string s) {
  if (s == "ESTAB") return "ESTABLISHED";
  if (s == "UNCONN") return netid == "tcp" ? "CLOSE" : "UNCONN";
  if (s == "FIN-WAIT-1") return "FIN_WAIT1";
  if (s == "FIN-WAIT-2") return "FIN_WAIT2";
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

// The first six fields of one socket as one text.
std::string ss_key(const std::string& proto, const std::string& la, int lp, const std::string& ra, int rp,
                   const std::string& state) {
  return proto + " " + la + " " + std::to_string(lp) + " " + ra + " " + std::to_string(rp) + " " + state;
}

// The rows of `pid` in `ss -tunaepH`, brought to the table's words, sorted.
std::vector<std::string> ss_rows_of(pid_t pid) {
  std::vector<std::string> out;
  // The comma closes the number, so pid 12 does not match a line that has "pid=123,".
  const std::string mark = "pid=" + std::to_string(pid) + ",";
  for (const auto& line : ss_lines({"-tunaepH"})) {
    if (line.find(mark) == std::string::npos) continue;
    auto w = core::util::split_words(line);
    // Fields 4 and 5 are read below, so a shorter line cannot be used.
    if (w.size() < 6) continue;
    auto local = ss_end(w[4], true);
    auto peer = ss_end(w[5], local.v6);
    std::string proto = std::string(w[0]) + (local.v6 ? "6" : "");
    out.push_back(ss_key(proto, local.addr, local.port, peer.addr, peer.port, ss_state(w[0], std::string(w[1]))));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps whole rows in the order of the table. A row whose pid is null equals no number and drops
// out.
json ss_rows_in(const json& rows, pid_t pid) {
  json out = json::array();
  for (const auto& r : rows)
    if (r["pid"] == pid) out.push_back(r);
  return out;
}

// Builds the same sorted texts as ss_rows_of, so the two lists can be compared directly. The
// conversions to string and int throw if a field has another type, null included.
std::vector<std::string> ss_keys(const json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(ss_key(r["proto"], r["local_addr"], r["local_port"], r["remote_addr"], r["remote_port"],
                         r["state"]));
  std::sort(out.begin(), out.end());
  return out;
}

// Listeners that other machines can reach, as ss lists them.
long ss_exposed_count() {
  long n = 0;
  for (const auto& line : ss_lines({"-ltnuH"})) {
    auto w = core::util::split_words(line);
    if (w.size() < 5) continue;
    std::string_view local = w[4];
    if (!(local.starts_with("127.") || local.starts_with("[::1]") || local.starts_with("[fe80") ||
          local.starts_with("[::ffff:127.")))
      ++n;
  }
  return n;
}

// This is a macro because GTEST_SKIP and FAIL return from the function they stand in, which has to
// be the test itself, and because f must live until the test ends. ended_with() is called only
// when the fixture is not ready, as it waits for the child to finish.
#define SS_FIXTURE_OR_SKIP(f)                                                          \
  if (!core::exec::command_exists("ss")) GTEST_SKIP() << "ss is not installed";        \
  SsFixture f;                                                                         \
  if (!f.ready()) {                                                                    \
    int code = f.ended_with();                                                         \
    if (code == 77) GTEST_SKIP() << "no IPv6 loopback or dual-stack sockets here";     \
    FAIL() << "the socket fixture did not start (exit " << code << ")";                \
  }

}  // namespace

TEST(NetworkSocketsBesideSs, FixtureRowsEqualSs) {
  SS_FIXTURE_OR_SKIP(f);
  const json net = ss_query("network.connections");
  const json sec = ss_query("security.connections");
  // The fixture is still alive and holds its sockets open, so the two queries and ss see the same
  // set although they run one after another.
  const std::vector<std::string> ss = ss_rows_of(f.pid_);
  const json mine = ss_rows_in(net["data"], f.pid_);
  EXPECT_EQ(ss_keys(mine), ss);
  const std::string lo = "127.0.0.1";
  // Nine sockets, the dual-stack pair written dotted under tcp6.
  std::vector<std::string> expected{
      ss_key("tcp", lo, f.port("client"), lo, f.port("dual"), "ESTABLISHED"),
      ss_key("tcp", lo, f.port("half"), lo, f.port("listen4"), "CLOSE_WAIT"),
      ss_key("tcp", lo, f.port("listen4"), "0.0.0.0", 0, "LISTEN"),
      ss_key("tcp6", "::1", f.port("listen6"), "::", 0, "LISTEN"),
      ss_key("tcp6", lo, f.port("dual"), "::", 0, "LISTEN"),
      ss_key("tcp6", lo, f.port("dual"), lo, f.port("client"), "ESTABLISHED"),
      ss_key("udp", lo, f.port("udp4"), "0.0.0.0", 0, "UNCONN"),
      ss_key("udp", lo, f.port("udp_client"), lo, f.port("udp4"), "ESTABLISHED"),
      ss_key("udp6", "::1", f.port("udp6"), "::", 0, "UNCONN"),
  };
  std::sort(expected.begin(), expected.end());
  // The comparison with ss alone would also hold if both lists were empty; this one pins the
  // actual rows.
  EXPECT_EQ(ss_keys(mine), expected);
  for (const auto& r : mine) {
    // Linux keeps 15 characters of a process name, so "zorq-socket-fixture" is cut to
    // "zorq-socket-fix".
    EXPECT_EQ(r["process"], "zorq-socket-fix");
    EXPECT_EQ(r["uid"], ::getuid());
  }
  // The closed side of the pair is nobody's any more.
  json fin;
  // This is the other end of the CLOSE_WAIT row, found by the same two ports swapped. It belongs
  // to no process, so it has to be searched for in the full table and not in mine.
  for (const auto& r : net["data"])
    if (r["local_port"] == f.port("listen4") && r["remote_port"] == f.port("half")) fin = r;
  ASSERT_TRUE(fin.is_object());
  // Its peer has acknowledged the close but still holds its own end open, which keeps this side in
  // FIN_WAIT2.
  EXPECT_EQ(fin["state"], "FIN_WAIT2");
  EXPECT_TRUE(fin["pid"].is_null());
  EXPECT_TRUE(fin["process"].is_null());
  EXPECT_TRUE(fin["uid"].is_number_unsigned());
  // Whole rows are compared, in order, so both queries must report the fixture's sockets
  // identically.
  EXPECT_EQ(ss_rows_in(sec["data"], f.pid_), mine);
}

TEST(NetworkSocketsBesideSs, FixtureProcessUsage) {
  SS_FIXTURE_OR_SKIP(f);
  const json reply = ss_query("network.process_usage");
  EXPECT_EQ(reply["_availability"]["status"], "partial");
  // The exact reason is checked only on machines without nethogs.
  if (!core::exec::command_exists("nethogs")) {
    EXPECT_EQ(reply["_availability"]["reason"],
              "Per-process bandwidth needs root packet accounting (e.g. nethogs). Showing active connections per "
              "process instead.");
  }
  json row;
  for (const auto& p : reply["data"]["processes"])
    if (p["pid"] == f.pid_) row = p;
  // These are the remote ends of the three ESTABLISHED rows: client to dual, dual to client, and
  // udp_client to udp4. The peer of the CLOSE_WAIT socket is not among them.
  std::vector<std::string> peers = {"127.0.0.1:" + std::to_string(f.port("dual")),
                                    "127.0.0.1:" + std::to_string(f.port("client")),
                                    "127.0.0.1:" + std::to_string(f.port("udp4"))};
  std::sort(peers.begin(), peers.end());
  // Of the nine sockets, three are established and five count as listening: three TCP listeners
  // and two unconnected UDP sockets. The CLOSE_WAIT one is in neither number.
  EXPECT_EQ(row, json({{"pid", f.pid_},
                       {"name", "zorq-socket-fix"},
                       {"established", 3},
                       {"listening", 5},
                       {"peers", peers}}));
}

TEST(NetworkSocketsBesideSs, ListeningPortsAndTheExposedCount) {
  SS_FIXTURE_OR_SKIP(f);
  // Other programs of the machine may open or close listeners meanwhile:
  // count with ss before and after the query and compare when they agree.
  json reply;
  // The two start values differ so that the loop runs at least once.
  long before = -1, after = -2;
  for (int attempt = 0; attempt < 10 && before != after; ++attempt) {
    before = ss_exposed_count();
    reply = ss_query("security.ports");
    after = ss_exposed_count();
  }
  ASSERT_EQ(before, after) << "the machine's listeners kept changing";
  const json& rows = reply["data"];
  long exposed = 0, unowned = 0;
  for (const auto& r : rows) {
    // A comparison adds 1 when true. Only a real true counts, not null or a missing value.
    exposed += r["exposed"] == true;
    unowned += r["pid"].is_null();
  }
  EXPECT_EQ(exposed, before);
  // Exposed first, then ascending port.
  for (size_t i = 1; i < rows.size(); ++i) {
    const json &a = rows[i - 1], &b = rows[i];
    // Within one group equal ports are allowed; where the groups differ, the exposed row has to be
    // the earlier one.
    EXPECT_TRUE(a["exposed"] == b["exposed"] ? a["local_port"] <= b["local_port"] : a["exposed"] == true)
        << a.dump() << "\n" << b.dump();
  }
  // Sockets without a known pid make the reply partial, and the reason counts them with its own
  // wording for exactly one.
  if (unowned > 0) {
    EXPECT_EQ(reply["_availability"]["status"], "partial");
    EXPECT_EQ(reply["_availability"]["reason"],
              (unowned == 1 ? std::string("1 socket belongs") : std::to_string(unowned) + " sockets belong") +
                  " to processes of other users/root; their process names need admin rights");
  } else {
    EXPECT_EQ(reply["_availability"]["status"], "available");
  }
  const json mine = ss_rows_in(rows, f.pid_);
  // The same five that the usage report counts as listening, all bound to loopback and so not
  // exposed.
  ASSERT_EQ(mine.size(), 5u) << mine.dump();
  for (const auto& r : mine) EXPECT_EQ(r["exposed"], false) << r.dump();
}
