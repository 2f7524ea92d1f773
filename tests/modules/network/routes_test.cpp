// The routes query over a fake `ip`.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/network/routes.hpp"

namespace {
using core::json;
}

TEST(NetworkRoutes, FirstDefaultGateway) {
  struct Case {
    const char* value;
    json gateway;
  } cases[] = {
      {R"([{"dst":"default","gateway":"192.0.2.1","dev":"eth0"},{"dst":"default","gateway":"10.0.0.1"}])",
       "192.0.2.1"},
      {R"([{"dst":"default","dev":"wg0"},{"dst":"default","gateway":"10.0.0.1"}])", nullptr},  // point-to-point
      {R"([])", nullptr},
      {R"([{"gateway":7}])", nullptr},
      {R"(["x"])", nullptr},
      {R"({"gateway":"192.0.2.1"})", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(network::first_gateway(json::parse(c.value)), c.gateway) << c.value;
}

// The fake matches the joined arguments, so each query gets its own outcome: rows, text that does
// not parse, or a failing exit.
TEST(NetworkRoutes, TablesPassThroughAndFailuresEmpty) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("ip", R"(case "$*" in
  "-j route") echo '[{"dst":"10.0.0.0/24","dev":"eth0","protocol":"kernel"}]';;
  "-j -6 route") echo 'not json';;
  "-j route show default") echo '[{"dst":"default","gateway":"10.0.0.1","dev":"eth0"}]';;
  "-j neigh") exit 1;;
esac
)");
  auto reply = network::routes(tools.host()).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  EXPECT_EQ(reply["data"], json::parse(R"({"ipv4":[{"dst":"10.0.0.0/24","dev":"eth0","protocol":"kernel"}],
      "ipv6":[],"default_gateway":"10.0.0.1","neighbours":[]})"));
  // All four commands run in this order; the unparsable IPv6 reply does not stop the later ones.
  EXPECT_EQ(tools.calls(), "ip -j route\nip -j -6 route\nip -j route show default\nip -j neigh\n");
}

// The status stays "available", and the gateway is null rather than an empty string.
TEST(NetworkRoutes, WithoutIpEverythingEmpty) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // a tool folder without ip
  auto reply = network::routes(tools.host()).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  EXPECT_EQ(reply["data"], json::parse(R"({"ipv4":[],"ipv6":[],"default_gateway":null,"neighbours":[]})"));
}
