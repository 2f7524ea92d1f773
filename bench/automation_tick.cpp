// One automation pass (automation::tick) over 100 mixed rules on a fake
// machine tree with a fake systemctl, beside the device snapshot alone in
// the same run. The goal: the rule walk adds at most the snapshot's cost, so
// a pass takes at most 2x the snapshot.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "core/exec.hpp"
#include "core/util/time.hpp"
#include "actions/automation/engine.hpp"
#include "modules/automation/rules.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path g_root;
// Shared by every pass through the pointer that context() hands out, so what one pass leaves here
// is what the next pass starts from. BM_Pass needs that to time a machine it has already seen.
automation::SnapshotSlot g_slot;
// Counts the rule starts that the callback in context() receives; BM_Pass expects it to stay at
// zero while it times.
long g_started = 0;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // Opening the stream truncates, so a second put() on the same path replaces the text. The added
  // newline matches how sysfs attributes read.
  std::ofstream(p) << text << "\n";
}

void build_tree(const fs::path& root) {
  for (int i = 0; i < 16; ++i) {
    const fs::path dev = root / "sys/bus/usb/devices" / ("1-" + std::to_string(i + 1));
    put(dev / "idVendor", "046d");
    put(dev / "idProduct", "c52b");
  }
  put(root / "sys/bus/usb/devices/usb1/idVendor", "1d6b");
  for (const char* n : {"lo", "eth0", "wlan0", "docker0"}) put(root / "sys/class/net" / n / "operstate", "down");
  // Only eth0 and wlan0 get a device folder, as sysfs gives one to interfaces backed by hardware;
  // lo and docker0 stay without.
  fs::create_directories(root / "sys/class/net/eth0/device");
  fs::create_directories(root / "sys/class/net/wlan0/device");
  // Replaces the "down" written by the loop above, which leaves wlan0 as the one interface that is
  // up.
  put(root / "sys/class/net/wlan0/operstate", "up");
  put(root / "sys/class/power_supply/BAT0/type", "Battery");
  put(root / "sys/class/power_supply/AC/type", "Mains");
  put(root / "sys/class/power_supply/AC/online", "1");
  std::string mounts;
  // Thirty read-only squashfs mounts stand around the single vfat stick added below, so the mount
  // table has many rows and one removable drive.
  for (int i = 0; i < 30; ++i) mounts += "/dev/loop" + std::to_string(i) + " /snap/p" + std::to_string(i) + " squashfs ro 0 0\n";
  mounts += "/dev/sdb1 /media/me/STICK vfat rw 0 0\n";
  put(root / "proc/mounts", mounts);
}

// 40 schedule rules (none due), 30 event rules, 30 condition rules of which
// half wait for their cool-down.
void write_rules() {
  const char* schedules[] = {"daily 03:00", "weekly sun 02:00", "monthly 1 04:00", "every 30m", "hourly"};
  const char* events[] = {"usb_connected", "network_down", "drive_mounted", "service_failed", "ac_unplugged"};
  const char* metrics[] = {"cpu_pct", "mem_pct", "swap_pct", "disk_free_pct", "backup_age_days", "reboot_required"};
  // One timestamp serves all rules, both as creation time and as last run, so no rule is older
  // than another.
  const std::string now = core::util::now_iso();
  std::vector<automation::Automation> rules;
  for (int i = 0; i < 100; ++i) {
    json trigger;
    // The index picks the kind and then cycles through its list: rule 7 gets schedules[2],
    // "monthly 1 04:00"; rule 43 gets events[3], "service_failed"; rule 74 gets metrics[2],
    // "swap_pct". The threshold of 1e9 is out of reach for percentages and day counts, so those
    // conditions are evaluated but not met.
    if (i < 40)
      trigger = {{"type", "schedule"}, {"schedule", schedules[i % 5]}};
    else if (i < 70)
      trigger = {{"type", "event"}, {"event", events[i % 5]}};
    else
      trigger = {{"type", "condition"}, {"metric", metrics[i % 6]}, {"op", ">"}, {"value", 1e9}};
    json rule = {{"id", "a" + std::to_string(i)},
                 {"name", "rule " + std::to_string(i)},
                 {"trigger", trigger},
                 {"action", {{"type", "notify"}, {"message", "m"}}},
                 {"created", now}};
    // Among the condition rules the odd indexes 71 to 99 get a last run, fifteen of the thirty;
    // the even ones have none and so no cool-down to wait for.
    if (i < 40 || (i >= 70 && i % 2)) rule["last_run"] = now;
    rules.push_back(*automation::Automation::deserialize_value(rule));
  }
  (void)automation::save_list(rules);
}

automation::TickContext context() {
  automation::TickContext c;
  c.host.root = g_root;
  c.slot = &g_slot;
  // Canned replies: the walk is measured, not the modules behind the metrics.
  c.sources.current = [] {
    // Memory comes to 2e9 of 8e9, a quarter in use, and the storage reply below leaves half the
    // space free.
    return json{{"cpu", 10.0}, {"mem_used", 2e9}, {"mem_total", 8e9}, {"swap_total", 0}, {"swap_used", 0}};
  };
  c.sources.storage_usage = [] { return json{{"data", {{{"total", 2e11}, {"available", 1e11}}}}}; };
  c.sources.backup_status = [] { return json{{"last_success", "2026-06-01T00:00:00+00:00"}}; };
  c.sources.host.root = g_root;
  // Starting a rule only raises the counter, so no action runs and none can add to the measured
  // time.
  c.start = [](const automation::Automation&) { ++g_started; };
  return c;
}

void BM_Snapshot(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(automation::take_snapshot(core::Host{.root = g_root}));
}

void BM_Pass(benchmark::State& state) {
  const auto ctx = context();
  automation::tick_with(false, ctx);  // the first pass raises app_started
  // Drops the starts of the untimed pass above, so the check after the loop speaks for the timed
  // passes alone.
  g_started = 0;
  for (auto _ : state) automation::tick_with(false, ctx);
  if (g_started) state.SkipWithError("a steady machine started runs");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = zorq_bench::scratch_folders("automation");
  if (base.empty()) return 1;
  g_root = base / "root";
  build_tree(g_root);
  // The doubled backslash reaches the script as \n, which the shell's printf turns into a line
  // end. The output is one failed unit in systemctl's column order.
  put(base / "tools/systemctl", "#!/bin/sh\nprintf 'a.service loaded failed failed A\\n'");
  // A file made through ofstream has no execute bit, and the script could not be started without
  // it.
  fs::permissions(base / "tools/systemctl", fs::perms::owner_all);
  core::exec::ScopedToolFolders tools({(base / "tools").string()});
  write_rules();

  // Only the first entry spells out std::pair; the list takes its element type from it and
  // converts the second. UseRealTime measures the two-second minimum by the wall clock, so waiting
  // for a child process counts.
  for (auto [name, fn] : {std::pair{"BM_Snapshot", &BM_Snapshot}, {"BM_Pass", &BM_Pass}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& pass = reporter.per_call["BM_Pass"];
  const auto& snap = reporter.per_call["BM_Snapshot"];
  // The CPU figure leaves out what child processes spend, so the two ratios can differ. The guard
  // prints 0.00x instead of dividing by zero.
  std::printf("\npass over 100 rules / snapshot alone: %.2fx real, %.2fx CPU in this process\n",
              reporter.ratio("BM_Pass", "BM_Snapshot"), snap.cpu_ms > 0 ? pass.cpu_ms / snap.cpu_ms : 0.0);
  benchmark::Shutdown();
  fs::remove_all(base);
  return 0;
}
