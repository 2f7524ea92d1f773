// Listening-port rows: which sockets are kept, exposure, service names, the
// order, and the report's status over a fixture /proc.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/security/listening.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

json listen_sock(const char* proto, const char* addr, json port, const char* state = "LISTEN", int rport = 0,
                 json pid = 1) {
  return {{"proto", proto}, {"local_addr", addr},  {"local_port", port}, {"remote_addr", "0.0.0.0"},
          {"remote_port", rport}, {"state", state}, {"uid", 0},         {"pid", pid},
          {"process", pid.is_null() ? json() : json("p")}};
}
}  // namespace

TEST(SecurityListening, RowsKeptAndAnnotated) {
  struct Case {
    json row;
    bool kept;
    bool exposed;
    json service;
  } cases[] = {
      {listen_sock("tcp", "127.0.0.53", 53), true, false, "DNS"},
      {listen_sock("tcp", "0.0.0.0", 22), true, true, "SSH"},
      {listen_sock("tcp6", "::1", 631), true, false, "CUPS printing"},
      {listen_sock("tcp6", "fe80::1", 80), true, false, "HTTP"},
      {listen_sock("tcp6", "::", 8080), true, true, "Development server"},
      {listen_sock("tcp6", "::ffff:127.0.0.1", 1), true, false, nullptr},
      {listen_sock("tcp", "", 5905), true, true, "VNC"},
      {listen_sock("tcp", "0.0.0.0", 5899), true, true, nullptr},
      {listen_sock("tcp", "0.0.0.0", 5911), true, true, nullptr},
      {listen_sock("tcp", "0.0.0.0", 5900), true, true, "VNC"},
      {listen_sock("tcp", "0.0.0.0", 5910), true, true, "VNC"},
      {listen_sock("tcp", "0.0.0.0", "22"), true, true, nullptr},  // port not a number
      {listen_sock("tcp", "0.0.0.0", -22), true, true, nullptr},
      {listen_sock("udp6", "::", 5353, "UNCONN"), true, true, "mDNS (Avahi)"},
      {listen_sock("udp", "0.0.0.0", 68, "ANY"), true, true, "DHCP"},
      {listen_sock("udp", "10.0.0.2", 50000, "ESTABLISHED", 443), false, false, nullptr},
      {listen_sock("tcp", "0.0.0.0", 22, "ESTABLISHED"), false, false, nullptr},
      {listen_sock("tcp", "0.0.0.0", 22, "UNCONN"), false, false, nullptr},
      {listen_sock("ud", "0.0.0.0", 22, "UNCONN"), false, false, nullptr},
  };
  for (const auto& c : cases) {
    auto got = security::listening_rows(json::array({c.row}));
    ASSERT_EQ(got.size(), c.kept ? 1u : 0u) << c.row.dump();
    if (!c.kept) continue;
    EXPECT_EQ(got[0]["exposed"], c.exposed) << c.row.dump();
    EXPECT_EQ(got[0]["service_guess"], c.service) << c.row.dump();
    json rest = got[0];
    rest.erase("exposed");
    rest.erase("service_guess");
    EXPECT_EQ(rest, c.row);
  }
  EXPECT_EQ(security::listening_rows(json::object()), json::array());
}

TEST(SecurityListening, ExposedFirstThenPortStable) {
  json rows = security::listening_rows(json::array({
      listen_sock("tcp", "127.0.0.53", 53),
      listen_sock("tcp", "0.0.0.0", 8080),
      listen_sock("tcp6", "::", 22),
      listen_sock("tcp", "0.0.0.0", 22),
      listen_sock("udp", "127.0.0.1", "x"),
  }));
  std::stable_sort(rows.begin(), rows.end(), security::listening_order);
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r["proto"].get<std::string>() + "/" + r["local_port"].dump());
  EXPECT_EQ(order, (std::vector<std::string>{"tcp6/22", "tcp/22", "tcp/8080", "udp/\"x\"", "tcp/53"}));
  json no_flag = {{"local_port", 1}};
  EXPECT_FALSE(security::listening_order(no_flag, json{{"exposed", true}, {"local_port", 9}}));
}

TEST(SecurityListening, ReportOverFixtureProc) {
  zorq_test::TempDir dir;
  auto proc = dir.path / "proc";
  fs::create_directories(proc / "42" / "fd");
  fs::copy(zorq_test::fixture("network/proc/net"), proc / "net", fs::copy_options::recursive);
  zorq_test::write_file(proc / "42" / "comm", "cupsd\n");
  fs::create_symlink("socket:[2001]", proc / "42" / "fd" / "3");
  auto reply = security::listening(core::Host{.root = dir.path}).value;
  // Listening: tcp :53 (1001), :8082 state 0C is not LISTEN; tcp6 ::1:631,
  // 2001:db8::1:443; udp :5353. Only 631 has an owner here.
  EXPECT_EQ(reply["_availability"]["status"], "partial");
  EXPECT_EQ(reply["_availability"]["reason"],
            "3 sockets belong to processes of other users/root; their process names need admin rights");
  std::vector<std::string> got;
  for (const auto& r : reply["data"]) got.push_back(r["local_addr"].get<std::string>() + " " + r["local_port"].dump());
  EXPECT_EQ(got, (std::vector<std::string>{"2001:db8::1 443", "0.0.0.0 5353", "127.0.0.1 53", "::1 631"}));
  EXPECT_EQ(reply["data"][3]["process"], "cupsd");

  fs::remove_all(proc / "net");
  auto none = security::listening(core::Host{.root = dir.path}).value;
  EXPECT_EQ(none["_availability"], json::parse(R"({"status":"available","reason":""})"));
  EXPECT_EQ(none["data"], json::array());
}
