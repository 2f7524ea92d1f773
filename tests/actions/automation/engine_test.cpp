/*
 * Tests the automation engine from its smallest parts up to whole passes. A fake machine is laid
 * out as files under a temporary root and read into a snapshot; pairs of snapshots become events,
 * and metric sources become numbers that a condition compares. The pass tests store rules, run a
 * tick and look at which rule ids reached the start hook. Passes share one snapshot slot, so their
 * order matters: each pass is compared with the one before it. The last test swaps the recording
 * hook for the real task path and follows a skipped rule from the agent to the window.
 */
#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/util/time.hpp"
#include "actions/automation/engine.hpp"
#include "actions/automation/runner.hpp"
#include "support.hpp"

namespace {
using auto_test::AutoTest;
using automation::DeviceSnapshot;
using nlohmann::json;
namespace fs = std::filesystem;

// Overwrites a file that is already there, which is how later steps flip a state such as operstate
// between two readings.
void ae_put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  zorq_test::write_file(p, text);
}

// A machine: one root hub, a mouse, a USB entry without idVendor (an
// interface), two network devices of which the physical one is down, a
// battery and an unplugged mains supply, and mounts in and outside the
// drive folders.
fs::path ae_machine(const fs::path& root) {
  // Of the three USB entries only 1-2 is expected back, as "1-2:046d:c52b": folder name, vendor,
  // product. The root hub is left out although it has an idVendor.
  ae_put(root / "sys/bus/usb/devices/usb1/idVendor", "1d6b\n");
  ae_put(root / "sys/bus/usb/devices/1-2/idVendor", "046d\n");
  ae_put(root / "sys/bus/usb/devices/1-2/idProduct", "c52b\n");
  ae_put(root / "sys/bus/usb/devices/1-2:1.0/bInterfaceClass", "03\n");
  ae_put(root / "sys/class/net/lo/operstate", "unknown\n");
  ae_put(root / "sys/class/net/veth0/operstate", "up\n");  // no device entry: virtual
  ae_put(root / "sys/class/net/eth0/operstate", "down\n");
  // The device entry is what sets eth0 apart from veth0. The network reads as down while eth0 is
  // down, even though veth0 says "up".
  fs::create_directories(root / "sys/class/net/eth0/device");
  ae_put(root / "sys/class/power_supply/BAT0/type", "Battery\n");
  ae_put(root / "sys/class/power_supply/AC/type", "Mains\n");
  ae_put(root / "sys/class/power_supply/AC/online", "0\n");
  // The kernel writes a space in a mount point as the octal escape \040. The snapshot keeps that
  // escape as it stands, so the expected name carries it too. The root file system and
  // /run/user/1000 must not appear.
  ae_put(root / "proc/mounts",
         "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/me/STICK vfat rw 0 0\n/dev/sdc1 /mnt/disk\\040two ext4 rw 0 0\n"
         "tmpfs /run/user/1000 tmpfs rw 0 0\n/dev/sdd1 /run/media/me/CARD exfat rw 0 0\n");
  return root;
}

class AutomationEngine : public AutoTest {
 protected:
  void SetUp() override {
    AutoTest::SetUp();
    // The middle line holds only blanks and must not be counted: three lines of output, two failed
    // units.
    add_tool("systemctl", "#!/bin/sh\nprintf 'a.service loaded failed failed A\\n  \\nb.mount loaded failed failed B\\n'\n");
    ae_machine(root_);
  }
  fs::path root_ = dir_.path / "root";
};

TEST_F(AutomationEngine, SnapshotReadsTheFiveFacts) {
  DeviceSnapshot s = automation::take_snapshot(core::Host{.root = root_});
  EXPECT_EQ(s.usb, (std::set<std::string>{"1-2:046d:c52b"}));
  EXPECT_FALSE(s.net_up);
  EXPECT_EQ(s.ac_online, false);
  EXPECT_EQ(s.failed_units, 2u);
  EXPECT_EQ(s.mounts, (std::set<std::string>{"/media/me/STICK", "/mnt/disk\\040two", "/run/media/me/CARD"}));

  ae_put(root_ / "sys/class/net/eth0/operstate", "up\n");
  ae_put(root_ / "sys/class/power_supply/AC/online", "1\n");
  // With no mount table and a systemctl that fails without output, these two facts fall back to
  // empty and 0, while the network and charger changes made above are still read.
  std::filesystem::remove_all(root_ / "proc");
  add_tool("systemctl", "#!/bin/sh\nexit 1\n");
  s = automation::take_snapshot(core::Host{.root = root_});
  EXPECT_TRUE(s.net_up);
  EXPECT_EQ(s.ac_online, true);
  EXPECT_EQ(s.failed_units, 0u);
  EXPECT_TRUE(s.mounts.empty());

  // Nothing there at all: empty readings, nothing absent breaks the pass.
  s = automation::take_snapshot(core::Host{.root = dir_.path / "nothing"});
  EXPECT_TRUE(s.usb.empty());
  // ac_online is optional, so this asks for no reading at all. The earlier comparison with false
  // is stricter: it needs a mains supply that reports 0.
  EXPECT_FALSE(s.ac_online);
}

TEST(AutomationEvents, ChangesBetweenPasses) {
  DeviceSnapshot base;
  base.usb = {"1-2:046d:c52b"};
  base.net_up = true;
  base.ac_online = true;
  base.failed_units = 2;
  base.mounts = {"/media/a"};
  struct Case {
    const char* what;
    std::function<void(DeviceSnapshot&)> change;
    std::vector<std::string> want;
  };
  // Each case alters a copy of the base, and the wanted events are compared in order. The port is
  // part of a USB key, so moving a device from 1-2 to 1-3 counts as one connected and one
  // disconnected.
  const Case cases[] = {
      {"nothing", [](DeviceSnapshot&) {}, {}},
      {"same device, other port", [](DeviceSnapshot& s) { s.usb = {"1-3:046d:c52b"}; },
       {"usb_connected", "usb_disconnected"}},
      {"network lost and a drive mounted",
       [](DeviceSnapshot& s) {
         s.net_up = false;
         s.mounts.insert("/media/b");
       },
       {"network_down", "drive_mounted"}},
      {"charger out", [](DeviceSnapshot& s) { s.ac_online = false; }, {"ac_unplugged"}},
      {"charger state unreadable", [](DeviceSnapshot& s) { s.ac_online.reset(); }, {}},
      {"one more failed unit", [](DeviceSnapshot& s) { s.failed_units = 3; }, {"service_failed"}},
      {"one failed unit fewer, drive gone", [](DeviceSnapshot& s) {
         // Only growth is reported here: going from 2 failed units to 1 and losing a mount give no
         // event.
         s.failed_units = 1;
         s.mounts.clear();
       }, {}},
  };
  for (const auto& c : cases) {
    DeviceSnapshot now = base;
    c.change(now);
    EXPECT_EQ(automation::device_events(base, now), c.want) << c.what;
  }
  // Without an earlier snapshot the device, mount and failed units already present are not news;
  // app_started is the only event.
  EXPECT_EQ(automation::device_events(std::nullopt, base), std::vector<std::string>{"app_started"});
  DeviceSnapshot off = base;
  off.net_up = false;
  off.ac_online = false;
  EXPECT_EQ(automation::device_events(off, base), (std::vector<std::string>{"network_up", "ac_plugged"}));
  DeviceSnapshot unknown = base;
  // Going from an unreadable charger to a plugged one is no "ac_plugged", since nobody knows it
  // was unplugged before.
  unknown.ac_online.reset();
  EXPECT_TRUE(automation::device_events(unknown, base).empty());
}

TEST(AutomationConditions, MetricsFromTheirSources) {
  automation::MetricSources src;
  src.storage_usage = [] {
    // Free space is 30 % on /, 0 % on /boot and 3e11 / 2e12 = 15 % on /data. The metric is
    // expected to be 15, the lowest once /boot is left out.
    return json{{"data",
                 {{{"mount", "/"}, {"total", 100e9}, {"available", 30e9}},
                  {{"mount", "/boot"}, {"total", 5e8}, {"available", 0}},
                  {{"mount", "/data"}, {"total", 2e12}, {"available", 3e11}}}}};
  };
  src.battery = [] { return json{{"data", {{"batteries", {{{"health_pct", 87.5}}}}}}}; };
  src.failed_services = [] { return json{{"data", {1, 2, 3}}}; };
  src.backup_status = [] { return json{{"last_success", "2026-06-01T12:00:00+00:00"}}; };
  src.update_counts = [] { return json{{"security", 4}}; };
  // A root that does not exist gives reboot_required a plain 0 but leaves load_avg without a
  // value.
  src.host.root = "/nonexistent-root";
  // Memory is 2 of 8, so 25 %. A swap_total of 0 must give 0 % rather than a division by zero, and
  // a null temperature means no value.
  const json cur = {{"cpu", 12.5}, {"mem_used", 2}, {"mem_total", 8}, {"swap_total", 0}, {"cpu_temp", nullptr},
                    {"battery", {{"percent", 40}}}};
  // 36 hours after the last successful backup, hence an age of 1.5 days.
  const std::time_t now = *core::util::parse_rfc3339("2026-06-03T00:00:00+00:00");
  struct Case {
    const char* metric;
    std::optional<double> want;
  };
  const Case cases[] = {{"cpu_pct", 12.5},          {"mem_pct", 25.0},       {"swap_pct", 0.0},
                        {"cpu_temp", std::nullopt}, {"battery_pct", 40.0},   {"disk_free_pct", 15.0},
                        {"battery_health", 87.5},   {"failed_services", 3},  {"reboot_required", 0.0},
                        {"backup_age_days", 1.5},   {"security_updates", 4}, {"load_avg", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(automation::metric_value(c.metric, src, cur, now), c.want) << c.metric;

  // Sources without the keys: unavailable, or the fixed fallbacks.
  src.storage_usage = [] { return json{{"data", {{{"total", 1e8}}}}}; };
  src.battery = [] { return json{{"data", {{"batteries", json::array()}}}}; };
  // No recorded success yields 9999 days, a number and not a missing value, so a rule such as
  // "older than 7 days" fires for a machine without a backup.
  src.backup_status = [] { return json::object(); };
  EXPECT_EQ(automation::metric_value("disk_free_pct", src, cur, now), 100.0);
  EXPECT_EQ(automation::metric_value("battery_health", src, cur, now), std::nullopt);
  EXPECT_EQ(automation::metric_value("backup_age_days", src, cur, now), 9999.0);
  // Swap exists but its use is not given: no value, unlike the total of 0 above.
  EXPECT_EQ(automation::metric_value("swap_pct", src, json{{"swap_total", 10}}, now), std::nullopt);
}

TEST(AutomationConditions, Comparisons) {
  struct Case {
    json trigger;
    double value;
    bool fires;
  };
  // The bounds are exact: 10 < 10 does not fire, 1 <= 1 does. A threshold given as the string "5"
  // is not read as 5, or 1 > "5" could not fire. NaN never satisfies a comparison, even against
  // -1.
  const Case cases[] = {
      {{{"op", "<"}, {"value", 10}}, 9.5, true},     {{{"op", "<"}, {"value", 10}}, 10, false},
      {{{"op", ">"}, {"value", 7}}, 9999, true},     {{{"op", "="}, {"value", 0}}, 0, true},
      {{{"op", "<="}, {"value", 1}}, 1, true},       {{{"value", 1}}, 2, false},
      {{{"op", ">"}, {"value", "5"}}, 1, true},      {{{"op", ">"}, {"value", -1}}, std::nan(""), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(automation::condition_holds(c.trigger, c.value), c.fires) << c.trigger.dump() << " " << c.value;
}

// A pass with the run start recorded instead of run.
class AutomationTick : public AutomationEngine {
 protected:
  // Made anew for each pass, but it points at the fixture's slot, clock and list, so state carries
  // over between calls.
  automation::TickContext ctx() {
    automation::TickContext c;
    c.host.root = root_;
    // The slot hands one pass's snapshot to the next. With a fresh slot each time, every pass
    // would be a first pass and raise app_started again.
    c.slot = &slot_;
    c.host.wall_ms = [this] { return int64_t{now_s_.time_since_epoch().count()} * 1000; };
    // 95 is the only metric given: it meets "> 90", fails "< 90", and leaves cpu_temp without a
    // value.
    c.sources.current = [] { return json{{"cpu", 95.0}}; };
    c.start = [this](const automation::Automation& r) {
      std::lock_guard lk(mu_);
      started_.push_back(r.id);
    };
    return c;
  }
  // Empties the list as it returns it, so each check sees only the rules started since the
  // previous call.
  std::vector<std::string> started() {
    std::lock_guard lk(mu_);
    auto out = started_;
    started_.clear();
    return out;
  }
  automation::SnapshotSlot slot_;
  // Fixed when the fixture is built and cut to whole seconds, so "30 minutes ago" stays exactly
  // 1800 s however long the test takes.
  std::chrono::sys_seconds now_s_ = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::mutex mu_;
  std::vector<std::string> started_;
};

TEST_F(AutomationTick, EventsFireOnTheirPassOnly) {
  // "start" keeps the helper's default trigger, which the first pass fires. "off" differs only in
  // being disabled; "odd" has a number for its type and "none" an unknown type, and neither may
  // start or stop the pass.
  store({rule({{"id", "start"}}), rule({{"id", "usb"}, {"trigger", {{"event", "usb_connected"}}}}),
         rule({{"id", "off"}, {"enabled", false}}), rule({{"id", "odd"}, {"trigger", {{"type", 5}}}}),
         rule({{"id", "none"}, {"trigger", {{"type", "cron"}}}})});
  automation::tick_with(false, ctx());
  EXPECT_EQ(started(), std::vector<std::string>{"start"}) << "first pass: app_started only";
  automation::tick_with(false, ctx());
  EXPECT_TRUE(started().empty());
  // This entry has no idProduct, yet it still counts as a connected device.
  ae_put(root_ / "sys/bus/usb/devices/1-4/idVendor", "abcd\n");
  automation::tick_with(false, ctx());
  EXPECT_EQ(started(), std::vector<std::string>{"usb"});
}

// systemctl runs each 30 s pass only while an enabled rule waits for a
// service failure; a count not taken on the pass before fires nothing.
TEST_F(AutomationTick, FailedUnitsCountedOnlyForARuleThatListens) {
  const fs::path runs = dir_.path / "systemctl-runs", units = dir_.path / "units";
  ae_put(units, "a.service loaded failed failed A\n");
  // The script prints whatever the units file holds, so the number of failed units can change
  // between passes without replacing the tool, and it logs one line per run.
  add_tool("systemctl", "#!/bin/sh\necho run >> '" + runs.string() + "'\ncat '" + units.string() + "'\n");
  // A log that does not exist yet reads as empty, so no run at all counts as 0.
  auto run_count = [&] {
    std::ifstream in(runs);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  const automation::Automation svc = rule({{"id", "svc"}, {"trigger", {{"event", "service_failed"}}}});
  store({rule({{"id", "usb"}, {"trigger", {{"event", "usb_connected"}}}}),
         rule({{"id", "svc-off"}, {"enabled", false}, {"trigger", {{"event", "service_failed"}}}})});
  automation::tick_with(false, ctx());
  automation::tick_with(false, ctx());
  EXPECT_EQ(run_count(), 0);
  // The count is now 2, but the earlier passes took none. Were that gap treated as 0, the next
  // pass would see a rise from 0 to 2 and start "svc" wrongly.
  ae_put(units, "a.service loaded failed failed A\nb.service loaded failed failed B\n");
  store({rule({{"id", "usb"}, {"trigger", {{"event", "usb_connected"}}}}), svc});
  automation::tick_with(false, ctx());
  EXPECT_EQ(run_count(), 1);
  EXPECT_TRUE(started().empty()) << "no count on the pass before: nothing to compare";
  // From 2 to 3, with both counts really taken: this is the rise that fires.
  ae_put(units, "a.service loaded failed failed A\nb.service loaded failed failed B\nc.service loaded failed failed C\n");
  automation::tick_with(false, ctx());
  EXPECT_EQ(run_count(), 2);
  EXPECT_EQ(started(), std::vector<std::string>{"svc"});
}

TEST_F(AutomationTick, ConditionsWaitForTheirCoolDown) {
  const std::string ran_5_min_ago = core::util::iso_from_epoch(now_s_.time_since_epoch().count() - 300);
  // Five minutes after its last run "recent" is still held back by the default cool-down, while
  // "short" with check_minutes 0 may run again. "cool" fails its comparison, and "nometric" has no
  // reading, which must not pass as a low one.
  store({rule({{"id", "hot"}, {"trigger", {{"type", "condition"}, {"metric", "cpu_pct"}, {"op", ">"}, {"value", 90}}}}),
         rule({{"id", "cool"}, {"trigger", {{"type", "condition"}, {"metric", "cpu_pct"}, {"op", "<"}, {"value", 90}}}}),
         rule({{"id", "recent"},
               {"last_run", ran_5_min_ago},
               {"trigger", {{"type", "condition"}, {"metric", "cpu_pct"}, {"op", ">"}, {"value", 90}}}}),
         rule({{"id", "short"},
               {"last_run", ran_5_min_ago},
               {"trigger",
                {{"type", "condition"}, {"metric", "cpu_pct"}, {"op", ">"}, {"value", 90}, {"check_minutes", 0}}}}),
         rule({{"id", "nometric"},
               {"trigger", {{"type", "condition"}, {"metric", "cpu_temp"}, {"op", "<"}, {"value", 90}}}})});
  automation::tick_with(true, ctx());
  EXPECT_EQ(started(), (std::vector<std::string>{"hot", "short"}));
}

TEST_F(AutomationTick, ApprovalHoldsOnceAndTheAgentSkipsAdministratorWork) {
  store({rule({{"id", "ask"}, {"require_approval", true}}),
         rule({{"id", "apt"}, {"action", {{"type", "apt_upgrade"}, {"message", nullptr}}}}),
         rule({{"id", "snap"}, {"action", {{"type", "snap_refresh"}, {"message", nullptr}}}})});
  automation::tick_with(false, ctx());
  EXPECT_EQ(started(), std::vector<std::string>{"snap"});
  auto ask = stored_rule("ask");
  ASSERT_TRUE(ask.pending_since);
  EXPECT_TRUE(core::util::parse_rfc3339(*ask.pending_since));
  auto apt = stored_rule("apt");
  EXPECT_EQ(apt.last_result, "skipped");
  EXPECT_EQ(apt.last_detail, "Requires administrator authorization; will run when Zerlap Orvan is open");
  // One note, for the approval. The skipped administrator rule leaves its result on the rule and
  // sends no notification.
  auto n = notes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].title, "Approval needed: Rule one");
  EXPECT_EQ(n[0].body, "Open Automation to approve or reject this run");
  EXPECT_EQ(n[0].category, "automation");

  // A rule that waits is left alone by later passes, even when due again.
  slot_.previous.reset();
  automation::tick_with(false, ctx());
  EXPECT_EQ(started(), std::vector<std::string>{"snap"});
  EXPECT_EQ(notes().size(), 1u);
}

TEST_F(AutomationTick, SchedulesRunInTheirSlot) {
  // "every 30m" never ran: due at once; the same after its last run only
  // when 30 minutes have passed; an unparseable schedule never.
  const auto now_t = now_s_.time_since_epoch().count();
  // 600 s is short of the 30 minutes, so "iv2" waits; 1800 s is exactly 30 minutes and already
  // due, so "iv3" runs.
  store({rule({{"id", "iv"}, {"trigger", {{"type", "schedule"}, {"event", nullptr}, {"schedule", "every 30m"}}}}),
         rule({{"id", "iv2"},
               {"last_run", core::util::iso_from_epoch(now_t - 600)},
               {"trigger", {{"type", "schedule"}, {"event", nullptr}, {"schedule", "every 30m"}}}}),
         rule({{"id", "iv3"},
               {"last_run", core::util::iso_from_epoch(now_t - 1800)},
               {"trigger", {{"type", "schedule"}, {"event", nullptr}, {"schedule", "every 30m"}}}}),
         rule({{"id", "bad"}, {"trigger", {{"type", "schedule"}, {"event", nullptr}, {"schedule", "every 1m"}}}})});
  automation::tick_with(true, ctx());
  EXPECT_EQ(started(), (std::vector<std::string>{"iv", "iv3"}));
}

// The agent skips a due "apt_upgrade" rule and never starts it; a window
// that does not record starts it exactly once.
TEST_F(AutomationTick, WindowResumesWhatTheAgentSkipped) {
  std::mutex mu;
  std::vector<json> actions;
  // Stands in for starting the real task: it keeps the action it was given and returns an id that
  // must turn up in the rule's last_detail. The list is locked here and read by the test only
  // after wait_tasks().
  automation::RunnerHooks hooks{[&](const json& action) -> core::AppResult<std::string> {
                                  std::lock_guard lk(mu);
                                  actions.push_back(action);
                                  return std::string("task-77");
                                },
                                {}};
  store({rule({{"id", "apt"}, {"action", {{"type", "apt_upgrade"}, {"message", nullptr}}}}),
         rule({{"id", "idx"}, {"enabled", false}, {"action", {{"type", "update_index"}, {"message", nullptr}}}})});
  automation::TickContext agent = ctx();
  agent.start = nullptr;  // the real run_as_task
  agent.runner = hooks;
  automation::tick_with(false, agent);
  wait_tasks();
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(stored_rule("apt").last_result, "skipped");
  // Gives the disabled rule by hand the same skipped result the agent leaves, so that being
  // disabled is what keeps it from being resumed.
  automation::record_result("idx", "skipped", automation::kAdminSkip);

  // The agent's own passes never resume it.
  EXPECT_TRUE(automation::resume_skipped(false, hooks).empty());
  automation::scheduler_turn(true, false, hooks);
  wait_tasks();
  // The second turn must find nothing to resume: the first replaced "skipped" with "success", so
  // only one action is recorded.
  automation::scheduler_turn(true, false, hooks);
  wait_tasks();
  ASSERT_EQ(actions.size(), 1u);
  // The rule names no packages; the action handed to the runner carries an explicit empty list.
  EXPECT_EQ(actions[0], (json{{"kind", "apt_upgrade"}, {"packages", json::array()}}));
  auto apt = stored_rule("apt");
  EXPECT_EQ(apt.last_result, "success");
  EXPECT_EQ(apt.last_detail, "Started task task-77 (see Tasks)");
  EXPECT_EQ(stored_rule("idx").last_result, "skipped") << "a disabled rule stays as it is";
}

}  // namespace
