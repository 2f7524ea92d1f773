// Printers (lpstat texts), Bluetooth (BlueZ object map, rfkill tree) and
// audio devices (pw-dump JSON, wpctl lines), each parser on fixtures and each
// query against fake tools.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/peripherals/audio.hpp"
#include "modules/peripherals/bluetooth.hpp"
#include "modules/peripherals/printers.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

std::string devs_fixture(const char* name) { return zorq_test::read_file(zorq_test::fixture(std::string("peripherals/") + name)); }

TEST(PeripheralsPrinters, QueuesAndDetails) {
  json p = peripherals::printer_records(devs_fixture("lpstat-lp.txt"));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0]["name"], "Office_Laser");
  EXPECT_EQ(p[0]["enabled"], true);
  EXPECT_EQ(p[0]["status"], "Office_Laser is idle.  enabled since Mon 14 Dec 2026 09:12:01");
  EXPECT_EQ(p[0]["description"], "Office laser");
  EXPECT_EQ(p[0]["location"], "Room 2.14");
  EXPECT_EQ(p[0]["form_mounted"], "");
  EXPECT_EQ(p[0]["printer_types"], "unknown");
  EXPECT_EQ(p[0]["on_fault"], "no alert");
  EXPECT_EQ(p[0].count("users_allowed"), 1u);
  EXPECT_EQ(p[0].count("banner_required"), 0u);  // no colon
  EXPECT_EQ(p[1]["enabled"], false);
  EXPECT_EQ(p[1]["printer_types"], "0x801c");  // blank before the colon, no trailing '_'
  EXPECT_EQ(p[1]["status"], "overridden");      // a detail key replaces the member
  EXPECT_EQ(p[1]["name"], "replaced");          // so does "NAME", lower-cased
  EXPECT_EQ(p[1]["location"], "");
  EXPECT_EQ(peripherals::printer_records(""), json::array());
  EXPECT_EQ(peripherals::printer_records("printer \n\tÄRGER Ü: x\n")[0],
            json::parse(R"({"name":"","status":"","enabled":true,"ärger_ü":"x"})"));
}

TEST(PeripheralsPrinters, JobsAndDefault) {
  EXPECT_EQ(peripherals::print_job_record("lab-1-12 alice 1024 Mon 14 Dec"),
            json::parse(R"({"job":"lab-1-12","user":"alice","size":"1024","raw":"lab-1-12 alice 1024 Mon 14 Dec"})"));
  EXPECT_EQ(peripherals::print_job_record("Office_Laser-7 bob"),
            json::parse(R"({"job":"Office_Laser-7","user":"bob","size":null,"raw":"Office_Laser-7 bob"})"));
  EXPECT_EQ(peripherals::print_job_record(""), json::parse(R"({"job":null,"user":null,"size":null,"raw":""})"));
  EXPECT_EQ(peripherals::default_destination("system default destination: Office_Laser\n"), "Office_Laser");
  EXPECT_EQ(peripherals::default_destination("a: b : c: d"), "b");
  EXPECT_EQ(peripherals::default_destination("x:y: z\n"), "z");
  EXPECT_EQ(peripherals::default_destination("no system default destination\n"), nullptr);
}

TEST(PeripheralsPrinters, Query) {
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    json e = peripherals::printers(tools.host()).value;
    EXPECT_EQ(e["_availability"]["status"], "missing_dependency");
    EXPECT_EQ(e["_availability"]["reason"], "lpstat is not installed. Install with: sudo apt install cups-client");
    EXPECT_EQ(e["data"], nullptr);
  }
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  write_file(tools.dir.path / "lp.txt", devs_fixture("lpstat-lp.txt"));
  write_file(tools.dir.path / "o.txt", devs_fixture("lpstat-o.txt"));
  auto d = tools.dir.path.string();
  tools.add("lpstat", "case \"$*\" in\n"
                      "  '-l -p') cat '" + d + "/lp.txt';;\n"
                      "  -d) echo 'system default destination: lab-1';;\n"
                      "  -o) cat '" + d + "/o.txt';;\n"
                      "  -r) echo ' scheduler is running ';;\n"
                      "  -v) echo 'device for lab-1: ipp://alice:s3cret@printer.local/ipp';;\n"
                      "esac\n");
  json e = peripherals::printers(tools.host()).value;
  EXPECT_EQ(e["_availability"]["status"], "available");
  const json& data = e["data"];
  EXPECT_EQ(data["printers"].size(), 2u);
  EXPECT_EQ(data["default"], "lab-1");
  ASSERT_EQ(data["jobs"].size(), 2u);
  EXPECT_EQ(data["jobs"][0]["size"], "1024");
  EXPECT_EQ(data["jobs"][1]["raw"], "Office_Laser-7 bob");
  EXPECT_EQ(data["scheduler"], "scheduler is running");
  EXPECT_EQ(data["devices"].get<std::string>().find("s3cret"), std::string::npos);
  EXPECT_EQ(tools.calls(), "lpstat -l -p\nlpstat -d\nlpstat -o\nlpstat -r\nlpstat -v\n");
}

TEST(PeripheralsBluetooth, ObjectMap) {
  auto r = peripherals::bluez_records(devs_fixture("bluez-objects.json"));
  ASSERT_TRUE(r);
  const json& adapters = (*r)["adapters"];
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0], json::parse(R"({"path":"/org/bluez/hci0","address":"00:1A:7D:DA:71:13","name":"laptop",
      "powered":true,"discoverable":false,"discovering":false,"pairable":true})"));
  EXPECT_EQ(adapters[1]["path"], "/org/bluez/hci1");
  EXPECT_EQ(adapters[1]["name"], nullptr);
  EXPECT_EQ(adapters[2]["path"], "/org/bluez/hci10");  // byte order: a prefix first
  EXPECT_EQ(adapters[2]["powered"], "yes");             // copied as it stands
  std::vector<json> names;
  for (const auto& d : (*r)["devices"]) names.push_back(d["name"]);
  // Paired first (Zeta before alpha, then "both" of the adapter object), then the rest; no name sorts as "".
  EXPECT_EQ(json(names), json::parse(R"(["Zeta","alpha","both",null,"Beacon"])"));
  const json& alpha = (*r)["devices"][1];
  EXPECT_EQ(alpha["battery"], 80);
  EXPECT_EQ(alpha["rssi"], -61);
  EXPECT_EQ(alpha["icon"], "audio-headset");
  EXPECT_EQ((*r)["devices"][0]["battery"], nullptr);
  EXPECT_EQ((*r)["devices"][0].size(), 10u);

  EXPECT_EQ(peripherals::bluez_records("not json"), std::nullopt);
  for (const char* other : {"[]", R"({"data":[]})", R"({"data":[[]]})", R"({"data":{"a":1}})", "null",
                            R"({"data":[{"/x":5,"/y":{"org.bluez.Device1":7}}]})"}) {
    auto o = peripherals::bluez_records(other);
    ASSERT_TRUE(o) << other;
    EXPECT_EQ((*o)["adapters"], json::array()) << other;
    if (std::string(other).find("/y") == std::string::npos) {
      EXPECT_EQ((*o)["devices"], json::array()) << other;
    }
  }
}

TEST(PeripheralsBluetooth, SwitchesAndQuery) {
  TempDir t;
  fs::path rf = t.path / "sys/class/rfkill";
  write_file(rf / "rfkill0/type", "wlan\n");
  write_file(rf / "rfkill0/soft", "0\n");
  write_file(rf / "rfkill1/type", "bluetooth\n");
  write_file(rf / "rfkill1/soft", "1\n");
  write_file(rf / "rfkill1/hard", "\n");
  write_file(rf / "rfkill2/type", "Bluetooth\n");
  EXPECT_EQ(peripherals::bluetooth_switches(core::Host{.root = t.path}),
            json::parse(R"([{"soft_blocked":"1","hard_blocked":null}])"));
  EXPECT_EQ(peripherals::bluetooth_switches(core::Host{.root = t.path / "none"}), json::array());
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("busctl", devs_fixture("bluez-objects.json"));
    json e = peripherals::bluetooth(tools.host(t.path)).value;
    EXPECT_EQ(e["_availability"]["status"], "missing_dependency");
    EXPECT_EQ(e["_availability"]["reason"], "bluetoothctl is not installed. Install with: sudo apt install bluez");
    EXPECT_EQ(tools.calls(), "");
  }
  struct Case {
    std::string out;
    int code;
    bool busctl;
    const char* status;
  };
  for (const auto& c : std::vector<Case>{{devs_fixture("bluez-objects.json"), 0, true, "available"},
                                         {devs_fixture("bluez-objects.json"), 1, true, "unsupported"},
                                         {"Failed to connect", 0, true, "unsupported"},
                                         {"", 0, false, "unsupported"},
                                         {R"({"data":[]})", 0, true, "available"}}) {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("bluetoothctl", "exit 0\n");
    if (c.busctl) tools.prints("busctl", c.out, c.code);
    json e = peripherals::bluetooth(tools.host(t.path)).value;
    EXPECT_EQ(e["_availability"]["status"], c.status) << c.out;
    if (std::string(c.status) == "unsupported") {
      EXPECT_EQ(e["_availability"]["reason"], "BlueZ service not running or no Bluetooth adapter");
      EXPECT_EQ(e["data"], nullptr);
    } else {
      EXPECT_EQ(e["data"]["rfkill"].size(), 1u);
    }
  }
}

TEST(PeripheralsAudio, WpctlLines) {
  struct Case {
    const char* line;
    json volume;
    bool muted;
  };
  for (const auto& c : std::vector<Case>{{"Volume: 0.40\n", 40.0, false},
                                         {"Volume: 0.55 [MUTED]\n", 55.0, true},
                                         {"Volume: 1.50", 150.0, false},
                                         {"Volume: 0.005", 1.0, false},
                                         {"Volume:", nullptr, false},
                                         {"Volume: nan MUTED", nullptr, true},
                                         {"", nullptr, false},
                                         {"Translate error", nullptr, false}}) {
    auto [volume, muted] = peripherals::parse_wpctl_volume(c.line);
    EXPECT_EQ(volume, c.volume) << c.line;
    EXPECT_TRUE(volume.is_null() || volume.is_number_float()) << c.line;
    EXPECT_EQ(muted, c.muted) << c.line;
  }
}

TEST(PeripheralsAudio, DevicesFromPwDump) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("wpctl", "case \"$2\" in 40) echo 'Volume: 0.40';; 41) echo 'Volume: 0.55 [MUTED]';; *) exit 1;; esac\n");
  json data = peripherals::audio_data(tools.host(), devs_fixture("pw-dump.json"), true);
  EXPECT_EQ(data["default_sink"], "alsa_output.pci-0000_00_1f.3.analog-stereo");  // "settings" ignored, first entry kept
  EXPECT_EQ(data["default_source"], "gone.source");
  EXPECT_EQ(data["server"], json::parse(R"({"name":"pipewire-0","version":"1.0.5"})"));
  EXPECT_EQ(data["pulse_compat"], true);
  ASSERT_EQ(data["devices"].size(), 3u);
  EXPECT_EQ(data["devices"][0], json::parse(R"({"api":"alsa","bus":"pci","default":true,
      "description":"Built-in Audio Analog Stereo","form_factor":"internal","id":40,"kind":"output","muted":false,
      "name":"alsa_output.pci-0000_00_1f.3.analog-stereo","state":"running","volume":40.0})"));
  EXPECT_EQ(data["devices"][1]["description"], "USB Mic");  // the nick
  EXPECT_EQ(data["devices"][1]["kind"], "input");
  EXPECT_EQ(data["devices"][1]["default"], false);  // the default source no longer exists
  EXPECT_EQ(data["devices"][1]["muted"], true);
  EXPECT_EQ(data["devices"][2]["description"], nullptr);
  EXPECT_EQ(data["devices"][2]["volume"], nullptr);  // wpctl failed
  EXPECT_EQ(data["devices"][2]["form_factor"], nullptr);
  EXPECT_EQ(tools.calls(), "wpctl get-volume 40\nwpctl get-volume 41\nwpctl get-volume 42\n");
  json none = peripherals::audio_data(tools.host(), "not json", false);
  EXPECT_EQ(none, json::parse(R"({"default_sink":null,"default_source":null,"devices":[],"pulse_compat":false,
      "server":null})"));
  EXPECT_EQ(peripherals::audio_data(tools.host(), R"({"type":"PipeWire:Interface:Core"})", false)["server"], nullptr);
}

TEST(PeripheralsAudio, Query) {
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    json e = peripherals::audio(tools.host()).value;
    EXPECT_EQ(e["_availability"]["reason"], "pw-dump is not installed. Install with: sudo apt install wireplumber");
  }
  struct Case {
    const char* systemctl;
    bool pulse;
  };
  for (const auto& c : std::vector<Case>{{"echo ' active '", true}, {"echo inactive; exit 3", false},
                                         {"exit 0", false}, {nullptr, false}}) {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("pw-dump", devs_fixture("pw-dump.json"));
    if (c.systemctl) tools.add("systemctl", std::string(c.systemctl) + "\n");
    json e = peripherals::audio(tools.host()).value;
    EXPECT_EQ(e["_availability"]["status"], "available");
    EXPECT_EQ(e["data"]["pulse_compat"], c.pulse);
    EXPECT_EQ(e["data"]["devices"].size(), 3u);
    if (c.systemctl) {
      EXPECT_NE(tools.calls().find("systemctl --user is-active pipewire-pulse"), std::string::npos);
    }
  }
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  write_file(tools.dir.path / "pw-dump", "not a program");  // cannot start
  ::chmod((tools.dir.path / "pw-dump").c_str(), 0644);
  json e = peripherals::audio(tools.host()).value;
  EXPECT_EQ(e["_availability"]["status"], "unsupported");
  EXPECT_EQ(e["_availability"]["reason"], "PipeWire not running");
}

}  // namespace
