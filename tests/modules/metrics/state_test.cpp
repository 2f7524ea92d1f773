// The sampler's bookkeeping: rates from counters, first samples, counters
// that go backwards, clocks that step, the minute hand-off and the live
// history's bound; and one whole sample over a fixture machine.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/metrics/state.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using metrics::Counters;
using metrics::Figures;
using metrics::State;

namespace {

constexpr int64_t kWall = 1'750'000'000'000;

Counters counters(uint64_t rx, uint64_t sectors, uint64_t io_ms) {
  Counters c;
  c.stat.all = {1000, 500};
  c.net = {{"lo", rx * 2, rx * 2}, {"eth0", rx, rx / 2}, {"veth12ab", rx, rx}, {"br-4f2c", rx, rx},
           {"docker0", rx, rx}, {"br0", rx, 0}, {"Loopback Pseudo-Interface 1", rx, rx}};
  c.disks = {{"sda", sectors, sectors * 2, io_ms}};
  return c;
}

TEST(MetricsState, FirstSampleHasNoRatesButAbsoluteCounters) {
  State st;
  auto step = st.advance(Figures{}, counters(5000, 100, 100), kWall, 1000);
  const auto& s = step.sample;
  EXPECT_EQ(s.ts, kWall);
  EXPECT_EQ(s.net_rx_bps, 0);
  ASSERT_EQ(s.ifaces.size(), 5u);  // no lo, no Loopback
  EXPECT_EQ(s.ifaces[0].name, "eth0");
  EXPECT_EQ(s.ifaces[0].rx_total, 5000u);
  ASSERT_EQ(s.disks.size(), 1u);
  EXPECT_EQ(s.disks[0].util, 0);
  EXPECT_EQ(s.cpu, 50.0);  // the share since boot
  EXPECT_FALSE(step.minute);  // a first sample waits for 60 points
}

TEST(MetricsState, RatesTotalsAndCountersGoingBack) {
  State st;
  st.advance(Figures{}, counters(10'000, 1000, 1000), kWall, 10'000);
  auto s = st.advance(Figures{}, counters(30'000, 3000, 1500), kWall + 2000, 12'000).sample;
  // eth0 and br0 count; veth, br- and docker interfaces show but do not count.
  EXPECT_DOUBLE_EQ(s.ifaces[0].rx_bps, 10'000);
  EXPECT_DOUBLE_EQ(s.net_rx_bps, 20'000);
  EXPECT_DOUBLE_EQ(s.net_tx_bps, 5'000);
  EXPECT_DOUBLE_EQ(s.disks[0].read_bps, 2000.0 * 512 / 2);
  EXPECT_DOUBLE_EQ(s.disks[0].write_bps, 4000.0 * 512 / 2);
  EXPECT_DOUBLE_EQ(s.disks[0].util, 25.0);
  EXPECT_DOUBLE_EQ(s.disk_read_bps, s.disks[0].read_bps);

  // Every counter lower than before: no negative rate, and I/O time gives 0.
  s = st.advance(Figures{}, counters(100, 10, 10), kWall + 4000, 14'000).sample;
  EXPECT_EQ(s.net_rx_bps, 0);
  EXPECT_EQ(s.ifaces[0].tx_bps, 0);
  EXPECT_EQ(s.disks[0].read_bps, 0);
  EXPECT_EQ(s.disks[0].util, 0);

  // Busy longer than the time that passed: 100, never more.
  s = st.advance(Figures{}, counters(100, 10, 5000), kWall + 5000, 15'000).sample;
  EXPECT_EQ(s.disks[0].util, 100.0);
}

TEST(MetricsState, WallClockStepsChangeNoRate) {
  for (int64_t step : {-3'600'000, 3'600'000}) {
    State st;
    st.advance(Figures{}, counters(0, 0, 0), kWall, 50'000);
    auto s = st.advance(Figures{}, counters(4000, 400, 1000), kWall + step, 52'000).sample;
    EXPECT_EQ(s.ts, kWall + step);  // "ts" is the wall clock as it reads
    EXPECT_DOUBLE_EQ(s.ifaces[0].rx_bps, 2000) << step;
    EXPECT_DOUBLE_EQ(s.disks[0].read_bps, 400.0 * 512 / 2) << step;
    EXPECT_DOUBLE_EQ(s.disks[0].util, 50.0) << step;
  }
  // A monotonic reading that did not advance gives no rates at all.
  State st;
  st.advance(Figures{}, counters(0, 0, 0), kWall, 50'000);
  EXPECT_EQ(st.advance(Figures{}, counters(4000, 4, 4), kWall, 50'000).sample.net_rx_bps, 0);
}

TEST(MetricsState, MinuteHandOffCounts) {
  EXPECT_EQ(metrics::handoff_count(0), 60u);
  EXPECT_EQ(metrics::handoff_count(0.5), 60u);
  EXPECT_EQ(metrics::handoff_count(2.05), 29u);
  EXPECT_EQ(metrics::handoff_count(60), 1u);
  EXPECT_EQ(metrics::handoff_count(60.001), 0u);

  // At 2.05 s a record follows the 29th point, then every 29 points.
  State st;
  int64_t mono = 0;
  std::vector<size_t> at;
  for (size_t i = 1; i <= 60; ++i, mono += 2050) {
    auto step = st.advance(Figures{}, counters(i, i, i), kWall + mono, mono);
    if (step.minute) at.push_back(i);
  }
  EXPECT_EQ(at, (std::vector<size_t>{29, 58}));

  // More than 60 s apart: every sample is a record of its own.
  State slow;
  slow.advance(Figures{}, counters(0, 0, 0), kWall, 0);
  for (int i = 1; i <= 3; ++i) {
    auto step = slow.advance(Figures{}, counters(0, 0, 0), kWall + i * 61'000, i * 61'000);
    ASSERT_TRUE(step.minute);
    EXPECT_EQ(step.minute->ts, kWall + i * 61'000);
    EXPECT_EQ(slow.pending(), 0u);
  }
}

TEST(MetricsState, LiveHistoryKeepsTheNewest3600) {
  State st;
  for (int64_t i = 0; i < 3601; ++i) st.advance(Figures{}, Counters{}, kWall + i, i * 1000);
  ASSERT_EQ(st.live().size(), 3600u);
  EXPECT_EQ(st.live().front().ts, kWall + 1);
  EXPECT_EQ(st.live().back().ts, kWall + 3600);
}

TEST(MetricsState, WholeSampleOverAFixtureMachine) {
  zorq_test::FakeTools no_tools{zorq_test::FakeTools::Reach::Host};  // no nvidia-smi
  metrics::Monitor m;
  core::Host machine = no_tools.host(zorq_test::fixture("metrics/machine"));
  machine.wall_ms = [] { return kWall; };
  machine.mono_ms = [] { return int64_t{7000}; };
  std::vector<metrics::Aggregate> minutes;
  json s = metrics::to_json(m.sample(machine, [&](const metrics::Aggregate& a) { minutes.push_back(a); }));
  EXPECT_EQ(s["ts"], kWall);
  EXPECT_EQ(s["cpu"], 20.0);
  EXPECT_EQ(s["per_core"], json::parse("[20.0, 24.0]"));
  EXPECT_EQ(s["freq_mhz"], json::parse("[2400, 1800]"));
  EXPECT_EQ(s["load"], json::parse("[0.5, 0.4, 0.3]"));
  EXPECT_EQ(s["mem_total"], uint64_t{16'000'000} * 1024);
  EXPECT_EQ(s["mem_used"], uint64_t{8'000'000} * 1024);
  EXPECT_EQ(s["mem_cached"], uint64_t{3'000'000} * 1024);
  EXPECT_EQ(s["mem_buffers"], uint64_t{100'000} * 1024);
  EXPECT_EQ(s["swap_used"], uint64_t{500'000} * 1024);
  EXPECT_EQ(s["pswpin"], 12);
  EXPECT_EQ(s["pswpout"], 34);
  EXPECT_EQ(s["psi_cpu"], 1.5);
  EXPECT_EQ(s["psi_mem"], 12.25);
  EXPECT_TRUE(s["psi_io"].is_null());
  std::vector<std::string> ifaces, disks;
  for (const auto& i : s["ifaces"]) ifaces.push_back(i["name"]);
  for (const auto& d : s["disks"]) disks.push_back(d["name"]);
  std::sort(ifaces.begin(), ifaces.end());
  std::sort(disks.begin(), disks.end());
  EXPECT_EQ(ifaces, (std::vector<std::string>{"br-4f2c", "br0", "docker0", "eth0", "veth12ab"}));
  EXPECT_EQ(disks, (std::vector<std::string>{"dm-0", "md0", "nvme0n1", "sda", "zram0"}));
  EXPECT_EQ(s["cpu_temp"], 50.0);
  EXPECT_EQ(s["temps"].size(), 3u);
  EXPECT_EQ(s["gpu"].size(), 2u);
  EXPECT_EQ(s["battery"], json::parse(R"({"present":true,"percent":81.0,"status":"Discharging","power_w":12.35})"));
  EXPECT_EQ(s["on_ac"], false);
  EXPECT_EQ(s["throttle_count"], 7);
  EXPECT_TRUE(minutes.empty());
  EXPECT_EQ(metrics::disks_json(m.last_disks()), s["disks"]);

  // An empty root: every reader falls back, nothing fails.
  zorq_test::TempDir empty;
  metrics::Monitor bare;
  json e = metrics::to_json(
      bare.sample({.root = empty.path, .wall_ms = [] { return kWall; }, .mono_ms = [] { return int64_t{1}; }}, nullptr));
  EXPECT_EQ(e["mem_total"], 0);
  EXPECT_EQ(e["per_core"], json::array());
  EXPECT_EQ(e["disks"], json::array());
  EXPECT_EQ(e["battery"], json::parse(R"({"present":false})"));
  EXPECT_TRUE(e["on_ac"].is_null());
  EXPECT_TRUE(e["throttle_count"].is_null());
  EXPECT_TRUE(e["cpu_temp"].is_null());
  EXPECT_EQ(e["load"], json::parse("[0.0, 0.0, 0.0]"));
}

// A Monitor keeps its files open from sample to sample: what changed since
// (written over in place, as the kernel's files change) is read anew, a disk
// that appears is counted, and the sample equals a fresh reader's.
TEST(MetricsState, KeptReadersFollowTheMachine) {
  zorq_test::FakeTools no_tools{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir root;
  fs::copy(zorq_test::fixture("metrics/machine"), root.path, fs::copy_options::recursive);
  int64_t mono = 7000;
  core::Host machine = no_tools.host(root.path);
  machine.wall_ms = [] { return kWall; };
  machine.mono_ms = [&] { return mono += 1000; };
  metrics::Monitor kept;
  json before = metrics::to_json(kept.sample(machine, nullptr));
  ASSERT_EQ(before["battery"]["percent"], 81.0);

  auto rewrite = [&](const std::string& rel, const std::string& from, const std::string& to) {
    std::string text = zorq_test::read_file(root.path / rel);
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << rel;
    zorq_test::write_file(root.path / rel, text.replace(at, from.size(), to));
  };
  rewrite("proc/meminfo", "MemTotal:       16000000 kB", "MemTotal:       32000000 kB");
  rewrite("proc/loadavg", "0.5", "2.5");
  rewrite("proc/cpuinfo", "1800.123", "3000.000");
  rewrite("sys/class/hwmon/hwmon0/temp1_input", "45678", "61000");
  rewrite("sys/class/power_supply/BAT0/capacity", "81", "55");
  rewrite("sys/class/power_supply/AC/online", "0", "1");
  std::ofstream(root.path / "proc/diskstats", std::ios::app)
      << "   8      16 sdb 10 0 80 1 0 0 0 0 0 2 1 0 0 0 0 0 0\n";
  fs::create_directories(root.path / "sys/block/sdb");

  json after = metrics::to_json(kept.sample(machine, nullptr));
  EXPECT_EQ(after["mem_total"], uint64_t{32'000'000} * 1024);
  EXPECT_EQ(after["load"][0], 2.5);
  EXPECT_EQ(after["freq_mhz"], json::parse("[2400, 3000]"));
  EXPECT_EQ(after["cpu_temp"], 61.0);
  EXPECT_EQ(after["battery"]["percent"], 55.0);
  EXPECT_EQ(after["on_ac"], true);
  std::vector<std::string> disks;
  for (const auto& d : after["disks"]) disks.push_back(d["name"]);
  EXPECT_NE(std::find(disks.begin(), disks.end(), "sdb"), disks.end());

  metrics::Monitor fresh;
  json first = metrics::to_json(fresh.sample(machine, nullptr));
  // Rates need an earlier sample; everything else is the same.
  for (const char* rate : {"cpu", "per_core", "net_rx_bps", "net_tx_bps", "disk_read_bps", "disk_write_bps"}) {
    after.erase(rate);
    first.erase(rate);
  }
  for (json* s : {&after, &first})
    for (const char* list : {"ifaces", "disks"})
      for (auto& row : (*s)[list])
        for (const char* rate : {"rx_bps", "tx_bps", "read_bps", "write_bps", "util"}) row.erase(rate);
  EXPECT_EQ(after, first);
}

// The GPU tool runs before the metrics lock is taken: while one sample waits
// on it, readers of the state are answered at once.
TEST(MetricsState, ReadersNeverWaitOnAHungGpuTool) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir root;
  metrics::Monitor m;
  int64_t mono = 0;
  core::Host machine = tools.host(root.path);
  machine.wall_ms = [] { return kWall; };
  machine.mono_ms = [&] { return mono += 1000; };
  fs::create_directories(root.path / "sys/module/nvidia");  // the driver is loaded
  m.sample(machine, nullptr);
  const fs::path gate = tools.dir.path / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  tools.add("nvidia-smi", "read line < '" + gate.string() + "'\necho 'GPU A, 10, 1, 2, 40'\n");
  std::atomic<bool> done{false};
  std::thread slow([&] {
    auto s = m.sample(machine, nullptr);
    EXPECT_EQ(s.gpu.size(), 1u);
    done = true;
  });
  zorq_test::eventually([&] { return !tools.calls().empty(); }, std::chrono::seconds(20),
                        std::chrono::milliseconds(10));
  ASSERT_FALSE(tools.calls().empty());
  EXPECT_TRUE(m.last().has_value());
  EXPECT_EQ(m.newest(60).size(), 1u);
  m.last_disks();
  EXPECT_FALSE(done);  // the slow sample is still waiting on the tool
  std::ofstream(gate) << "go\n";
  slow.join();
  EXPECT_EQ(m.newest(60).size(), 2u);
}

}  // namespace
