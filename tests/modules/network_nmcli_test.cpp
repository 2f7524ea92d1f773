// NetworkManager's terse output: the escapes of one line, the lines of an
// output, and the three lookups over a fake nmcli (and none at all).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"
#include "fake_tools.hpp"
#include "modules/network/nmcli.hpp"
#include "support/fixtures.hpp"

using network::TerseRow;

TEST(NetworkTerse, OneLineIntoFields) {
  struct TerseCase {
    std::string line;
    TerseRow fields;
  };
  // A backslash makes the next character plain, so only a bare colon separates fields. A lone
  // backslash at the end of a line is dropped, and an empty line is still one empty field. In the
  // row with two backslashes first, they make one literal backslash, the next colon separates, and
  // the last one is escaped.
  const TerseCase cases[] = {
      {"wlan0:wifi:connected:Home", {"wlan0", "wifi", "connected", "Home"}},
      {R"(Caf\:Bar:x)", {"Caf:Bar", "x"}},
      {R"(AA\:BB\:CC\:DD\:EE\:FF)", {"AA:BB:CC:DD:EE:FF"}},
      {R"(a\\\\b)", {R"(a\\b)"}},
      {R"(a\b\)", {"ab"}},
      {"", {""}},
      {"a:", {"a", ""}},
      {":", {"", ""}},
      {"::x", {"", "", "x"}},
      {R"(\\:\:)", {"\\", ":"}},
      // An escaped character of several bytes stays whole.
      {"Caf\\é:ü", {"Café", "ü"}},
      {"日本:\\語", {"日本", "語"}},
  };
  for (const auto& c : cases) EXPECT_EQ(network::split_terse_fields(c.line), c.fields) << c.line;
}

TEST(NetworkTerse, OutputIntoRows) {
  struct RowsCase {
    std::string output;
    std::vector<TerseRow> rows;
  };
  // A carriage return before the newline is removed. A blank line in the middle counts as a row
  // with one empty field, but the newline that ends the output opens no further row, and empty
  // output has no rows at all.
  const RowsCase cases[] = {
      {"x\r\ny\n", {{"x"}, {"y"}}},
      {"x\n\ny", {{"x"}, {""}, {"y"}}},
      {"", {}},
      {"\n", {{""}}},
      {"a:b\nc\\:d:e\n", {{"a", "b"}, {"c:d", "e"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(network::terse_rows(c.output), c.rows) << c.output;
}

TEST(NetworkTerse, LookupsOverAFakeNmcli) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  const core::Host host = tools.host();
  const std::string u = "0b3f0000-0000-4000-8000-000000000001";
  // The first entry starts with "other", so the lookup for "other" below fails only if whole
  // fields are compared.
  zorq_test::write_file(tools.dir.path / "active", "other-uuid\n" + u + "\n");
  // The bare "yes" has no SSID field and must be skipped, as must the network marked "no".
  zorq_test::write_file(tools.dir.path / "wifi", "no:Other\nyes\nyes:Caf\\:Bar\r\nyes:Home\n");
  // A connection named like a UUID, then the one whose UUID field matches.
  zorq_test::write_file(tools.dir.path / "names", u + ":x\nMy\\:Net:" + u + "\nSecond:" + u + "\n");
  const std::string d = tools.dir.path.string();
  // The script compares the complete argument list and exits with 2 for any other, so a changed
  // command line would show up as a lookup without rows.
  tools.add("nmcli",
            "case \"$*\" in\n"
            "  '-t -f UUID connection show --active') cat '" + d + "/active' ;;\n"
            "  '-t -f ACTIVE,SSID device wifi') cat '" + d + "/wifi' ;;\n"
            "  '-t -f NAME,UUID connection show') cat '" + d + "/names' ;;\n"
            "  *) exit 2 ;;\n"
            "esac\n");

  EXPECT_TRUE(network::connection_active(host, u));
  // UUIDs are compared exactly, with upper and lower case kept apart.
  EXPECT_FALSE(network::connection_active(host, "0B3F0000-0000-4000-8000-000000000001"));
  EXPECT_FALSE(network::connection_active(host, "other"));
  // Two rows carry this UUID and the first one wins, with the escaped colon in its name restored.
  // The row whose name looks like the UUID is passed over because only the second field is
  // matched.
  EXPECT_EQ(network::connection_name(host, u), "My:Net");
  EXPECT_EQ(network::connection_name(host, "x"), u);
  EXPECT_EQ(network::connection_name(host, "0b3f0000-0000-4000-8000-000000000002"), std::nullopt);
  EXPECT_EQ(network::active_ssid(host), (std::vector<std::string>{"Caf:Bar", "Home"}));
  // Every lookup runs nmcli once, including those that find nothing; no result is kept between
  // calls.
  EXPECT_EQ(tools.calls(),
            "nmcli -t -f UUID connection show --active\n"
            "nmcli -t -f UUID connection show --active\n"
            "nmcli -t -f UUID connection show --active\n"
            "nmcli -t -f NAME,UUID connection show\n"
            "nmcli -t -f NAME,UUID connection show\n"
            "nmcli -t -f NAME,UUID connection show\n"
            "nmcli -t -f ACTIVE,SSID device wifi\n");
  zorq_test::write_file(tools.dir.path / "wifi", "no:Other\n");
  EXPECT_TRUE(network::active_ssid(host).empty());
  // The rows of a run that failed are none.
  zorq_test::write_file(tools.dir.path / "wifi", "yes:Home\n");
  // The row printed before exit 10 would be a valid match, so the empty result can come only from
  // the exit status.
  tools.add("nmcli", "cat '" + d + "/wifi'\nexit 10\n");
  EXPECT_TRUE(network::active_ssid(host).empty());
  EXPECT_EQ(network::nmcli_terse(host, {"general"}), std::vector<TerseRow>{});

  // Without nmcli every lookup answers "nothing".
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  const core::Host bare = none.host();
  // A missing tool gives the same false, nullopt or empty list as a lookup without a match, so
  // callers cannot tell the two apart from the result.
  EXPECT_FALSE(network::connection_active(bare, u));
  EXPECT_EQ(network::connection_name(bare, u), std::nullopt);
  EXPECT_TRUE(network::active_ssid(bare).empty());
  EXPECT_TRUE(network::nmcli_terse(bare, {"-t", "-f", "UUID", "connection", "show", "--active"}).empty());
}
