// The socket table over fixture /proc trees: address decoding, the table
// reader's tolerance of hostile lines, owners from fd links, the per-process
// grouping, and one check against a socket of this very process in the real
// /proc.
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/network/sockets.hpp"
#include "support/fixtures.hpp"
#include "support/loopback.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// A /proc with the fixture tables and a few processes whose fd folders hold
// socket links.
struct SockProc {
  zorq_test::TempDir dir;
  fs::path root = dir.path / "proc";

  SockProc() {
    fs::create_directories(root);
    fs::copy(zorq_test::fixture("network/proc/net"), root / "net", fs::copy_options::recursive);
    add(100, "server", {"socket:[1001]", "socket:[1002]", "/dev/null", "socket:[abc]", "pipe:[1001]",
                        "socket:[2001]", "socket:[2003]"});
    add(200, std::nullopt, {"socket:[3001]"});            // comm unreadable
    add(300, std::string("caf\xE9\n"), {"socket:[2002]", "socket:[3002]"});
    add(400, std::string("worker\n"), {"socket:[2002]"});  // shares the inode after a fork
    fs::create_directories(root / "500");                 // no fd folder: skipped
    fs::create_directories(root / "self" / "fd");
    fs::create_symlink("socket:[1003]", root / "self" / "fd" / "0");  // not a pid
  }
  void add(int pid, std::optional<std::string> comm, std::initializer_list<const char*> links) {
    auto p = root / std::to_string(pid);
    fs::create_directories(p / "fd");
    if (comm) zorq_test::write_file(p / "comm", *comm);
    int fd = 0;
    for (const char* l : links) fs::create_symlink(l, p / "fd" / std::to_string(fd++));
  }
};

std::string sock_key(const json& r) {
  return r["proto"].get<std::string>() + " " + r["local_addr"].get<std::string>() + ":" +
         std::to_string(r["local_port"].get<int>());
}

}  // namespace

TEST(NetworkSockets, HexColumnsDecode) {
  struct Case {
    const char* field;
    bool v6;
    const char* addr;
    int port;
  } cases[] = {
      {"0100007F:0035", false, "127.0.0.1", 53},
      {"00000000:0000", false, "0.0.0.0", 0},
      {"0101A8C0:ffff", false, "192.168.1.1", 65535},
      {"0100007F:10000", false, "127.0.0.1", 0},  // port above FFFF
      {"0100007G:0035", false, "0.0.0.0", 53},    // bad hex
      {"100000000:0035", false, "0.0.0.0", 53},   // more than 32 bits
      {"-100007F:+035", false, "0.0.0.0", 0},     // signs are not digits
      {"0100007F", false, "0.0.0.0", 0},          // no colon
      {"", false, "0.0.0.0", 0},
      {"0100007F:", false, "127.0.0.1", 0},
      {"00000000000000000000000001000000:0277", true, "::1", 631},
      {"00000000000000000000000000000000:0016", true, "::", 22},
      {"0000000000000000FFFF00000100007F:1F90", true, "127.0.0.1", 8080},
      {"B80D0120000000000000000001000000:01BB", true, "2001:db8::1", 443},
      {"000080FE00000000FF005452A1DBF0FE:0000", true, "fe80::5254:ff:fef0:dba1", 0},
      // the longest zero run; of two equal runs the left one; never a lone group
      {"B80D0120000000000100000001000000:0001", true, "2001:db8::1:0:1", 1},
      {"00000100010000000000000001000100:0001", true, "1::1:0:0:1:1", 1},
      {"00000100010001000100010001000100:0001", true, "1:0:1:1:1:1:1:1", 1},
      {"B80D0120010000000000000001000000:0001", true, "2001:db8:0:1::1", 1},
      {"B80D0120000001000000000001000000:0001", true, "2001:db8:1::1", 1},
      // IPv4-compatible (not mapped) stays hexadecimal
      {"00000000000000000000000004030201:0001", true, "::102:304", 1},
      // a short address part: missing groups count as 0
      {"B80D0120:0050", true, "2001:db8::", 80},
      {"B80D012000:0050", true, "2001:db8::", 80},
      {"B80D0120XXXXXXXX0000000001000000:0050", true, "2001:db8::1", 80},
      {"", true, "::", 0},
  };
  for (const auto& c : cases) {
    auto got = network::parse_hex_addr(c.field, c.v6);
    EXPECT_EQ(got.addr, c.addr) << c.field;
    EXPECT_EQ(got.port, c.port) << c.field;
  }
}

TEST(NetworkSockets, TableRowsFromFixtureProc) {
  SockProc proc;
  auto reply = network::connections(core::Host{.root = proc.dir.path}).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& rows = reply["data"];
  std::vector<std::string> keys;
  for (const auto& r : rows) {
    EXPECT_EQ(r.size(), 9u) << r.dump();
    keys.push_back(sock_key(r));
  }
  // Table order, then line order; the 9-field line and the header are not rows;
  // the missing udp6 adds nothing.
  EXPECT_EQ(keys, (std::vector<std::string>{"tcp 127.0.0.1:53", "tcp 127.0.0.1:8080", "tcp 127.0.0.1:8081",
                                            "tcp 127.0.0.1:8082", "tcp 0.0.0.0:0", "tcp6 ::1:631",
                                            "tcp6 127.0.0.1:8080", "tcp6 2001:db8::1:443", "udp 0.0.0.0:5353",
                                            "udp 127.0.0.1:40960"}));
  EXPECT_EQ(rows[0], json::parse(R"({"proto":"tcp","local_addr":"127.0.0.1","local_port":53,
      "remote_addr":"0.0.0.0","remote_port":0,"state":"LISTEN","uid":101,"pid":100,"process":"server"})"));
  EXPECT_EQ(rows[1]["state"], "ESTABLISHED");
  // TIME_WAIT has inode 0: no owner, uid still known
  EXPECT_EQ(rows[2]["state"], "TIME_WAIT");
  EXPECT_TRUE(rows[2]["pid"].is_null());
  EXPECT_TRUE(rows[2]["process"].is_null());
  EXPECT_EQ(rows[2]["uid"], 1000);
  // state 0C, uid "abc"; the socket:[1003] link of "self" is not an owner
  EXPECT_EQ(rows[3]["state"], "?");
  EXPECT_TRUE(rows[3]["uid"].is_null());
  EXPECT_TRUE(rows[3]["pid"].is_null());
  // bad hex, port past FFFF, remote without a colon, state 00, inode overflow
  EXPECT_EQ(rows[4]["state"], "");
  EXPECT_EQ(rows[4]["remote_addr"], "0.0.0.0");
  EXPECT_TRUE(rows[4]["pid"].is_null());
  // a dual-stack socket keeps its table's name and is written dotted
  EXPECT_EQ(rows[6]["remote_addr"], "127.0.0.1");
  EXPECT_EQ(rows[6]["remote_port"], 0xC352);
  // the shared inode names one of its two holders, with that holder's name
  ASSERT_TRUE(rows[6]["pid"] == 300 || rows[6]["pid"] == 400) << rows[6].dump();
  EXPECT_EQ(rows[6]["process"], rows[6]["pid"] == 300 ? "caf\xEF\xBF\xBD" : "worker");
  // UDP state comes from the remote port, not the state column
  EXPECT_EQ(rows[8]["state"], "UNCONN");
  EXPECT_EQ(rows[8]["pid"], 200);
  EXPECT_EQ(rows[8]["process"], "");
  EXPECT_EQ(rows[9]["state"], "ESTABLISHED");
  EXPECT_EQ(rows[9]["process"], "caf\xEF\xBF\xBD");
}

TEST(NetworkSockets, UnreadableProcGivesAnEmptyAvailableTable) {
  zorq_test::TempDir empty;
  for (const auto& root : {empty.path, empty.path / "absent"}) {
    auto reply = network::connections(core::Host{.root = root}).value;
    EXPECT_EQ(reply["_availability"]["status"], "available");
    EXPECT_EQ(reply["data"], json::array());
  }
  json rows = json::array();
  network::append_socket_rows("  sl  local_address rem_address   st\n", "tcp", {}, rows);
  network::append_socket_rows("", "udp", {}, rows);
  EXPECT_TRUE(rows.empty());
}

// A socket the kernel listed twice (the table changed between two reads of
// it) is one row; sockets without an inode are never merged.
TEST(NetworkSockets, ASocketListedTwiceIsOneRow) {
  const std::string head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const std::string est = "   0: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 5001 1\n";
  const std::string wait = "   1: 0100007F:1F91 0100007F:C351 06 00000000:00000000 03:00000000 00000000     0        0 0 3\n";
  json rows = json::array();
  network::append_socket_rows(head + est + wait + est + wait, "tcp", {}, rows);
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  EXPECT_EQ(rows[0]["state"], "ESTABLISHED");
  EXPECT_EQ(rows[1]["state"], "TIME_WAIT");
  EXPECT_EQ(rows[2]["state"], "TIME_WAIT");
  // The same inode in another table is another protocol's socket.
  network::append_socket_rows(head + est, "tcp6", {}, rows);
  EXPECT_EQ(rows.size(), 4u);
}

TEST(NetworkSockets, GroupedByProcess) {
  auto row = [](json pid, const char* state, const char* raddr, int rport, json name = "p") {
    return json{{"proto", "tcp"},       {"local_addr", "127.0.0.1"}, {"local_port", 1},   {"remote_addr", raddr},
                {"remote_port", rport}, {"state", state},            {"uid", 0},          {"pid", pid},
                {"process", name}};
  };
  json rows = json::array();
  for (int i = 0; i < 3; ++i) rows.push_back(row(10, "ESTABLISHED", "10.0.0.5", 443, "first"));
  rows.push_back(row(10, "LISTEN", "0.0.0.0", 0, "renamed"));
  rows.push_back(row(10, "UNCONN", "0.0.0.0", 0));
  rows.push_back(row(10, "ESTABLISHED", "0.0.0.0", 80));  // counted, no peer
  for (int i = 1; i <= 12; ++i) rows.push_back(row(7, "ESTABLISHED", i == 12 ? "9.9.9.9" : "10.0.0.1", i));
  rows.push_back(row(5, "CLOSE_WAIT", "1.2.3.4", 9, nullptr));
  rows.push_back(row(3, "SYN_SENT", "1.2.3.4", 9));
  rows.push_back(row(nullptr, "ESTABLISHED", "8.8.8.8", 53));  // no owner: left out
  rows.push_back(row(4, "ESTABLISHED", "2001:db8::1", 443));
  auto got = network::group_by_process(rows);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0]["pid"], 7);
  EXPECT_EQ(got[0]["established"], 12);
  EXPECT_EQ(got[0]["peers"].size(), 10u);
  EXPECT_EQ(got[0]["peers"][0], "10.0.0.1:1");
  EXPECT_EQ(got[0]["peers"][1], "10.0.0.1:10");  // byte order, not numeric
  EXPECT_EQ(got[1], json::parse(R"({"pid":10,"name":"first","established":4,"listening":2,
      "peers":["10.0.0.5:443"]})"));
  EXPECT_EQ(got[2]["peers"], json::array({"2001:db8::1:443"}));
  // equal counts in ascending pid; a name that is not text is ""
  EXPECT_EQ(got[3], json::parse(R"({"pid":3,"name":"p","established":0,"listening":0,"peers":[]})"));
  EXPECT_EQ(got[4], json::parse(R"({"pid":5,"name":"","established":0,"listening":0,"peers":[]})"));
  EXPECT_EQ(network::group_by_process(json::array()), json::array());
  EXPECT_EQ(network::group_by_process(json("x")), json::array());
}

TEST(NetworkSockets, PerProcessIsAlwaysPartial) {
  SockProc proc;
  auto reply = network::per_process(core::Host{.root = proc.dir.path}).value;
  EXPECT_EQ(reply["_availability"]["status"], "partial");
  EXPECT_FALSE(reply["_availability"]["reason"].get<std::string>().empty());
  const json& ps = reply["data"]["processes"];
  ASSERT_FALSE(ps.empty());
  json server;
  for (const auto& p : ps)
    if (p["pid"] == 100) server = p;
  EXPECT_EQ(server, json::parse(R"({"pid":100,"name":"server","established":1,"listening":3,
      "peers":["127.0.0.1:50000"]})"));
  zorq_test::TempDir empty;
  auto none = network::per_process(core::Host{.root = empty.path}).value;
  EXPECT_EQ(none["_availability"]["status"], "partial");
  EXPECT_EQ(none["data"], json::parse(R"({"processes":[]})"));
}

// Random and mutated lines: the reader never throws, every row has the nine
// fields and its ports fit 16 bits.
TEST(NetworkSockets, RandomisedTablesNeverBreakTheReader) {
  std::mt19937 rng(36);
  const std::string alphabet = "0123456789abcdefABCDEFxyz:- \t\n\r\xff\xc3";
  const std::string seed = zorq_test::read_file(zorq_test::fixture("network/proc/net/tcp6"));
  network::SocketOwners owners{{2001, {1, "a"}}};
  for (int round = 0; round < 2000; ++round) {
    std::string text = seed;
    if (round % 2) {
      for (int k = 0; k < 8; ++k) text[rng() % text.size()] = alphabet[rng() % alphabet.size()];
    } else {
      text.assign(rng() % 400, ' ');
      for (auto& ch : text) ch = alphabet[rng() % alphabet.size()];
    }
    json rows = json::array();
    for (const char* proto : {"tcp", "tcp6", "udp", "udp6"}) {
      ASSERT_NO_THROW(network::append_socket_rows(text, proto, owners, rows));
      auto a = network::parse_hex_addr(text, proto[3] == '6');
      (void)a;
    }
    for (const auto& r : rows) {
      ASSERT_EQ(r.size(), 9u);
      ASSERT_LE(r["local_port"].get<uint64_t>(), 65535u);
      ASSERT_LE(r["remote_port"].get<uint64_t>(), 65535u);
      ASSERT_NO_THROW((void)r.dump());
    }
  }
}

// The real /proc: a listener this test opens shows up with this process as
// its owner, on both families where the machine has them.
TEST(NetworkSockets, RealProcFindsOurOwnListener) {
  const auto [fd, listening] = zorq_test::listen_loopback();
  ASSERT_GE(fd, 0);
  const int port = listening;
  auto reply = network::connections(core::host()).value;
  ::close(fd);
  bool found = false;
  for (const auto& r : reply["data"])
    if (r["proto"] == "tcp" && r["local_addr"] == "127.0.0.1" && r["local_port"] == port) {
      found = true;
      EXPECT_EQ(r["state"], "LISTEN");
      EXPECT_EQ(r["pid"], ::getpid());
      EXPECT_EQ(r["uid"], ::getuid());
    }
  EXPECT_TRUE(found);
}

// The whole program on the real machine: both names give the socket table,
// and this process's loopback listener reaches the per-process and
// listening-port reports.
TEST(NetworkSockets, ProgramQueriesSeeOurListener) {
  const auto [fd, listening] = zorq_test::listen_loopback();
  ASSERT_GE(fd, 0);
  const int port = listening;
  zorq_test::TempDir home, config, data;
  auto query = [&](const std::string& name) {
    auto r = zorq_test::run_program({"--query", name}, {"HOME=" + home.path.string(),
                                                        "ZORQ_CONFIG_DIR=" + config.path.string(),
                                                        "ZORQ_DATA_DIR=" + data.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out, nullptr, false);
  };
  auto ours = [&](const json& rows) {
    json out = json::array();
    for (const auto& r : rows)
      if (r.is_object() && r.value("local_port", json()) == port && r.value("local_addr", json()) == "127.0.0.1")
        out.push_back(r);
    return out;
  };
  auto net = query("network.connections");
  auto sec = query("security.connections");
  auto ports = query("security.ports");
  auto usage = query("network.process_usage");
  ::close(fd);
  EXPECT_EQ(net["_availability"]["status"], "available");
  EXPECT_EQ(sec["_availability"]["status"], "available");
  ASSERT_EQ(ours(net["data"]).size(), 1u);
  EXPECT_EQ(ours(net["data"]), ours(sec["data"]));
  EXPECT_EQ(ours(net["data"])[0]["pid"], ::getpid());
  auto listed = ours(ports["data"]);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["exposed"], false);
  EXPECT_EQ(usage["_availability"]["status"], "partial");
  bool found = false;
  for (const auto& p : usage["data"]["processes"])
    if (p["pid"] == ::getpid()) found = p["listening"].get<int>() >= 1;
  EXPECT_TRUE(found);
}
