// The battery query on fake power-supply trees: the derived figures with
// their fallbacks, the skipped supplies, the upower temperature and summary,
// and hostile attribute files.
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/power/battery.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

using BatFiles = std::vector<std::pair<std::string, std::string>>;  // path under power_supply, content

// Only the power_supply folder is made here, so an empty list still leaves that folder in place,
// unlike a bare TempDir. The supply folders such as BAT0 come from write_file. Each text gets a
// closing newline, the way sysfs attributes end, so the query has to strip it.
void bat_tree(const fs::path& root, const BatFiles& files) {
  fs::create_directories(root / "sys/class/power_supply");
  for (const auto& [rel, text] : files) write_file(root / "sys/class/power_supply" / rel, text + "\n");
}

// Returns the whole envelope, "_availability" beside "data", so that a test can check the status
// as well as the figures. The tree under root takes the place of the real /sys.
json bat_data(const zorq_test::FakeTools& tools, const fs::path& root) {
  return power::battery(tools.host(root)).value;
}

// Both trees must give the same answer. The second adds a battery with scope "Device" and a
// capacity, and it must neither lift the status to available nor show up in "batteries".
TEST(PowerBattery, NoSystemBatteryIsUnsupported) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no upower
  const std::vector<BatFiles> cases = {
      {{"AC/type", "Mains"}, {"AC/online", "1"}},
      // A wireless mouse's battery is the peripheral's, not the machine's.
      {{"AC/type", "Mains"}, {"AC/online", "1"}, {"hidpp_battery_0/type", "Battery"},
       {"hidpp_battery_0/scope", "Device"}, {"hidpp_battery_0/capacity", "60"}},
  };
  for (const auto& files : cases) {
    TempDir t;
    bat_tree(t.path, files);
    json e = bat_data(tools, t.path);
    EXPECT_EQ(e["_availability"]["status"], "unsupported");
    EXPECT_EQ(e["_availability"]["reason"],
              "No battery detected (desktop computer or virtual machine). Battery metrics are not shown.");
    // Compared as a whole object: without a system battery "data" holds these two lists and
    // nothing else, so "on_ac" and "upower" are absent, not null.
    EXPECT_EQ(e["data"], json::parse(R"({"batteries":[],"ac":[{"name":"AC","online":true,"type":"Mains"}]})"));
  }
  // A missing folder reads like an empty one: two empty arrays, which callers can walk without a
  // null check.
  TempDir empty;  // no power-supply folder at all
  EXPECT_EQ(bat_data(tools, empty.path)["data"], json::parse(R"({"batteries":[],"ac":[]})"));
}

// Every attribute is present here, so no fallback is taken. The two start thresholds differ on
// purpose (40 and 50) to show which name wins.
TEST(PowerBattery, FullRecordFromEnergyFiles) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  TempDir t;
  bat_tree(t.path, {{"BAT0/type", "Battery"},
                    {"BAT0/manufacturer", "SMP"},
                    {"BAT0/model_name", "5B10W13975"},
                    {"BAT0/technology", "Li-poly"},
                    {"BAT0/capacity", "60"},
                    {"BAT0/status", "Discharging"},
                    {"BAT0/capacity_level", "Normal"},
                    {"BAT0/energy_now", "30000000"},
                    {"BAT0/energy_full", "45000000"},
                    {"BAT0/energy_full_design", "50000000"},
                    {"BAT0/power_now", "10000000"},
                    {"BAT0/voltage_now", "12345678"},
                    {"BAT0/cycle_count", "312"},
                    {"BAT0/temp", "305"},
                    {"BAT0/charge_control_start_threshold", "40"},
                    {"BAT0/charge_start_threshold", "50"},
                    {"BAT0/charge_stop_threshold", "80"},
                    {"AC/type", "Mains"},
                    {"AC/online", "0"}});
  json e = bat_data(tools, t.path);
  EXPECT_EQ(e["_availability"]["status"], "available");
  // The sysfs figures are millionths: 30000000 gives 30.0 Wh and 12345678 gives 12.35 V after
  // rounding. Temperature is in tenths, 305 to 30.5. Health is 45 / 50 = 90 %, and the time left
  // while discharging is 30 Wh / 10 W = 3.0 h. The start threshold is 40, from
  // charge_control_start_threshold, not the 50 beside it.
  EXPECT_EQ(e["data"]["batteries"][0], json::parse(R"({
    "name": "BAT0", "manufacturer": "SMP", "model": "5B10W13975", "technology": "Li-poly",
    "percent": 60.0, "status": "Discharging", "capacity_level": "Normal",
    "energy_now_wh": 30.0, "energy_full_wh": 45.0, "energy_design_wh": 50.0, "health_pct": 90.0,
    "power_w": 10.0, "voltage_v": 12.35, "cycle_count": 312.0, "temperature_c": 30.5,
    "time_remaining_h": 3.0, "charge_start_threshold": 40.0, "charge_stop_threshold": 80.0})"));
  // The JSON library finds 60 and 60.0 equal, so the comparison above would let an integer
  // through. The type has to be checked by itself.
  EXPECT_TRUE(e["data"]["batteries"][0]["percent"].is_number_float());
  EXPECT_EQ(e["data"]["on_ac"], false);
  EXPECT_EQ(e["data"]["upower"], nullptr);  // upower not installed
  EXPECT_EQ(e["data"]["ac"], json::parse(R"([{"name":"AC","online":false,"type":"Mains"}])"));
}

// Each case gives the battery just the files that matter to one rule and checks just the members
// that rule touches. The figures absent from a case are covered by the key count at the end of the
// loop.
TEST(PowerBattery, DerivedFiguresAndTheirFallbacks) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  struct Case {
    // Printed with the key when a comparison fails, since all the cases share one loop.
    const char* what;
    BatFiles files;  // under BAT1/, "type" Battery added
    json expected;   // the record members checked
  };
  // Worked figures: 2.5 Ah x 11.4 V = 28.5 Wh by the design voltage, 2.5 Ah x 10 V = 25 Wh by the
  // present one. Charging counts the missing part, (50 - 30) / 10 = 2 h. A current of 1 A at 3 V
  // is 3 W, and 10 Wh / 3 W rounds to 3.33 h. Health is 52.345678 / 50, or 104.7 %, and is not
  // capped at 100. A 29-digit figure is still a finite double, hence 1e23. A value that is present
  // but negative gives null and does not open the way to a fallback.
  const std::vector<Case> cases = {
      {"charge files times the design voltage",
       {{"charge_now", "2500000"}, {"voltage_min_design", "11400000"}, {"voltage_now", "12000000"}},
       {{"energy_now_wh", 28.5}, {"voltage_v", 12.0}}},
      {"charge files fall back to the present voltage, except for the design figure",
       {{"charge_now", "2500000"}, {"charge_full", "5000000"}, {"charge_full_design", "5000000"},
        {"voltage_now", "10000000"}},
       {{"energy_now_wh", 25.0}, {"energy_full_wh", 50.0}, {"energy_design_wh", nullptr}, {"health_pct", nullptr}}},
      {"idle at full: no draw, no time",
       {{"status", "Full"}, {"energy_now", "50000000"}, {"power_now", "0"}},
       {{"power_w", nullptr}, {"time_remaining_h", nullptr}}},
      {"a negative draw is no draw",
       {{"status", "Discharging"}, {"energy_now", "50000000"}, {"power_now", "-4000000"}},
       {{"power_w", nullptr}, {"time_remaining_h", nullptr}}},
      {"charging: the hours to full",
       {{"status", "Charging"}, {"energy_now", "30000000"}, {"energy_full", "50000000"}, {"power_now", "10000000"}},
       {{"time_remaining_h", 2.0}}},
      {"charging without a full figure: no time",
       {{"status", "Charging"}, {"energy_now", "30000000"}, {"power_now", "10000000"}},
       {{"time_remaining_h", nullptr}}},
      {"full: no time even with a draw",
       {{"status", "Full"}, {"energy_now", "30000000"}, {"power_now", "10000000"}},
       {{"time_remaining_h", nullptr}, {"power_w", 10.0}}},
      {"draw from current and voltage, hours rounded",
       {{"status", "Discharging"}, {"energy_now", "10000000"}, {"current_now", "1000000"}, {"voltage_now", "3000000"}},
       {{"power_w", 3.0}, {"time_remaining_h", 3.33}}},
      {"no cycles counted yet",
       {{"cycle_count", "0"}},
       {{"cycle_count", nullptr}}},
      {"health above 100 as computed",
       {{"energy_full", "52345678"}, {"energy_full_design", "50000000"}},
       {{"health_pct", 104.7}, {"energy_full_wh", 52.35}}},
      {"a zero design figure gives no health",
       {{"energy_full", "40000000"}, {"energy_full_design", "0"}},
       {{"health_pct", nullptr}, {"energy_design_wh", 0.0}}},
      {"the older threshold names",
       {{"charge_start_threshold", "75"}, {"charge_control_end_threshold", "90"}, {"charge_stop_threshold", "85"}},
       {{"charge_start_threshold", 75.0}, {"charge_stop_threshold", 90.0}}},
      {"numbers that are not finite are unknown",
       {{"capacity", "nan"}, {"energy_now", "inf"}, {"temp", "-inf"}},
       {{"percent", nullptr}, {"energy_now_wh", nullptr}, {"temperature_c", nullptr}}},
      {"a negative figure is unknown, and no fallback stands in for it",
       {{"energy_now", "-5"}, {"charge_now", "2500000"}, {"voltage_min_design", "11400000"}, {"capacity", "-5"},
        {"energy_full", "45000000"}, {"energy_full_design", "-50000000"}, {"cycle_count", "-5"}},
       {{"energy_now_wh", nullptr}, {"percent", nullptr}, {"energy_design_wh", nullptr}, {"health_pct", nullptr},
        {"cycle_count", nullptr}, {"energy_full_wh", 45.0}}},
      {"a negative design voltage spoils the charge figures",
       {{"charge_now", "2500000"}, {"voltage_min_design", "-11400000"}, {"voltage_now", "12000000"}},
       {{"energy_now_wh", nullptr}, {"voltage_v", 12.0}}},
      {"figures past every float",
       {{"energy_full", "1e400"}, {"energy_full_design", "50000000"}, {"power_now", "1e400"}, {"status", "Discharging"},
        {"energy_now", "30000000"}},
       {{"energy_full_wh", nullptr}, {"health_pct", nullptr}, {"power_w", nullptr}, {"time_remaining_h", nullptr}}},
      {"text that is no number",
       {{"capacity", "12%"}, {"energy_full", "99999999999999999999999999999"}, {"cycle_count", "abc"}},
       {{"percent", nullptr}, {"energy_full_wh", 1e23}, {"cycle_count", nullptr}}},
  };
  for (const auto& c : cases) {
    TempDir t;
    // The type file is added here for each case: a supply without it would not be listed, and
    // batteries[0] would have nothing to point at.
    BatFiles files = {{"BAT1/type", "Battery"}};
    for (const auto& [file, text] : c.files) files.push_back({"BAT1/" + file, text});
    bat_tree(t.path, files);
    json record = bat_data(tools, t.path)["data"]["batteries"][0];
    // Comparing with null is part of the check: an unknown figure must come out as null, not as 0
    // or a leftover text.
    for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(record[k], v) << c.what << ": " << k;
    EXPECT_EQ(record.size(), 18u) << c.what;  // every key, known or not
  }
}

// Each bad file may cost its own figure and those derived from it, but not the rest of the record,
// and not the other battery.
TEST(PowerBattery, HostileAttributeFiles) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  TempDir t;
  bat_tree(t.path, {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}});
  fs::path bat = t.path / "sys/class/power_supply/BAT0";
  write_file(bat / "manufacturer", std::string("Acme\xff\xfe"));  // not UTF-8
  write_file(bat / "model_name", "   \n");                         // blank
  // A directory named like the attribute makes the read fail even for root, which removing the
  // read permission would not do.
  fs::create_directories(bat / "capacity");                         // unreadable as a file
  write_file(bat / "energy_now", std::string(10 * 1024 * 1024, '7'));  // 10 MB
  // Written without a closing newline, so the parser must not depend on one. It is also the good
  // value that has to survive among the bad ones.
  write_file(bat / "power_now", "5000000");
  // A name that is not UTF-8 comes through repaired.
  fs::path odd = t.path / "sys/class/power_supply" / std::string("BAT\xff");
  write_file(odd / "type", "Battery");
  json data = bat_data(tools, t.path)["data"];
  // Stops here if either battery is missing. Otherwise the loop below could pass without having
  // looked at BAT0 at all.
  ASSERT_EQ(data["batteries"].size(), 2u);
  for (const auto& b : data["batteries"]) {
    // The batteries are told apart by name, so the test does not depend on the order in which the
    // folder is listed.
    if (b["name"] != "BAT0") {
      // These three bytes are U+FFFD, the replacement character, put in place of the single byte
      // 0xff. A name is repaired because the record needs one.
      EXPECT_EQ(b["name"], "BAT\xEF\xBF\xBD");
      continue;
    }
    // Unlike the name, a descriptive text that is not UTF-8 is dropped whole, so "Acme" does not
    // come through either.
    EXPECT_EQ(b["manufacturer"], nullptr);
    EXPECT_EQ(b["model"], nullptr);
    EXPECT_EQ(b["percent"], nullptr);
    // Seven million digits make a number past every float: unknown.
    EXPECT_EQ(b["energy_now_wh"], nullptr);
    // The battery is discharging at a known 5 W, but without an energy figure there is nothing to
    // divide, so the time is unknown too.
    EXPECT_EQ(b["time_remaining_h"], nullptr);
    EXPECT_EQ(b["power_w"], 5.0);
  }
}

// "online" has three outcomes: "1" is true, another number such as "2" is false, and text that is
// no number is null. With one input, "on_ac" follows it; with none it is null, not false.
TEST(PowerBattery, InputsAndMainsState) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  struct Case {
    BatFiles inputs;
    json ac;
    // Kept as json and not as bool so that a case can expect null, meaning the mains state is
    // unknown.
    json on_ac;
  };
  const std::vector<Case> cases = {
      {{{"AC/type", "Mains"}, {"AC/online", "2"}}, json::parse(R"([{"name":"AC","online":false,"type":"Mains"}])"),
       false},
      {{{"ucsi/type", "USB"}, {"ucsi/online", "1"}}, json::parse(R"([{"name":"ucsi","online":true,"type":"USB"}])"),
       true},
      {{{"AC/type", "Mains"}, {"AC/online", "yes"}}, json::parse(R"([{"name":"AC","online":null,"type":"Mains"}])"),
       nullptr},
      // Other supply types, and supplies without a type, are not inputs.
      {{{"wacom/type", "UPS"}, {"wacom/online", "1"}, {"ghost/online", "1"}}, json::array(), nullptr},
  };
  for (const auto& c : cases) {
    TempDir t;
    BatFiles files = c.inputs;
    // Without a system battery "data" has no "on_ac" member at all, so each case needs one for the
    // mains state to be reported.
    files.push_back({"BAT0/type", "Battery"});
    bat_tree(t.path, files);
    json data = bat_data(tools, t.path)["data"];
    EXPECT_EQ(data["ac"], c.ac);
    EXPECT_EQ(data["on_ac"], c.on_ac);
  }
}

// The parser is checked on bare texts first, then the query with a fake upower that answers for
// one battery and for the summary device.
TEST(PowerBattery, UpowerTemperatureAndSummary) {
  using power::parse_upower_temperature;
  // Indentation, the line before and the unit after the number are all passed over.
  EXPECT_EQ(parse_upower_temperature("  native-path: BAT0\n    temperature:         31.2 degrees C\n"), 31.2);
  // Only the first temperature line is looked at.
  EXPECT_EQ(parse_upower_temperature("temperature: 0 degrees\ntemperature: 40\n"), std::nullopt);
  EXPECT_EQ(parse_upower_temperature("temperature: warm\n"), std::nullopt);
  EXPECT_EQ(parse_upower_temperature("temperature:\n"), std::nullopt);
  // The label has to begin the line once the indent is gone. A longer name that merely ends in
  // "temperature:" is a different property.
  EXPECT_EQ(parse_upower_temperature("  battery-temperature: 30\n"), std::nullopt);
  EXPECT_EQ(parse_upower_temperature(""), std::nullopt);

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // The tool is called as "upower -i PATH", so the script's $2 is the device path. The doubled
  // percent sign is printf's way to print one.
  tools.add("upower",
            "case \"$2\" in\n"
            "  */DisplayDevice) printf '  power supply: yes\\n  percentage: 60%%\\n';;\n"
            "  */battery_BAT0) printf '    temperature:         31.2 degrees C\\n';;\n"
            "  *) exit 1;;\n"
            "esac\n");
  TempDir t;
  // BAT1 has its own "temp" (255 tenths, 25.5 degrees) and BAT0 has none, so just BAT0 needs the
  // tool.
  bat_tree(t.path, {{"BAT0/type", "Battery"}, {"BAT1/type", "Battery"}, {"BAT1/temp", "255"}});
  json data = bat_data(tools, t.path)["data"];
  ASSERT_EQ(data["batteries"].size(), 2u);
  for (const auto& b : data["batteries"]) EXPECT_EQ(b["temperature_c"], b["name"] == "BAT0" ? 31.2 : 25.5);
  EXPECT_EQ(data["upower"], "  power supply: yes\n  percentage: 60%\n");  // untrimmed
  // upower asked once for the battery without "temp", once for the summary.
  std::string calls = tools.calls();
  EXPECT_NE(calls.find("upower -i /org/freedesktop/UPower/devices/battery_BAT0\n"), std::string::npos);
  // This shows that sysfs comes first: a tool started for BAT1 would cost a process for a figure
  // already known.
  EXPECT_EQ(calls.find("battery_BAT1"), std::string::npos);
  EXPECT_NE(calls.find("upower -i /org/freedesktop/UPower/devices/DisplayDevice\n"), std::string::npos);
}

}  // namespace

namespace {

// Random texts built from pieces of a real line, so that many come near the label or the number
// format. The fixed seed makes a failing text come back on the next run.
TEST(PowerBattery, MutatedUpowerListings) {
  std::mt19937 rng(101);
  static constexpr char kBytes[] = "temperature: 31.2 degrees C\n\t\0\xff-e+.";  // with its NUL inside
  // The explicit length keeps the NUL in the middle, where a plain C string would end, and leaves
  // out the closing one. The "-" after \xff matters as well: a hex digit there, such as the "e",
  // would be read as part of the escape.
  const std::string alphabet(kBytes, sizeof kBytes - 1);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = zorq_test::random_text(rng, alphabet, 200);
    // No value is a fine answer. A value must be above zero, and a NaN fails this too, since it
    // compares false with everything.
    if (auto v = power::parse_upower_temperature(text)) { EXPECT_GT(*v, 0) << text; }
  }
}

}  // namespace
