// Timers and the heavy ranking: the row filters' edges, the averages, the
// top 25 and the timer halves, through a fake systemctl.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/services/health.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

json svh_row(const std::string& unit, json memory, json cpu_usec = nullptr) {
  return json{{"unit", unit}, {"memory", std::move(memory)}, {"cpu_usec", std::move(cpu_usec)}};
}

}  // namespace

TEST(ServicesHeavy, Filters) {
  struct Case {
    json row;
    bool has_memory, heavy;
  } cases[] = {
      {{{"memory", 600000000}}, true, true},
      {{{"memory", 500000000}, {"avg_cpu_pct_since_boot", 5.0}}, true, false},
      {{{"memory", 500000001}}, true, true},
      {{{"memory", 100000000}, {"avg_cpu_pct_since_boot", 5.01}}, true, true},
      {{{"memory", 1}, {"avg_cpu_pct_since_boot", 6}}, true, true},
      {{{"memory", 0}}, false, false},
      {{{"memory", -5}}, false, false},
      {{{"memory", 1.5}}, false, false},
      {{{"memory", "600000000"}}, false, false},
      {{{"memory", nullptr}}, false, false},
      {json::object(), false, false},
      {json::array(), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(services::has_memory(c.row), c.has_memory) << c.row;
    EXPECT_EQ(services::is_heavy(c.row), c.heavy) << c.row;
  }
}

TEST(ServicesHeavy, RankingAndAverages) {
  json rows = json::array();
  rows.push_back(svh_row("a.service", 100000000, 36000000));   // 1 % of 3600 s
  rows.push_back(svh_row("b.service", 600000000));               // heavy by memory, null CPU
  rows.push_back(svh_row("c.service", nullptr, 999999999));      // not running
  rows.push_back(json{{"unit", "d.service"}, {"load", "not-loaded"}});
  rows.push_back(svh_row("e.service", 100000000, 180036000));  // 5.001 % -> 5.0
  rows.push_back(svh_row("f.service", 100000000, 180720000));  // 5.02 %
  rows.push_back(svh_row("g.service", 0, 5));
  const json r = services::heavy_report(rows, 3600);
  EXPECT_EQ(r["threshold"], "> 500 MB memory or > 5% average CPU since boot");
  std::vector<std::string> top;
  for (const auto& x : r["top"]) top.push_back(x["unit"]);
  // Memory descending; equal memory keeps the list's order.
  EXPECT_EQ(top, (std::vector<std::string>{"b.service", "a.service", "e.service", "f.service"}));
  EXPECT_EQ(r["top"][0]["avg_cpu_pct_since_boot"], 0.0);
  EXPECT_EQ(r["top"][1]["avg_cpu_pct_since_boot"], 1.0);
  EXPECT_EQ(r["top"][2]["avg_cpu_pct_since_boot"], 5.0);
  EXPECT_EQ(r["top"][3]["avg_cpu_pct_since_boot"], 5.02);
  std::vector<std::string> excessive;
  for (const auto& x : r["excessive"]) excessive.push_back(x["unit"]);
  EXPECT_EQ(excessive, (std::vector<std::string>{"b.service", "f.service"}));

  // No uptime: averages over one second.
  const json r0 = services::heavy_report(json::array({svh_row("x.service", 1, 50050), svh_row("y.service", 1, 50049)}), 0);
  EXPECT_EQ(r0["excessive"].size(), 1u);
  EXPECT_EQ(r0["excessive"][0]["avg_cpu_pct_since_boot"], 5.01);

  json thirty = json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back(svh_row("s" + std::to_string(i), 1000 + i));
  const json r30 = services::heavy_report(thirty, 100);
  ASSERT_EQ(r30["top"].size(), 25u);
  EXPECT_EQ(r30["top"][0]["memory"], 1029);
  EXPECT_EQ(r30["top"][24]["memory"], 1005);
  EXPECT_EQ(services::heavy_report(nullptr, 1)["top"], json::array());
}

TEST(ServicesHeavy, NoRankingWithoutTheList) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("systemctl", "echo 'Failed to connect to bus: Host is down' >&2; exit 1\n");
  const json reply = services::heavy(tools.host()).value;
  EXPECT_EQ(reply["_availability"]["status"], "unsupported");
  EXPECT_EQ(reply["_availability"]["reason"], "This system does not run systemd, so services cannot be listed or changed\nDetails: Failed to connect to bus: Host is down");
  EXPECT_EQ(reply["data"], nullptr);
}

TEST(ServicesTimers, SystemHalfFirst) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  const std::string dir = zorq_test::fixture("services/systemd").string();
  tools.add("systemctl", "if [ \"$1\" = --user ]; then cat '" + dir + "/list-timers-user.json'; else cat '" + dir +
                             "/list-timers-system.json'; fi\n");
  const json reply = services::timers(tools.host()).value;
  std::vector<bool> users;
  for (const auto& t : reply["data"]) users.push_back(t["user"]);
  EXPECT_EQ(users, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(reply["data"][0]["unit"], "apt-daily.timer");
  EXPECT_EQ(reply["data"][0]["last"], 1717920000123456);
  EXPECT_EQ(tools.calls(),
            "systemctl list-timers --all -o json --no-pager\nsystemctl --user list-timers --all -o json --no-pager\n");

  // A half that fails gives nothing, and the reply says which half.
  tools.add("systemctl", "if [ \"$1\" = --user ]; then echo 'Failed to connect to bus' >&2; exit 1; else cat '" + dir +
                             "/list-timers-system.json'; fi\n");
  json partial = services::timers(tools.host()).value;
  EXPECT_EQ(partial["data"].size(), 3u);
  EXPECT_EQ(partial["_availability"], (json{{"status", "partial"}, {"reason", "User services: Failed to connect to bus"}}));
  // Neither manager answers: systemctl's words, no rows.
  tools.add("systemctl", "echo 'Failed to connect to bus: Host is down' >&2; exit 1\n");
  json none = services::timers(tools.host()).value;
  EXPECT_EQ(none["_availability"], (json{{"status", "unsupported"}, {"reason", "This system does not run systemd, so services cannot be listed or changed\nDetails: Failed to connect to bus: Host is down"}}));
  EXPECT_EQ(none["data"], nullptr);
  // Output that is no list counts as no answer.
  tools.add("systemctl", "echo '{}'\n");
  EXPECT_EQ(services::timers(tools.host()).value["_availability"]["status"], "unsupported");
  EXPECT_EQ(services::timer_rows(json::object(), json::array({1, json{{"unit", "u.timer"}}})),
            json::parse(R"([{"unit":"u.timer","user":true}])"));
}
