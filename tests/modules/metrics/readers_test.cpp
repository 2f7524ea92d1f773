// The text parsers and root-folder readers of the sampler: /proc counters,
// hwmon sensors, DRM cards, nvidia-smi output and power supplies, with the
// fallback of each for unreadable, empty, non-numeric and huge values.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/numbers.hpp"
#include "modules/fake_tools.hpp"
#include "modules/metrics/gpu.hpp"
#include "modules/metrics/procfs.hpp"
#include "modules/metrics/sensors.hpp"
#include "modules/metrics/supplies.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

// The fixture tree that several tests pass as a host's root; their expected figures come from its
// files, so a change there can break more than one test.
fs::path machine() { return zorq_test::fixture("metrics/machine"); }

TEST(MetricsNumbers, ParseFormsAndRefusals) {
  using core::util::parse_real;
  using core::util::parse_u64;
  // A leading plus is taken, and the whole text must be the number: a unit, a space or a second
  // sign refuses it. The largest value passes and the next one, 2^64, is refused instead of
  // wrapping to 0.
  EXPECT_EQ(parse_u64("+42"), 42u);
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "12kB", " 1", "18446744073709551616", "++1", "0x10"})
    EXPECT_FALSE(parse_u64(bad)) << bad;
  EXPECT_EQ(parse_real("45.678"), 45.678);
  EXPECT_EQ(parse_real(".5"), 0.5);
  EXPECT_EQ(parse_real("5."), 5.0);
  EXPECT_EQ(parse_real("+1e3"), 1000.0);
  // A real past the range is infinity, not a refusal, so a caller that needs a finite figure has
  // to check the range itself.
  EXPECT_TRUE(std::isinf(*parse_real("1e400")));
  for (const char* bad : {"", "N/A", "[N/A]", "1,5", "+-1", "0x10", " 3", "nan(1)"})
    EXPECT_FALSE(parse_real(bad)) << bad;
  // Halves go away from zero on the negative side too: -0.05 is half a step at one place and
  // becomes -0.1, not zero.
  EXPECT_EQ(core::util::round_to(-0.05, 1), -0.1);
  EXPECT_EQ(core::util::round_to(2.345, 2), 2.35);
}

TEST(MetricsProcText, MeminfoVmstatAndPressure) {
  // SwapCached stands before Cached on purpose: a plain search for "Cached:" would stop inside it
  // and give 7 kB, so the key has to match from the start of a line.
  const std::string meminfo = "MemTotal: 100 kB\nSwapCached: 7 kB\nCached: 30 kB\nBuffers: x kB\nHuge: 99999999999999999999 kB\n";
  EXPECT_EQ(metrics::meminfo_bytes(meminfo, "Cached:"), 30u * 1024);  // never SwapCached
  EXPECT_EQ(metrics::meminfo_bytes(meminfo, "Buffers:"), 0u);         // not a number
  EXPECT_EQ(metrics::meminfo_bytes(meminfo, "Huge:"), 0u);            // past 64 bits
  EXPECT_EQ(metrics::meminfo_bytes(meminfo, "Missing:"), 0u);
  EXPECT_EQ(metrics::meminfo_bytes("", "MemTotal:"), 0u);
  // 2^54 kB times 2^10 is 2^64, the first product that no longer fits in 64 bits.
  EXPECT_EQ(metrics::meminfo_bytes("MemTotal: 18014398509481984 kB\n", "MemTotal:"), 0u);  // times 1024 overflows

  // The longer name comes first, so a match on the prefix alone would give 5 for pswpin. The
  // pswpout line checks that doubled and trailing spaces do no harm.
  const std::string vmstat = "pswpin_extra 5\npswpin 12\npswpout  34 \npgfault abc\n";
  EXPECT_EQ(metrics::vmstat_value(vmstat, "pswpin"), 12u);
  EXPECT_EQ(metrics::vmstat_value(vmstat, "pswpout"), 34u);
  EXPECT_EQ(metrics::vmstat_value(vmstat, "pgfault"), 0u);
  EXPECT_EQ(metrics::vmstat_value(vmstat, "nothing"), 0u);

  // The figure is the avg10 of the "some" line; the 9.00 of the "full" line is not used.
  EXPECT_EQ(metrics::psi_avg10_text("some avg10=2.04 avg60=1.00\nfull avg10=9.00\n"), 2.04);
  EXPECT_FALSE(metrics::psi_avg10_text(""));
  EXPECT_FALSE(metrics::psi_avg10_text("full total=1\nsome avg10=1.0\n"));  // only the first line
  EXPECT_FALSE(metrics::psi_avg10_text("some avg10=high\n"));
  // A missing pressure file gives no value, which stays distinct from a measured pressure of 0.
  EXPECT_EQ(metrics::psi_avg10("memory", core::Host{.root = machine()}), 12.25);
  EXPECT_FALSE(metrics::psi_avg10("io", core::Host{.root = machine()}));  // a kernel without it
}

TEST(MetricsProcText, StatLoadAndMemory) {
  // The total is 10 + 0 + 10 + 70 + 10 = 100, and idle is the fourth and fifth fields, 70 + 10.
  // The last two fields are guest time, which the kernel has already put into the first two.
  // "cpufreq" is not a core, while cpu1 counts as one even with a single field.
  auto st = metrics::parse_stat("cpu 10 0 10 70 10 0 0 0 5 5\ncpu0 x 0 10 70 10\ncpufreq 1 2\ncpu1 1\nintr 5\n");
  EXPECT_EQ(st.all.total, 100u);  // guest time is not counted twice
  EXPECT_EQ(st.all.idle, 80u);
  ASSERT_EQ(st.cores.size(), 2u);
  EXPECT_EQ(st.cores[0].first, "cpu0");
  EXPECT_EQ(st.cores[0].second.total, 90u);  // a field that is no number counts 0
  EXPECT_DOUBLE_EQ(metrics::busy_percent({}, st.all), 20.0);
  // Of the 100 ticks that passed, 50 were idle. The arguments are the earlier and the later
  // counters, in that order.
  EXPECT_DOUBLE_EQ(metrics::busy_percent({100, 80}, {200, 130}), 50.0);
  // iowait going back never makes more than all time idle, nor a negative share.
  EXPECT_DOUBLE_EQ(metrics::busy_percent({100, 90}, {110, 50}), 100.0);
  // A total that stands still or goes back, as after a counter reset, gives 0 instead of a
  // division by zero or a negative share.
  EXPECT_DOUBLE_EQ(metrics::busy_percent({100, 80}, {100, 80}), 0.0);
  EXPECT_DOUBLE_EQ(metrics::busy_percent({200, 80}, {100, 80}), 0.0);

  // A bad word becomes 0 in its own place, so 0.25 stays the third figure and does not move up to
  // the second.
  auto load = metrics::parse_loadavg("1.5 x 0.25 1/2 3\n");
  EXPECT_EQ(load, (std::array<double, 3>{1.5, 0, 0.25}));
  EXPECT_EQ(metrics::parse_loadavg(""), (std::array<double, 3>{0, 0, 0}));

  // The estimate is 100 + 10 + 20 = 130 kB. For swap, taking 60 from 50 in unsigned arithmetic
  // would wrap to a huge figure, hence the floor at 0.
  auto mem = metrics::mem_figures("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 10 kB\nCached: 20 kB\nSwapTotal: 50 kB\nSwapFree: 60 kB\n");
  EXPECT_EQ(mem.available, 130u * 1024);  // no MemAvailable: free + buffers + cached
  EXPECT_EQ(mem.swap_used, 0u);           // more free than total saturates
}

TEST(MetricsProcText, NetDevAndDiskstats) {
  // Received bytes are the first field after the colon and sent bytes the ninth. Lines without a
  // colon, the two headings among them, and lines with too few fields are dropped, while a bad
  // number costs only that figure and keeps the interface.
  auto net = metrics::parse_net_dev(
      "Inter-|   Receive |  Transmit\n face |bytes packets|bytes\n  eth0: 10 1 0 0 0 0 0 0 20 2 0 0 0 0 0 0\n"
      "wlan0: 99999999999999999999 0 0 0 0 0 0 0 7 0\n short: 1 2 3\nnocolon 1 2 3 4 5 6 7 8 9\n");
  ASSERT_EQ(net.size(), 2u);
  EXPECT_EQ(net[0].name, "eth0");
  EXPECT_EQ(net[0].rx, 10u);
  EXPECT_EQ(net[0].tx, 20u);
  EXPECT_EQ(net[1].rx, 0u);  // huge: not a 64-bit number
  EXPECT_EQ(net[1].tx, 7u);

  // Counting from one, the sixth field holds sectors read, the tenth sectors written and the
  // thirteenth the busy milliseconds. The second sda line replaces the first as a whole: its "x"
  // gives 0 and the earlier 100 is not kept.
  auto disks = metrics::parse_diskstats(
      "8 0 sda 1 0 100 0 2 0 200 0 0 30 40 0 0 0\n8 16 sdb 1 0 8 0 2 0 16 0 0 1\n"
      "8 0 sda 1 0 x 0 2 0 300 0 0 50 40 0 0 0\n");
  ASSERT_EQ(disks.size(), 1u);  // the 13-field line is skipped
  EXPECT_EQ(disks[0].sectors_read, 0u);  // the later line replaces the earlier
  EXPECT_EQ(disks[0].sectors_written, 300u);
  EXPECT_EQ(disks[0].io_ms, 50u);

  // The partition sda1 is left out because the kernel counts its traffic in sda as well, so taking
  // both would count it twice.
  for (auto [name, counted] : std::vector<std::pair<std::string, bool>>{
           {"sda", true}, {"nvme0n1", true}, {"dm-0", true}, {"md0", true}, {"zram0", true},
           {"sda1", false}, {"loop0", false}, {"ram0", false}, {"..", false}, {"", false}})
    EXPECT_EQ(metrics::counted_disk(name, core::Host{.root = machine()}), counted) << name;
}

TEST(MetricsProcText, FrequenciesFromCpufreqElseCpuinfo) {
  auto st = metrics::parse_stat(zorq_test::read_file(machine() / "proc/stat"));
  EXPECT_EQ(metrics::core_frequencies_mhz(st.cores, core::Host{.root = machine()}),
            (std::vector<uint64_t>{2400, 1800}));
  TempDir empty;
  // With neither source, each core still gets an entry of 0, so the result stays in step with the
  // list of cores.
  EXPECT_EQ(metrics::core_frequencies_mhz(st.cores, core::Host{.root = empty.path}), (std::vector<uint64_t>{0, 0}));
  // The fraction of 2000.9 is cut off. A processor number that cannot be read also discards the
  // frequency after it, so the 5 is not credited to processor 3.
  auto info = metrics::parse_cpuinfo_mhz("processor : 3\ncpu MHz : 2000.9\nprocessor : x\ncpu MHz : 5\n");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0], (std::pair<uint32_t, uint64_t>{3, 2000}));
  EXPECT_EQ(metrics::package_throttle_count(core::Host{.root = machine()}), 7u);
  // A machine without the counter gives no value, not a count of 0.
  EXPECT_FALSE(metrics::package_throttle_count(core::Host{.root = empty.path}));
}

// A hwmon tree with one chip per case, so listing order does not matter.
struct Hwmon {
  TempDir root;
  // Numbers the folders by creation; removing a chip does not free its number.
  int next = 0;
  // Returns the chip's folder for the caller to fill with sensor files. An empty name writes no
  // "name" file, which is how the tests get a chip without one.
  fs::path chip(const std::string& name) {
    fs::path p = root.path / "sys/class/hwmon" / ("hwmon" + std::to_string(next++));
    fs::create_directories(p);
    if (!name.empty()) write_file(p / "name", name + "\n");
    return p;
  }
};

// Chips and their readings come in the kernel's numbering, not the file
// system's listing order (tmpfs lists the newest first, ext4 by hash).
TEST(MetricsSensors, ReadingsInTheKernelsNumbering) {
  Hwmon h;
  std::vector<fs::path> chips;
  // All eleven folders are made to reach hwmon10; the loop below then leaves only hwmon1 and
  // hwmon10.
  for (int i = 0; i < 11; ++i) chips.push_back(h.chip("chip" + std::to_string(i)));
  for (int i = 10; i >= 0; --i)
    if (i != 1 && i != 10) fs::remove_all(chips[i]);
  // Written out of order, and with temp10, which a plain text sort would put before temp2.
  for (const char* n : {"temp2", "temp10", "temp1", "temp3"})
    write_file(chips[10] / (std::string(n) + "_input"), "40000\n");
  // The sensor of the lower chip is written last and still has to be listed first.
  write_file(chips[1] / "temp1_input", "41000\n");
  std::vector<std::string> got;
  for (const auto& r : metrics::temperatures(core::Host{.root = h.root.path})) got.push_back(r.chip + " " + r.label);
  EXPECT_EQ(got,
            (std::vector<std::string>{"chip1 temp1", "chip10 temp1", "chip10 temp2", "chip10 temp3", "chip10 temp10"}));
}

TEST(MetricsSensors, TemperatureEdgeCases) {
  struct Case {
    std::string input;
    // No value means that the reading is left out of the list, not that it is listed without a
    // figure.
    std::optional<double> celsius;
  };
  // The files hold thousandths of a degree, so 45678 is 45.678 and shows as 45.7. The limits apply
  // before rounding: 150001 is refused although it would round to 150.0, and -39999 is kept
  // although it shows as -40.0. The upper limit itself is accepted, the lower one is not.
  const std::vector<Case> cases = {
      {"45678", 45.7}, {"150000", 150.0}, {"150001", std::nullopt}, {"-40000", std::nullopt},
      {"-39999", -40.0}, {"N/A", std::nullopt}, {"", std::nullopt}, {"1e400", std::nullopt},
      {"999999999999999999999999", std::nullopt}};
  for (const auto& c : cases) {
    Hwmon h;
    auto chip = h.chip("coretemp");
    write_file(chip / "temp1_input", c.input + "\n");
    auto r = metrics::temperatures(core::Host{.root = h.root.path});
    if (!c.celsius) {
      EXPECT_TRUE(r.empty()) << c.input;
      continue;
    }
    ASSERT_EQ(r.size(), 1u) << c.input;
    EXPECT_EQ(r[0].celsius, *c.celsius) << c.input;
    EXPECT_EQ(r[0].label, "temp1");
  }

  Hwmon h;
  auto chip = h.chip("");
  write_file(chip / "temp2_input", "50000\n");
  // The critical and maximum limits keep their thousandths, as 95.123 shows; only the temperature
  // is rounded to one place.
  write_file(chip / "temp2_crit", "105500\n");
  write_file(chip / "temp2_max", "95123\n");
  write_file(chip / "temp2_label", "\x01Ядро 0\n");  // a control character and Cyrillic, kept
  write_file(chip / "temp3_input", "40000\n");
  write_file(chip / "temp3_label", "\xff\xfe\n");     // not UTF-8: the prefix instead
  // A limit that is no number is left empty and does not cost the reading itself.
  write_file(chip / "temp3_crit", "hot\n");
  // A sensor file in the folder below the chip's own is not listed; the count of two checks it.
  write_file(chip / "device/temp9_input", "60000\n");
  auto r = metrics::temperatures(core::Host{.root = h.root.path});
  ASSERT_EQ(r.size(), 2u);
  // Sorted by temperature so that the checks by index hold: 50 degrees first, then 40.
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.celsius > b.celsius; });
  EXPECT_EQ(r[0], (metrics::TempReading{"", "\x01Ядро 0", 50.0, 105.5, 95.123}));
  EXPECT_EQ(r[1], (metrics::TempReading{"", "temp3", 40.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(metrics::to_json(r[1]), json::parse(R"({"chip":"","label":"temp3","celsius":40.0,"crit":null,"max":null})"));

  TempDir none;
  EXPECT_TRUE(metrics::temperatures(core::Host{.root = none.path}).empty());
  EXPECT_TRUE(metrics::fans(core::Host{.root = none.path}).empty());
}

TEST(MetricsSensors, FansKeepStoppedAndUnreadable) {
  // Sorting by label puts "Chassis" before "fan1", since capitals come first in byte order. Unlike
  // a temperature, a fan with an unusable speed stays in the list, at 0.
  auto fans = metrics::fans(core::Host{.root = machine()});
  std::sort(fans.begin(), fans.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
  ASSERT_EQ(fans.size(), 2u);
  EXPECT_EQ(fans[0], (metrics::FanReading{"", "Chassis", 0}));
  EXPECT_EQ(fans[1], (metrics::FanReading{"", "fan1", 1200}));
  Hwmon h;
  auto chip = h.chip("nct6775");
  // The plus sign is accepted, giving 800; the negative speed is refused and its fan stays at 0.
  write_file(chip / "fan3_input", "+800\n");
  write_file(chip / "fan4_input", "-5\n");
  auto r = metrics::fans(core::Host{.root = h.root.path});
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].rpm, 800u);
  EXPECT_EQ(r[1].rpm, 0u);
}

TEST(MetricsSensors, CpuTemperatureChoice) {
  // Builds a reading with the limits unset, as the choice is tested on chip and temperature alone.
  auto R = [](std::string chip, std::string label, double c) {
    metrics::TempReading r;
    r.chip = std::move(chip);
    r.label = std::move(label);
    r.celsius = c;
    return r;
  };
  struct Case {
    std::vector<metrics::TempReading> readings;
    std::optional<double> expected;
  };
  // A processor chip wins over a hotter board sensor, so 55.0 beats 70.0, and among processor
  // chips the hottest reading counts, whatever its label: 64.5. Board sensors serve only when
  // there is no processor chip, while disk and graphics chips never stand in. Chip names match by
  // exact case, so "Coretemp" is unknown.
  const std::vector<Case> cases = {
      {{R("coretemp", "a", 55.0), R("acpitz", "b", 70.0)}, 55.0},
      {{R("acpitz", "a", 70.0), R("thinkpad", "b", 65.0)}, 70.0},
      {{R("nvme", "a", 40.0), R("amdgpu", "b", 60.0)}, std::nullopt},
      {{R("coretemp", "Package", 61.0), R("coretemp", "Core 0", 64.5), R("k10temp", "Tctl", 62.0)}, 64.5},
      {{R("Coretemp", "a", 80.0), R("", "b", 90.0)}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(metrics::cpu_temperature(c.readings), c.expected);
  // Runs the listing and the choice together on the fixture tree.
  EXPECT_EQ(metrics::cpu_temperature(metrics::temperatures(core::Host{.root = machine()})), 50.0);
}

TEST(MetricsGpu, DrmCards) {
  auto cards = metrics::drm_cards(core::Host{.root = machine()});
  std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.card < b.card; });
  ASSERT_EQ(cards.size(), 2u);  // no connector, no render node
  EXPECT_EQ(metrics::to_json(cards[0]), json::parse(R"({"card":"card0","driver":"amdgpu","util":37.0,
      "vram_used":1073741824,"vram_total":4294967296,"freq_mhz":null,"util_supported":true})"));
  EXPECT_EQ(metrics::to_json(cards[1]), json::parse(R"({"card":"card1","driver":"","util":null,
      "vram_used":null,"vram_total":null,"freq_mhz":350,"util_supported":false})"));

  TempDir t;
  fs::path dev = t.path / "sys/class/drm/card2/device";
  // Here the card exists but none of its figures can be used: a word, a number with a unit and a
  // negative number. The card is still listed, and an unreadable load counts as not supported.
  write_file(dev / "gpu_busy_percent", "busy\n");
  write_file(dev / "mem_info_vram_used", "1024 MiB\n");
  write_file(dev / "mem_info_vram_total", "-1\n");
  auto odd = metrics::drm_cards(core::Host{.root = t.path});
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_FALSE(odd[0].util_supported);
  EXPECT_FALSE(odd[0].util);
  EXPECT_FALSE(odd[0].vram_used);
  EXPECT_FALSE(odd[0].vram_total);
  TempDir none;
  EXPECT_TRUE(metrics::drm_cards(core::Host{.root = none.path}).empty());
}

TEST(MetricsGpu, NvidiaSmiLines) {
  // Memory comes in MiB and is turned into bytes: 1024 times 1048576 is 1073741824. A line needs
  // exactly five fields, so the message without commas is dropped too, and the carriage return
  // does not spoil the last figure. "[N/A]" empties its own field only, and load still counts as
  // supported.
  auto r = metrics::parse_nvidia_smi(
      "NVIDIA GeForce RTX 3060, 12, 1024, 12288, 45\r\n"
      "Tesla, T4, 1, 2, 3, 4\n"
      "Quadro P400, [N/A], [N/A], 2048, [Not Supported]\n"
      "No devices were found\n\n");
  ASSERT_EQ(r.size(), 2u);  // the name with a comma makes six fields
  EXPECT_EQ(metrics::to_json(r[0]), json::parse(R"({"card":"NVIDIA GeForce RTX 3060","driver":"nvidia",
      "util":12.0,"vram_used":1073741824,"vram_total":12884901888,"temp":45.0,"util_supported":true})"));
  EXPECT_EQ(metrics::to_json(r[1]), json::parse(R"({"card":"Quadro P400","driver":"nvidia",
      "util":null,"vram_used":null,"vram_total":2147483648,"temp":null,"util_supported":true})"));
}

TEST(MetricsGpu, DrmFirstThenNvidiaSmiWhenInstalled) {
  TempDir t;
  write_file(t.path / "sys/class/drm/card0/device/gpu_busy_percent", "5\n");
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // This folder marks the driver as loaded, so the next check fails to find a second card only
  // because the tool is absent.
  fs::create_directories(t.path / "sys/module/nvidia");
  EXPECT_EQ(metrics::gpu_stats(tools.host(t.path)).size(), 1u);  // no nvidia-smi: nothing run
  // From here on the tool is installed, so the check without it has to come first.
  tools.prints("nvidia-smi", "GPU A, 50, 1, 2, 60\n");
  // Installed, but without the driver loaded it could read nothing: not run.
  TempDir no_driver;
  write_file(no_driver.path / "sys/class/drm/card0/device/gpu_busy_percent", "5\n");
  EXPECT_EQ(metrics::gpu_stats(tools.host(no_driver.path)).size(), 1u);
  // The call log tells a tool that was not run from one whose output was ignored; the card count
  // alone could not.
  EXPECT_EQ(tools.calls(), "");
  TempDir proc_driver;
  // This folder alone also counts as a loaded driver. The tree has no DRM card, so the one reading
  // comes from the tool.
  fs::create_directories(proc_driver.path / "proc/driver/nvidia");
  EXPECT_EQ(metrics::gpu_stats(tools.host(proc_driver.path)).size(), 1u);
  EXPECT_EQ(tools.calls(),
            "nvidia-smi --query-gpu=name,utilization.gpu,memory.used,memory.total,temperature.gpu "
            "--format=csv,noheader,nounits\n");
  // Clears the log so that the check below sees only the call made next.
  fs::remove(tools.dir.path / "calls.log");
  auto r = metrics::gpu_stats(tools.host(t.path));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].card, "card0");
  EXPECT_EQ(r[1].card, "GPU A");
  EXPECT_EQ(tools.calls(),
            "nvidia-smi --query-gpu=name,utilization.gpu,memory.used,memory.total,temperature.gpu "
            "--format=csv,noheader,nounits\n");
  tools.prints("nvidia-smi", "", 9);  // a failing tool adds nothing
  EXPECT_EQ(metrics::gpu_stats(tools.host(t.path)).size(), 1u);
}

TEST(MetricsPower, SuppliesAndMains) {
  auto s = metrics::read_supplies(core::Host{.root = machine()});
  ASSERT_EQ(s.batteries.size(), 1u);  // the mouse's battery is not the machine's
  EXPECT_EQ(s.batteries[0].name, "BAT0");
  EXPECT_EQ(s.batteries[0].percent, 81.0);
  EXPECT_EQ(s.batteries[0].status, "Discharging");
  EXPECT_EQ(s.batteries[0].power_w, 12.35);
  EXPECT_EQ(metrics::on_ac(s), false);

  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    std::optional<double> power_w;
    // No value means that the state is unknown, which is not the same as running on battery.
    std::optional<bool> on_ac;
  };
  // Without power_now, power is current times voltage, both in millionths: 2 A times 12 V is 24 W.
  // A power of zero, below zero or not a number gives no figure. Only "1" means online, so "2"
  // reads as off, and one online supply is enough, as the USB charger shows beside a dead mains.
  // When the only state is "yes", the answer is unknown.
  const std::vector<Case> cases = {
      {{{"BAT1/type", "Battery"}, {"BAT1/current_now", "2000000"}, {"BAT1/voltage_now", "12000000"},
        {"AC/type", "Mains"}, {"AC/online", "1"}},
       24.0, true},
      {{{"BAT1/type", "Battery"}, {"BAT1/power_now", "0"}, {"AC/type", "Mains"}, {"AC/online", "2"}},
       std::nullopt, false},
      {{{"BAT1/type", "Battery"}, {"BAT1/power_now", "-5"}, {"ucsi/type", "USB"}, {"ucsi/online", "1"},
        {"AC/type", "Mains"}, {"AC/online", "0"}},
       std::nullopt, true},
      {{{"BAT1/type", "Battery"}, {"BAT1/power_now", "huge"}, {"AC/type", "Mains"}, {"AC/online", "yes"}},
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir t;
    for (const auto& [rel, text] : c.files) write_file(t.path / "sys/class/power_supply" / rel, text + "\n");
    auto r = metrics::read_supplies(core::Host{.root = t.path});
    ASSERT_EQ(r.batteries.size(), 1u);
    EXPECT_EQ(r.batteries[0].power_w, c.power_w);
    EXPECT_EQ(metrics::on_ac(r), c.on_ac);
  }
  TempDir none;
  // With no supplies at all, mains power is unknown too; it is not assumed to be on.
  auto empty = metrics::read_supplies(core::Host{.root = none.path});
  EXPECT_TRUE(empty.batteries.empty());
  EXPECT_EQ(metrics::on_ac(empty), std::nullopt);
}

}  // namespace
