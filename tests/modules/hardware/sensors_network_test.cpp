// Thermal zones, the sensor reply and network adapters over fake sysfs
// trees; lm-sensors through a fake tool.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../fake_tools.hpp"
#include "modules/hardware/audio_net.hpp"
#include "modules/hardware/sensors.hpp"
#include "support/fixtures.hpp"
#include "sysfs_tree.hpp"

using core::json;
namespace fs = std::filesystem;

namespace {

// Reads through a const reference, so "_availability" must be present: nlohmann's const operator[]
// does not insert a missing key, it asserts.
json hwb_status(const core::Envelope& e) { return e.value["_availability"]; }

// One chip in hwmon's own units, millidegrees: 45000 is expected back as 45.0 and 100000 as 100.0.
// There is no temp1_max file, so the expected row has a null "max", and no fan file either.
void hwb_hwmon(const fs::path& root) {
  hw_tree::attrs(root / "sys/class/hwmon/hwmon0",
                 {{"name", "coretemp\n"}, {"temp1_input", "45000\n"}, {"temp1_crit", "100000\n"},
                  {"temp1_label", "Package id 0\n"}});
}

}  // namespace

// The reading is the number in temp divided by 1000, and a zone whose temp gives no number stays
// listed with a null reading. Eight folders are made and six are expected back.
TEST(ThermalZones, MillidegreesKeepTheirDecimals) {
  zorq_test::TempDir dir;
  const fs::path zones = dir.path / "sys/class/thermal";
  hw_tree::attrs(zones / "thermal_zone0", {{"temp", "45500\n"}, {"type", "x86_pkg_temp\n"}});
  // A reading below zero that divides evenly: -1000 must come out as the float -1.0.
  hw_tree::attrs(zones / "thermal_zone1", {{"temp", "-1000\n"}, {"type", "acpitz\n"}});
  hw_tree::attrs(zones / "thermal_zone2", {{"type", "iwlwifi_1\n"}});
  hw_tree::attrs(zones / "thermal_zone3", {{"temp", "abc"}, {"type", ""}});
  // A well-formed number too large for a double, which must end as null and not as infinity.
  hw_tree::attrs(zones / "thermal_zone4", {{"temp", "1e400"}});
  hw_tree::attrs(zones / "thermal_zone5", {{"temp", "27"}});
  // These two hold a temp file but must be left out because of their names: one is a different
  // kind of entry, the other stops one letter short of "thermal_zone".
  hw_tree::attrs(zones / "cooling_device0", {{"temp", "1000"}, {"type", "Processor"}});
  hw_tree::attrs(zones / "thermal_zon", {{"temp", "1000"}});

  json got = hardware::thermal_zones(core::Host{.root = dir.path});
  // Keyed by zone name because directory order is not fixed.
  std::map<std::string, json> by_zone;
  for (const auto& z : got) by_zone[z["zone"]] = z;
  // Has to stop the test before the lookups below: operator[] would insert a null for a missing
  // zone, and the is_null checks would then pass on a zone that was not reported.
  ASSERT_EQ(by_zone.size(), 6u) << got.dump();
  EXPECT_EQ(by_zone["thermal_zone0"], json::parse(R"({"celsius":45.5,"type":"x86_pkg_temp","zone":"thermal_zone0"})"));
  // Compared as text because json equality treats -1 and -1.0 as equal; only the dump shows that
  // the value stayed a float.
  EXPECT_EQ(by_zone["thermal_zone1"].dump(), R"({"celsius":-1.0,"type":"acpitz","zone":"thermal_zone1"})");
  EXPECT_TRUE(by_zone["thermal_zone2"]["celsius"].is_null());
  EXPECT_TRUE(by_zone["thermal_zone3"]["celsius"].is_null());
  EXPECT_TRUE(by_zone["thermal_zone3"]["type"].is_null());
  EXPECT_TRUE(by_zone["thermal_zone4"]["celsius"].is_null());
  // No guess is made about the unit: a small 27 is still divided by 1000.
  EXPECT_EQ(by_zone["thermal_zone5"]["celsius"], 0.027);
}

// The cases fit one rule: hot when celsius is above crit minus 10. With crit 100 the limit is 90,
// so 90.1 is hot and 90 is not.
TEST(Sensors, NearCriticalIsStrictAndNeedsANumericCrit) {
  struct Case {
    const char* reading;
    bool hot;
  };
  // A reading that is text, null or absent counts as 0, while crit has to be a number. So "95"
  // against crit 100 is 0 > 90, false, and against crit 5 it is 0 > -5, true. With crit -20 the
  // limit is -30, which 0 exceeds. Something that is not an object is not hot.
  for (const auto& c : std::vector<Case>{{R"({"celsius":91,"crit":100})", true},
                                         {R"({"celsius":90,"crit":100})", false},
                                         {R"({"celsius":90.1,"crit":100.0})", true},
                                         {R"({"celsius":91,"crit":null})", false},
                                         {R"({"celsius":91})", false},
                                         {R"({"celsius":"95","crit":100})", false},
                                         {R"({"celsius":"95","crit":5})", true},  // text counts as 0
                                         {R"({"crit":5})", true},
                                         {R"({"celsius":null,"crit":-20})", true},
                                         {R"([91,100])", false}})
    EXPECT_EQ(hardware::is_near_critical(json::parse(c.reading)), c.hot) << c.reading;
}

// A temperature or a thermal zone makes the status "available"; fans alone do not. The reason is
// chosen separately and is empty as soon as there is a fan, so the fan-only case is "unsupported"
// with no reason.
TEST(Sensors, StatusFollowsReadingsAndTheReasonFollowsFans) {
  const std::string kNoFans = "No fan speed sensors exposed (common on laptops whose EC hides fans)";
  const json fan = json::array({{{"chip", "thinkpad"}, {"label", "fan1"}, {"rpm", 2100}}});
  const json temp = json::array({{{"chip", "coretemp"}, {"label", "Core 0"}, {"celsius", 40.0}}});
  const json zone = json::array({{{"zone", "thermal_zone0"}, {"celsius", 40.0}, {"type", "acpitz"}}});
  struct Case {
    json temps, fans, zones;
    std::string status, reason;
  };
  const std::string kNone = "No temperature or fan sensors are exposed to the system (common in virtual machines)";
  for (const auto& c : std::vector<Case>{{json::array(), json::array(), json::array(), "unsupported", kNone},
                                         {json::array(), fan, json::array(), "unsupported", ""},
                                         {temp, json::array(), json::array(), "available", kNoFans},
                                         {json::array(), json::array(), zone, "available", kNoFans},
                                         {temp, fan, zone, "available", ""}}) {
    // The lists are passed in directly, so no sysfs tree is needed; the false comes back as
    // lm_sensors_installed.
    auto e = hardware::sensors_reply(c.temps, c.fans, nullptr, false, c.zones);
    EXPECT_EQ(hwb_status(e), (json{{"status", c.status}, {"reason", c.reason}}));
    EXPECT_EQ(e.value["data"]["fans"], c.fans);
    EXPECT_EQ(e.value["data"]["lm_sensors_installed"], false);
  }
}

// The order of the parts matters: the case without the tool has to run before prints() puts a fake
// "sensors" in place for the rest of the test.
TEST(Sensors, LmSensorsThroughTheToolWhenItIsThere) {
  zorq_test::TempDir dir;
  hwb_hwmon(dir.path);
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  {
    auto e = hardware::sensors(tools.host(dir.path));
    EXPECT_EQ(hwb_status(e)["status"], "available");
    EXPECT_EQ(e.value["data"]["temperatures"],
              json::parse(R"([{"celsius":45.0,"chip":"coretemp","crit":100.0,"label":"Package id 0","max":null}])"));
    EXPECT_TRUE(e.value["data"]["lm_sensors"].is_null());
    EXPECT_EQ(e.value["data"]["lm_sensors_installed"], false);
    // An empty call log shows that the missing tool was not even tried.
    EXPECT_EQ(tools.calls(), "");
  }
  tools.prints("sensors", R"({"coretemp-isa-0000":{"Adapter":"ISA adapter"}})");
  {
    auto e = hardware::sensors(tools.host(dir.path));
    EXPECT_EQ(e.value["data"]["lm_sensors"], json::parse(R"({"coretemp-isa-0000":{"Adapter":"ISA adapter"}})"));
    EXPECT_EQ(e.value["data"]["lm_sensors_installed"], true);
    EXPECT_EQ(tools.calls(), "sensors -j\n");
  }
  // Three failures of an installed tool: good JSON with exit code 1, text that is not JSON, and no
  // output at all. The data is null in each, yet the tool still counts as installed, which tells
  // these apart from the first part.
  for (auto [text, code] : std::vector<std::pair<std::string, int>>{{"{\"a\":1}", 1}, {"not json", 0}, {"", 0}}) {
    tools.prints("sensors", text, code);
    auto e = hardware::sensors(tools.host(dir.path));
    EXPECT_TRUE(e.value["data"]["lm_sensors"].is_null()) << text;
    EXPECT_EQ(e.value["data"]["lm_sensors_installed"], true);
  }
}

TEST(NetworkAdapters, InterfacesAndBluetoothFromSysfs) {
  zorq_test::TempDir dir;
  const fs::path& root = dir.path;
  const fs::path net = root / "sys/class/net";
  hw_tree::attrs(net / "lo", {{"address", "00:00:00:00:00:00\n"}, {"mtu", "65536\n"}, {"operstate", "unknown\n"}});
  hw_tree::attrs(net / "enp3s0", {{"address", "3c:7c:3f:aa:bb:cc\n"},
                                  {"mtu", "1500\n"},
                                  {"operstate", "up\n"},
                                  {"speed", "1000\n"}});
  // The driver name comes from the link's target. The module folder made next has no version file,
  // so driver_version is expected to be null.
  hw_tree::driver_link(root, net / "enp3s0/device/driver", "r8169");
  hw_tree::attrs(root / "sys/module/r8169", {});
  // A phy80211 folder marks this one as wireless; wlp2s0 below is marked by a wireless folder
  // instead. A speed of -1 is no speed.
  hw_tree::attrs(net / "wlx00c0ca", {{"operstate", "down\n"}, {"speed", "-1\n"}, {"phy80211/name", "phy1"}});
  hw_tree::driver_link(root, net / "wlx00c0ca/device/driver", "rtl8xxx-usb");
  hw_tree::attrs(root / "sys/module/rtl8xxx_usb", {{"version", "5.6.4\n"}});
  hw_tree::attrs(net / "wlp2s0", {{"speed", "abc"}, {"wireless/link", ""}});
  fs::create_directories(net / "wlp2s0/device");
  // The link names itself and cannot be resolved, but its target text still ends in "driver", and
  // that is the name expected below. The device folder is real, so the adapter stays physical.
  fs::create_symlink("driver", net / "wlp2s0/device/driver");  // a link loop
  hw_tree::attrs(net / "veth1", {{"speed", "99999999999999999999"}});
  fs::create_symlink("../nowhere", net / "veth1/device");  // broken: not physical
  hw_tree::attrs(net / "dummy0", {{"speed", "0"}});
  // A leading plus sign is accepted in a speed: this gives 100.
  hw_tree::attrs(net / "bad", {{"speed", "+100"}});
  const fs::path bt = root / "sys/class/bluetooth";
  fs::create_directories(bt / "hci0");
  hw_tree::driver_link(root, bt / "hci0/device/driver", "btusb");
  // A name with a colon after the adapter's is not an adapter and must not be listed.
  fs::create_directories(bt / "hci0:11");
  fs::create_directories(bt / "hci1");

  json data = hardware::net_adapters_data(core::Host{.root = root});
  std::map<std::string, json> by_name;
  for (const auto& i : data["interfaces"]) by_name[i["name"]] = i;
  // Guards the lookups below, which would insert null for an interface that is missing.
  ASSERT_EQ(by_name.size(), 7u);
  EXPECT_EQ(by_name["lo"], json::parse(R"({"driver":null,"driver_version":null,"mac":"00:00:00:00:00:00",
      "mtu":"65536","name":"lo","physical":false,"speed_mbps":null,"state":"unknown","wireless":false})"));
  EXPECT_EQ(by_name["enp3s0"], json::parse(R"({"driver":"r8169","driver_version":null,"mac":"3c:7c:3f:aa:bb:cc",
      "mtu":"1500","name":"enp3s0","physical":true,"speed_mbps":1000,"state":"up","wireless":false})"));
  // The driver's version is found under its module name ("-" as "_").
  EXPECT_EQ(by_name["wlx00c0ca"]["driver_version"], "5.6.4");
  EXPECT_EQ(by_name["wlx00c0ca"]["wireless"], true);
  EXPECT_TRUE(by_name["wlx00c0ca"]["speed_mbps"].is_null());
  EXPECT_EQ(by_name["wlp2s0"]["wireless"], true);
  EXPECT_EQ(by_name["wlp2s0"]["physical"], true);
  EXPECT_EQ(by_name["wlp2s0"]["driver"], "driver");
  EXPECT_TRUE(by_name["wlp2s0"]["driver_version"].is_null());
  EXPECT_EQ(by_name["veth1"]["physical"], false);
  for (auto name : {"wlp2s0", "veth1", "dummy0"}) EXPECT_TRUE(by_name[name]["speed_mbps"].is_null()) << name;
  EXPECT_EQ(by_name["bad"]["speed_mbps"], 100);

  std::map<std::string, json> adapters;
  for (const auto& a : data["bluetooth"]) adapters[a["name"]] = a;
  EXPECT_EQ(adapters, (std::map<std::string, json>{{"hci0", {{"driver", "btusb"}, {"name", "hci0"}}},
                                                   {"hci1", {{"driver", nullptr}, {"name", "hci1"}}}}));

  // With no sysfs at all both keys are still there, each with an empty list, so callers need not
  // test for them.
  zorq_test::TempDir empty;
  EXPECT_EQ(hardware::net_adapters_data(core::Host{.root = empty.path}),
            (json{{"bluetooth", json::array()}, {"interfaces", json::array()}}));
}

// The whole text must be a positive number that fits a signed 64-bit integer; otherwise the result
// is null. "10 " fails on its trailing space, so the newline of a sysfs file has to be trimmed
// before the call.
TEST(NetworkAdapters, SpeedText) {
  struct Case {
    const char* text;
    json mbps;
  };
  for (const auto& c : std::vector<Case>{{"1000", 1000},
                                         {"1", 1},
                                         {"0", nullptr},
                                         {"-1", nullptr},
                                         {"abc", nullptr},
                                         {"10 ", nullptr},
                                         {"", nullptr},
                                         {"9223372036854775807", 9223372036854775807LL},
                                         {"99999999999999999999", nullptr}})
    EXPECT_EQ(hardware::speed_mbps(c.text), c.mbps) << c.text;
}
