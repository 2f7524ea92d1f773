// The Windows build's gate, readers and answers, run here on Linux: the
// Win32 calls only fill the plain readings these functions take.
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "app/windows_gate.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/system/overview.hpp"
#include "modules/table.hpp"
#include "features/windows/answers.hpp"
#include "features/windows/readers.hpp"
#include "support/fixtures.hpp"

namespace {

using core::json;
using zorq_test::fixture;
using zorq_test::read_file;

std::set<std::string> win_keys(const json& o) {
  std::set<std::string> k;
  for (auto& [key, v] : o.items()) k.insert(key);
  return k;
}

TEST(WindowsGate, AnswersWhatItsRowsMark) {
  for (const char* yes : {"system.summary", "performance.compare", "hardware.cpu", "app.version"})
    EXPECT_TRUE(app::windows::supported(yes)) << yes;
  for (const char* no : {"performance.throttling", "app.plugins", "app.plugin_install", "app.plugin_remove",
                         "app.plugin_run", "app.bug_report", "System.summary", "system.summary ", "no.such", ""})
    EXPECT_FALSE(app::windows::supported(no)) << no;
}

TEST(WindowsGate, RefusesBeforeAnyHandlerRuns) {
  const json refusal = {{"status", "unsupported"}, {"reason", std::string(app::windows::kRefusal)}};
  // "users.list" is a registered row that answers data on Linux: the
  // refusal shows its handler was never reached.
  for (const char* name : {"System.summary", "system.summary ", "performance.throttling", "users.list"}) {
    auto r = app::query_on(core::host(), app::Platform::windows_build, name, nullptr);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r.value()["_availability"], refusal) << name;
    EXPECT_TRUE(r.value()["data"].is_null()) << name;
  }
  // The same name as the Linux build sees it.
  auto linux_reply = app::query_on(core::host(), app::Platform::linux_build, "System.summary", nullptr);
  EXPECT_FALSE(linux_reply);
}

TEST(WindowsRegistry, BiosMapFromRegExe) {
  auto map = windows::parse_bios_map(read_file(fixture("windows/reg_bios.txt")));
  EXPECT_EQ(map.at("BIOSVendor"), "American Megatrends Inc.");
  EXPECT_EQ(map.at("SystemManufacturer"), "Maker    With    Gaps");  // four blanks inside kept
  EXPECT_EQ(map.at("BaseBoardProduct"), "B650M");                   // the later line wins
  EXPECT_EQ(map.at("BiosMajorRelease"), "0x5");                     // any REG_ type, as text
  EXPECT_FALSE(map.contains("SystemProductName"));                  // empty value skipped
  EXPECT_FALSE(map.contains("Odd"));                                // "REG" is no type
  EXPECT_EQ(map.size(), 6u);
  EXPECT_TRUE(windows::parse_bios_map("").empty());
}

TEST(WindowsServices, StateLinesOfScExe) {
  auto c = windows::count_service_lines(read_file(fixture("windows/sc_query.txt")));
  EXPECT_EQ(c.total, 3u);
  EXPECT_EQ(c.running, 2u);
  for (const char* yes : {"STATE", "   STATE : 4 RUNNING", "\tSTATEX"}) EXPECT_TRUE(windows::is_service_state_line(yes));
  for (const char* no : {"STAT", "  STAT", "", "   ", "x STATE", "state"}) EXPECT_FALSE(windows::is_service_state_line(no));
}

// Random bytes from a small alphabet that makes the interesting shapes
// likely, and truncations of the fixtures: never a crash, and the results
// stay within what the text can give.
TEST(WindowsReaders, RandomAndTruncatedOutput) {
  std::mt19937 rng(22);
  static constexpr char kBytes[] = "    REG_SZ STATE RUNNING\r\n\t\0\xff\xc3";  // with its NUL inside
  const std::string alphabet = std::string(kBytes, sizeof kBytes - 1) + "ab:";
  std::string reg = read_file(fixture("windows/reg_bios.txt"));
  std::string sc = read_file(fixture("windows/sc_query.txt"));
  for (int round = 0; round < 2000; ++round) {
    const std::string text = zorq_test::random_text(rng, alphabet, 400);
    auto map = windows::parse_bios_map(text);
    for (auto& [k, v] : map) EXPECT_EQ(k, core::util::trim(k));
    auto c = windows::count_service_lines(text);
    EXPECT_LE(c.running, c.total);
    EXPECT_LE(c.total, core::util::split_lines(text).size());
  }
  for (size_t cut = 0; cut <= reg.size(); ++cut) EXPECT_LE(windows::parse_bios_map(reg.substr(0, cut)).size(), 6u);
  for (size_t cut = 0; cut <= sc.size(); ++cut) EXPECT_LE(windows::count_service_lines(sc.substr(0, cut)).total, 3u);
}

TEST(WindowsPower, BatteryAndAcState) {
  using P = windows::PowerStatus;
  struct Case {
    std::optional<P> s;
    json battery;
    std::optional<bool> ac;
  } cases[] = {
      {P{1, 128, 255}, {{"present", false}}, true},  // a desktop
      {P{0, 1, 45}, {{"percent", 45.0}, {"power_w", nullptr}, {"present", true}, {"status", "Discharging"}}, false},
      {P{1, 8, 100}, {{"percent", 100.0}, {"power_w", nullptr}, {"present", true}, {"status", "Charging"}}, true},
      {P{1, 1, 100}, {{"percent", 100.0}, {"power_w", nullptr}, {"present", true}, {"status", "Full"}}, true},
      {P{1, 1, 80}, {{"percent", 80.0}, {"power_w", nullptr}, {"present", true}, {"status", "Not charging"}}, true},
      {P{1, 1, 255}, {{"present", false}}, true},
      {P{255, 2, 30}, {{"percent", 30.0}, {"power_w", nullptr}, {"present", true}, {"status", "Discharging"}}, std::nullopt},
      {P{0, 255, 50}, {{"present", false}}, false},
      {std::nullopt, {{"present", false}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::battery_from(c.s), c.battery) << c.battery;
    EXPECT_EQ(windows::on_ac_from(c.s), c.ac);
  }
  // Every combination keeps to the four statuses and the percent's range.
  for (int ac = 0; ac < 256; ++ac)
    for (int flag = 0; flag < 256; ++flag)
      for (int pct = 0; pct < 256; pct += (ac % 17 == 0 ? 1 : 51)) {
        json b = windows::battery_from(P{uint8_t(ac), uint8_t(flag), uint8_t(pct)});
        bool present = flag != 255 && flag != 128 && pct <= 100;
        ASSERT_EQ(b["present"], present);
        if (!present) {
          ASSERT_EQ(b.size(), 1u);
          continue;
        }
        ASSERT_EQ(b["percent"], double(pct));
        std::string st = b["status"];
        ASSERT_TRUE(st == "Charging" || st == "Discharging" || st == "Full" || st == "Not charging");
        if (flag & 8) { ASSERT_EQ(st, "Charging"); }
      }
}

TEST(WindowsAnswers, SameKeysAsTheLinuxAnswers) {
  windows::OverviewReadings o;
  o.tick_ms = 90'500;
  o.now = std::chrono::system_clock::now();
  o.kernel_version = "10 (22631)";
  json ov = windows::overview_from(o).value;
  EXPECT_EQ(ov["_availability"]["status"], "available");
  EXPECT_EQ(ov["data"]["uptime_secs"], 90);
  EXPECT_TRUE(ov["data"]["uptime_secs"].is_number_unsigned());
  EXPECT_EQ(ov["data"]["firmware"], "BIOS (legacy)");
  EXPECT_EQ(ov["data"]["cpu_threads"], 1);  // GetSystemInfo's 0
  EXPECT_TRUE(ov["data"]["cpu_model"].is_null());
  EXPECT_TRUE(ov["data"]["vendor"].is_null());
  json linux_overview = modules::system::overview(core::host()).value["data"];
  EXPECT_EQ(win_keys(ov["data"]), win_keys(linux_overview));
  EXPECT_EQ(ov["data"].size(), 25u);

  o.bios = windows::parse_bios_map(read_file(fixture("windows/reg_bios.txt")));
  o.secure_boot_key = true;
  o.processors = {{"  Ryzen 7  ", "AuthenticAMD", 3800}};
  json full = windows::overview_from(o).value["data"];
  EXPECT_EQ(full["vendor"], "Maker    With    Gaps");
  EXPECT_EQ(full["firmware"], "UEFI");
  EXPECT_EQ(full["cpu_model"], "Ryzen 7");

  std::string sc = read_file(fixture("windows/sc_query.txt"));
  json alerts = {{"critical", 0}, {"unread", 2}, {"warning", 1}};
  windows::SummaryReadings s{17, sc, &alerts, {{"C:\\", 4.56}}};
  json sum = windows::summary_from(s).value;
  EXPECT_EQ(sum["_availability"]["status"], "available");
  EXPECT_EQ(sum["data"]["services_total"], 3);
  EXPECT_EQ(sum["data"]["services_running"], 2);
  EXPECT_EQ(sum["data"]["alerts"], alerts);
  EXPECT_EQ(sum["data"]["recommendations"],
            json::array({{{"module", "storage"}, {"severity", "warning"}, {"text", "Low disk space on C:\\: 4.6% free"}}}));
  EXPECT_EQ(sum["data"]["security"]["secure_boot"], json({{"state", "unknown"}}));
  const std::set<std::string> linux_summary_keys = {
      "alerts", "apps", "backup", "processes", "reboot_required", "recommendations",
      "security", "services_failed", "services_running", "services_total", "updates"};
  EXPECT_EQ(win_keys(sum["data"]), linux_summary_keys);

  // sc.exe gave nothing: unknown, not "none running".
  windows::SummaryReadings blind{17, std::nullopt, &alerts, {}};
  json b = windows::summary_from(blind).value;
  EXPECT_EQ(b["_availability"]["status"], "partial");
  EXPECT_EQ(b["_availability"]["reason"], "Service status unknown: sc.exe gave no output");
  EXPECT_TRUE(b["data"]["services_total"].is_null());
  EXPECT_EQ(win_keys(b["data"]), linux_summary_keys);

  json sample = {{"freq_mhz", 3412.5}, {"per_core", {1, 2}}};
  windows::CpuReadings c{{{" Ryzen ", "AuthenticAMD", 3800}, {"Ryzen", "AuthenticAMD", 3800}}, 1, &sample};
  json cpu = windows::cpu_from(c).value["data"];
  EXPECT_EQ(win_keys(cpu), (std::set<std::string>{"driver", "features", "flag_count", "freq_mhz", "governor", "lscpu",
                                                   "max_khz", "min_khz", "per_core", "vulnerabilities"}));
  EXPECT_EQ(cpu["lscpu"], json({{"Architecture", "x86_64"}, {"Base MHz", 3800}, {"CPU(s)", 2}, {"Core(s)", 1},
                                {"Model name", "Ryzen"}, {"Vendor ID", "AuthenticAMD"}}));
  EXPECT_EQ(cpu["freq_mhz"], 3412.5);
  windows::CpuReadings empty{{}, std::nullopt, nullptr};
  json e = windows::cpu_from(empty).value["data"];
  EXPECT_EQ(e["lscpu"], json({{"Architecture", "x86_64"}, {"CPU(s)", 0}}));
  EXPECT_TRUE(e["per_core"].is_null());
}

TEST(WindowsTools, System32Path) {
  EXPECT_EQ(windows::system_tool_path(std::nullopt, "reg.exe"), "C:\\Windows\\System32\\reg.exe");
  EXPECT_EQ(windows::system_tool_path("D:\\WINNT", "sc.exe"), "D:\\WINNT\\System32\\sc.exe");
}

}  // namespace
