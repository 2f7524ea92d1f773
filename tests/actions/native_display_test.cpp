// The display change against a fake busctl that logs its words and swaps
// the state, and the action's verification read from its result.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/native/display.hpp"
#include "actions/verify.hpp"
#include "modules/peripherals/fake_mutter.hpp"

using nlohmann::json;
using zorq_test::dcfg_busctl;
using zorq_test::dcfg_output;

// Runs the display change in four blocks against a scripted busctl: a change that shows up in the
// state, one that is accepted yet leaves the state as it was, one that is rejected, and a host
// with no busctl. Each block builds its own FakeTools, so the state and the logged calls of one do
// not reach the next. A rejected change comes back as an error, while an accepted change without
// effect is a success whose verification says failed, so a caller has to look at both.
TEST(NativeDisplay, ApplyThroughBusctl) {
  const std::string before = dcfg_output();
  std::string after = before;
  // After the change the panel runs its second mode.
  json a = json::parse(before);
  // The path leads to the properties of the first monitor's first mode. They are emptied before
  // the second mode gets is-current, as otherwise two modes would claim to be the current one.
  a["data"][1][0][1][0][6] = json::object();
  a["data"][1][0][1][1][6] = json::parse(R"({"is-current":{"type":"b","data":true}})");
  after = a.dump();
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    dcfg_busctl(tools, before, after);
    auto r =
        actions::native::apply_display(tools.host(), "eDP-1", "1920x1200@59.950", 1.245, 0, std::chrono::milliseconds(0));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)["verification"], json::parse(R"({"status":"verified","detail":"eDP-1 now uses 1920x1200@59.950"})"));
    // Read by the signature: serial 42, method 1, two logical monitors, the first at 0,0 with
    // scale 1.25, transform 0, primary, holding one monitor. The requested 1.245 goes out as 1.25.
    // The trailing 1644 is the x of the second entry, so the other monitor is sent along as well.
    EXPECT_NE(tools.calls().find("ApplyMonitorsConfig uua(iiduba(ssa{sv}))a{sv} 42 1 2 0 0 1.25 0 true 1 eDP-1 "
                                 "1920x1200@59.950 0 1644"),
              std::string::npos);
    // The action's verification is the executor's own.
    auto v = actions::verify::verify(actions::Action(actions::DisplayApply{.connector = "eDP-1",
                                                                           .mode_id = "1920x1200@59.950",
                                                                           .scale = 1.245,
                                                                           .transform = 0}),
                                     std::nullopt, *r);
    EXPECT_EQ(v.status, "verified");
    EXPECT_EQ(v.detail, "eDP-1 now uses 1920x1200@59.950");
  }
  {
    // Accepted, but the state does not show it: no error, status "failed".
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    dcfg_busctl(tools, before, before);
    auto r =
        actions::native::apply_display(tools.host(), "HDMI-1", "1280x720@60.000", 1.0, 0, std::chrono::milliseconds(0));
    ASSERT_FALSE(r);  // "none" is no scale list
    r = actions::native::apply_display(tools.host(), "eDP-1", "1920x1200@59.950", 1.0, 0, std::chrono::milliseconds(0));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["verification"]["status"], "failed");
    // The detail names the mode found in the state, not the one asked for.
    EXPECT_EQ((*r)["verification"]["detail"], "eDP-1 now uses 2880x1800@60.000");
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // The blanks around the error text are deliberate: the message expected below has them
    // trimmed.
    dcfg_busctl(tools, before, before, 1, "  GDBus.Error: Logical monitors not adjacent ");
    auto r =
        actions::native::apply_display(tools.host(), "eDP-1", "2880x1800@60.000", 2.0, 0, std::chrono::milliseconds(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Mutter rejected the configuration: GDBus.Error: Logical monitors not adjacent");
    EXPECT_EQ(r.error().code, core::ErrorCode::CommandFailed);
    EXPECT_NE(tools.calls().find(" 2 0 true 1 eDP-1 2880x1800@60.000 0"), std::string::npos);  // 2.0 sent as 2
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no busctl at all
    auto r =
        actions::native::apply_display(tools.host(), "eDP-1", "2880x1800@60.000", 2.0, 0, std::chrono::milliseconds(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Display changes need a GNOME session (Mutter DisplayConfig)");
  }
}
