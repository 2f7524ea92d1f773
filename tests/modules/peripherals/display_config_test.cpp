// Display configuration: the request check against Mutter's state, the
// ApplyMonitorsConfig words, and the planner's refusals.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/planner.hpp"
#include "actions/verify.hpp"
#include "core/util/numbers.hpp"
#include "modules/peripherals/displays.hpp"
#include "modules/peripherals/fake_mutter.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

using zorq_test::dcfg_busctl;
using zorq_test::dcfg_output;

json dcfg_state() { return *peripherals::parse_display_state(dcfg_output()); }

const std::vector<std::string> kDcfgHead = {"--user",
                                            "call",
                                            "org.gnome.Mutter.DisplayConfig",
                                            "/org/gnome/Mutter/DisplayConfig",
                                            "org.gnome.Mutter.DisplayConfig",
                                            "ApplyMonitorsConfig",
                                            "uua(iiduba(ssa{sv}))a{sv}"};

std::vector<std::string> dcfg_words(std::vector<std::string> tail) {
  std::vector<std::string> w = kDcfgHead;
  w.insert(w.end(), tail.begin(), tail.end());
  return w;
}

TEST(PeripheralsDisplayConfig, ShortestDecimal) {
  struct Case {
    double v;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{2.0, "2"},
                                         {1.25, "1.25"},
                                         {1.7518248558044434, "1.7518248558044434"},
                                         {0.5, "0.5"},
                                         {1e21, "1000000000000000000000"},
                                         {1e-7, "0.0000001"},
                                         {-0.0, "-0"}})
    EXPECT_EQ(core::util::shortest_decimal(c.v), c.text);
}

TEST(PeripheralsDisplayConfig, MatchAgainstTheState) {
  const std::optional<json> state = dcfg_state();
  // The supported value that matched is what comes back.
  EXPECT_EQ(peripherals::match_display_mode(state, "eDP-1", "2880x1800@60.000", 1.75).value(), 1.7518248558044434);
  EXPECT_EQ(peripherals::match_display_mode(state, "eDP-1", "2880x1800@60.000", 1.245).value(), 1.25);
  EXPECT_EQ(peripherals::match_display_mode(state, "HDMI-1", "1920x1080@60.000", 2.0).value(), 2.0);  // integer entry
  struct Refusal {
    std::optional<json> state;
    const char* connector;
    const char* mode;
    double scale;
    const char* code;
    const char* message;
  };
  for (const auto& r : std::vector<Refusal>{
           {std::nullopt, "eDP-1", "2880x1800@60.000", 1.0, "not_available",
            "Display changes need a GNOME session (Mutter DisplayConfig)"},
           {state, "edp-1", "2880x1800@60.000", 1.0, "invalid_input", "Monitor not connected"},
           {state, "eDP-1", "2880x1800@59.000", 1.0, "invalid_input", "Mode not supported by this monitor"},
           {state, "eDP-1", "3840x2160@59.997", 1.0, "invalid_input", "Mode not supported by this monitor"},
           {state, "eDP-1", "2880x1800@60.000", 1.23, "invalid_input",
            "Scale 1.23 not supported for this mode; supported: "
            "[1.0,1.25,1.5,1.7518248558044434,2.0,2.248538017272949]"},
           {state, "eDP-1", "1920x1200@59.950", 2.0, "invalid_input",
            "Scale 2 not supported for this mode; supported: [1.0,1.25,1.5]"},
           {state, "HDMI-1", "1280x720@60.000", 1.0, "invalid_input",
            "Scale 1 not supported for this mode; supported: \"none\""},
           {json(nullptr), "eDP-1", "2880x1800@60.000", 1.0, "invalid_input", "Monitor not connected"},
       }) {
    auto m = peripherals::match_display_mode(r.state, r.connector, r.mode, r.scale);
    ASSERT_FALSE(m) << r.message;
    json e = json::parse(m.error().to_json_text());
    EXPECT_EQ(e["code"], r.code);
    EXPECT_EQ(e["message"], r.message);
  }
}

TEST(PeripheralsDisplayConfig, ApplyWords) {
  const json state = dcfg_state();
  // The laptop panel: the matched scale in full; the mirrored pair unchanged.
  const std::vector<std::string> mirrored = {"1644", "0", "2.0", "1", "false", "2", "DP-1", "3840x2160@59.997", "0",
                                             "DP-2", "3840x2160@60.000", "0"};
  std::vector<std::string> tail = {"42", "1", "2", "0", "0", "1.7518248558044434", "0", "true", "1", "eDP-1",
                                   "2880x1800@60.000", "0"};
  tail.insert(tail.end(), mirrored.begin(), mirrored.end());
  tail.push_back("0");
  EXPECT_EQ(peripherals::apply_monitors_words(state, "eDP-1", "2880x1800@60.000", 1.7518248558044434, 0),
            dcfg_words(tail));
  // One of the mirrored pair: scale and transform on both, the mode on the named one only.
  EXPECT_EQ(peripherals::apply_monitors_words(state, "DP-2", "2560x1440@59.951", 1.0, 3),
            dcfg_words({"42", "1", "2", "0", "0", "1.7518248558044434", "0", "true", "1", "eDP-1", "2880x1800@60.000",
                        "0", "1644", "0", "1", "3", "false", "2", "DP-1", "3840x2160@59.997", "0", "DP-2",
                        "2560x1440@59.951", "0", "0"}));
  // A monitor in no logical monitor: the layout is re-sent without it.
  auto off = peripherals::apply_monitors_words(state, "HDMI-1", "1920x1080@60.000", 2.0, 0);
  EXPECT_EQ(std::count(off.begin(), off.end(), "HDMI-1"), 0);
  EXPECT_EQ(std::count(off.begin(), off.end(), "2"), 2);  // the logical count and DP's spec count
  // No serial, no logical list, odd members: "0" serial, empty layout.
  EXPECT_EQ(peripherals::apply_monitors_words(json::parse(R"([-1, [], "x"])"), "eDP-1", "m", 1.0, 0),
            dcfg_words({"0", "1", "0", "0"}));
  EXPECT_EQ(peripherals::apply_monitors_words(json::parse(R"(["7", [], [[1, 2, null, 0, true, [[5]]]]])"), "eDP-1",
                                              "m", 1.0, 0),
            dcfg_words({"0", "1", "1", "1", "2", "null", "0", "true", "1", "", "", "0", "0"}));
}

TEST(PeripheralsDisplayConfig, PlannerArm) {
  zorq_test::FakeTools tools;
  dcfg_busctl(tools, dcfg_output(), dcfg_output());
  auto plan_of = [](const std::string& connector, const std::string& mode, const std::string& scale, int transform) {
    std::string text = R"({"kind":"display_apply","connector":)" + json(connector).dump() + R"(,"mode_id":)" +
                       json(mode).dump() + R"(,"scale":)" + scale + R"(,"transform":)" + std::to_string(transform) +
                       "}";
    auto action = actions::Action::from_text(text);
    EXPECT_TRUE(action) << text;
    return actions::plan::plan(*action);
  };
  struct Refusal {
    std::string connector, mode, scale;
    int transform;
    const char* message;
  };
  for (const auto& r : std::vector<Refusal>{
           {"-h", "2880x1800@60.000", "1", 0, "Invalid connector: -h"},
           {"../x", "2880x1800@60.000", "1", 0, "Invalid connector: ../x"},
           {std::string(40, 'A'), "2880x1800@60.000", "1", 0, nullptr},
           {"eDP-1", "-h", "1", 0, "Invalid mode: -h"},
           {"eDP-1", "../x", "1", 0, "Invalid mode: ../x"},
           {"eDP-1", "2880x1800@60.000", "4.01", 0, "scale 0.5–4, transform 0–7"},
           {"eDP-1", "2880x1800@60.000", "0.49", 0, "scale 0.5–4, transform 0–7"},
           {"eDP-1", "2880x1800@60.000", "1", 8, "scale 0.5–4, transform 0–7"},
           {"eDP-2", "2880x1800@60.000", "1", 0, "Monitor not connected"},
           {"eDP-1", "2880x1800@60.001", "1", 0, "Mode not supported by this monitor"},
           {"eDP-1", "2880x1800@60.000", "1.23", 0,
            "Scale 1.23 not supported for this mode; supported: [1.0,1.25,1.5,1.7518248558044434,2.0,2.248538017272949]"},
       }) {
    auto p = plan_of(r.connector, r.mode, r.scale, r.transform);
    ASSERT_FALSE(p) << r.connector << " " << r.scale;
    if (r.message) EXPECT_EQ(p.error().message, r.message);
    else EXPECT_TRUE(p.error().message.starts_with("Invalid connector: "));
  }
  auto p = plan_of("eDP-1", "2880x1800@60.000", "1.75", 7);
  ASSERT_TRUE(p) << p.error().message;
  json plan = json::parse(p->serialize());
  EXPECT_EQ(plan["title"], "Apply display eDP-1: 2880x1800@60.000, scale 1.75");
  EXPECT_EQ(plan["native"], true);
  EXPECT_EQ(plan["risk"], "medium");
  EXPECT_EQ(plan["steps"], json::array());
  // NaN cannot be written in JSON; the planner refuses it all the same.
  auto nan = actions::plan::plan(actions::Action(actions::DisplayApply{
      .connector = "eDP-1", .mode_id = "2880x1800@60.000", .scale = std::nan(""), .transform = 0}));
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().message, "scale 0.5–4, transform 0–7");
}

}  // namespace
