// The drivers module's pure pieces: taint names, module lines, blacklist and
// package lines, PCI and USB rows, fwupd rows and the journal record.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/regex.hpp"
#include "modules/drivers/drivers.hpp"
#include "modules/drivers/rows.hpp"
#include "modules/logs/journal.hpp"

using nlohmann::json;

TEST(DriversRows, TaintNamesAndValues) {
  using V = std::vector<std::string>;
  EXPECT_EQ(drivers::taint_flags(12289), (V{"proprietary module", "out-of-tree module", "unsigned module"}));
  EXPECT_EQ(drivers::taint_flags((1 << 2) | (1 << 3) | (1 << 5) | (1 << 8) | (1 << 10)), V{});
  EXPECT_EQ(drivers::taint_flags((1 << 7) | (1 << 9)), (V{"kernel died recently (OOPS)", "kernel warning (WARN)"}));
  EXPECT_EQ(drivers::taint_flags(0), V{});
  struct Case {
    const char* text;
    uint64_t value;
  };
  for (const Case& c : {Case{"+12289", 12289}, Case{"-1", 0}, Case{"99999999999999999999", 0}, Case{"+", 0},
                        Case{"12a", 0}, Case{"18446744073709551615", UINT64_MAX}})
    EXPECT_EQ(drivers::parse_taint(std::string_view(c.text)), c.value) << c.text;
  EXPECT_EQ(drivers::parse_taint(std::nullopt), 0u);
}

TEST(DriversRows, ModuleNames) {
  for (const std::string& ok : std::vector<std::string>{"virtio_net", "snd-hda-intel", std::string(64, 'a'), "a"})
    EXPECT_TRUE(drivers::is_valid_module_name(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", std::string(65, 'a'), "a.b", "a/b", "a b", "-h", "--help", "abc\n", "-Fx"})
    EXPECT_FALSE(drivers::is_valid_module_name(bad)) << bad;
}

TEST(DriversRows, ProcModulesLines) {
  json nvidia = drivers::module_fields("nvidia 56823808 2 nvidia_uvm,nvidia_modeset, Live 0x0000000000000000 (POE)");
  EXPECT_EQ(nvidia, json::parse(R"({"name":"nvidia","size":56823808,"used_by_count":2,
      "used_by":["nvidia_uvm","nvidia_modeset"],"state":"Live"})"));
  EXPECT_EQ(drivers::module_fields("snd 1 0 - Live")["used_by"], json::array());
  json three = drivers::module_fields("x 12 0");
  EXPECT_TRUE(three["used_by"].is_null());
  EXPECT_TRUE(three["state"].is_null());
  EXPECT_TRUE(drivers::module_fields("x 12k 0 - Live")["size"].is_null());
  EXPECT_EQ(drivers::module_fields("")["name"], "");
}

TEST(DriversRows, BlacklistAndPackageLines) {
  struct Case {
    const char* line;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"blacklist nouveau", "nouveau"},
      {"  blacklist pcspkr  ", "pcspkr"},
      {"blacklist  two", "two"},
      {"blacklist x # why", "x"},
      {"blacklist x#why", "x"},
      {"blacklist nouveau  # breaks suspend", "nouveau"},
      {"blacklist # nothing named", std::nullopt},
      {"# blacklist nouveau", std::nullopt},
      {"Blacklist nouveau", std::nullopt},
      {"blacklist", std::nullopt},
      {"blacklist   ", std::nullopt},
      {"blacklist\tx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(drivers::blacklisted_module(c.line), c.name) << c.line;

  const core::util::Regex pattern(drivers::kDriverPackagePattern, core::util::Regex::kDollarEndOnly);
  for (const char* name : {"nvidia-driver-535", "linux-modules-nvidia-535-generic", "linux-firmware",
                           "firmware-sof-signed", "v4l2loopback-dkms", "intel-microcode", "bcmwl-kernel-source",
                           "nvidia-settings", "libnvidia-gl-550"})
    EXPECT_TRUE(drivers::manifest_package_row(pattern, std::string("ii \t") + name + "\t1.0")) << name;
  for (const char* name : {"foo-dkms-common", "linux-image-generic", "linux-headers-generic"})
    EXPECT_FALSE(drivers::manifest_package_row(pattern, std::string("ii \t") + name + "\t1.0")) << name;
  EXPECT_EQ(*drivers::manifest_package_row(pattern, "ii \tnvidia-driver-535\t535.183.01"),
            json::parse(R"({"package":"nvidia-driver-535","version":"535.183.01"})"));
  EXPECT_FALSE(drivers::manifest_package_row(pattern, "ii \tnvidia-driver-535"));
  // Held packages are installed: the manifest keeps them.
  json rows = drivers::manifest_packages("ii \tlinux-firmware\t1\nhi \tnvidia-driver-550\t550.1\nrc \tnvidia-driver-535\t5\n"
                                         "ii \tbash\t5\n");
  EXPECT_EQ(rows, json::parse(R"([{"package":"linux-firmware","version":"1"},
                                  {"package":"nvidia-driver-550","version":"550.1"}])"));
  EXPECT_EQ(drivers::installed_nvidia_packages("ii  nvidia-driver-550 550.1\nhi  nvidia-driver-535 535.9\nrc  x 1\n"),
            (std::vector<std::string>{"nvidia-driver-550 550.1", "nvidia-driver-535 535.9"}));
}

TEST(DriversRows, PciKindsAndUsbRows) {
  struct Case {
    const char* cls;
    json device;
    const char* kind;
  };
  const Case cases[] = {
      {"VGA compatible controller [0300]", "x", "Graphics"},
      {"3D controller [0302]", nullptr, "Graphics"},
      {"Network controller [0280]", "Wi-Fi 6 AX201", "Wi-Fi"},
      {"Network controller [0280]", "wireless thing", "Ethernet"},
      {"Network controller [0280]", 5, "Ethernet"},
      {"Ethernet controller [0200]", "Wireless", "Ethernet"},
      {"Multimedia video controller [0400]", nullptr, "Audio"},
      {"USB controller [0c03]", nullptr, "USB controller"},
      {"Non-Volatile memory controller [0108]", nullptr, "Storage"},
      {"", nullptr, "Other"},
  };
  for (const auto& c : cases) EXPECT_EQ(drivers::pci_kind(c.cls, c.device), c.kind) << c.cls;

  json usb = drivers::usb_driver_row(json::parse(R"({"manufacturer":"Logi","product":"Mouse","kind":"HID",
      "vendor_id":"046d","product_id":"c52b","interfaces":[{"driver":"usbhid"},{"driver":"usbhid"},{"driver":"hub"},{}]})"));
  EXPECT_EQ(usb, json::parse(R"({"bus":"usb","device":"Logi Mouse","kind":"HID","drivers":["hub","usbhid"],
      "id":"046d:c52b"})"));
  EXPECT_EQ(drivers::usb_driver_row(json::object()),
            json::parse(R"({"bus":"usb","device":" ","kind":null,"drivers":null,"id":":"})"));
  EXPECT_EQ(drivers::usb_driver_row(json::parse(R"({"interfaces":[]})"))["drivers"], json::array());
  EXPECT_EQ(drivers::usb_driver_row(5)["id"], ":");
}

TEST(DriversRows, FirmwareRows) {
  json dev = drivers::firmware_device_row(json::parse(R"({"DeviceId":"ab","Name":"UEFI","Flags":["updatable-hidden","internal"]})"));
  EXPECT_EQ(dev["updatable"], false);
  EXPECT_EQ(dev["id"], "ab");
  EXPECT_TRUE(dev["vendor"].is_null());
  EXPECT_EQ(drivers::firmware_device_row(json::parse(R"({"Flags":["updatable"]})"))["updatable"], true);
  EXPECT_EQ(drivers::firmware_device_row(json::parse(R"({"Flags":"updatable"})"))["updatable"], false);
  EXPECT_EQ(drivers::firmware_device_row(json::object())["flags"], nullptr);

  json hist = drivers::firmware_history_row(
      json::parse(R"({"Name":"Dock","Flags":["needs-reboot"],"Releases":[{"Version":"2"},{"Version":"1"}]})"));
  EXPECT_EQ(hist["release"], "2");
  EXPECT_EQ(hist["needs_reboot"], true);
  EXPECT_TRUE(drivers::firmware_history_row(json::parse(R"({"Releases":[]})"))["release"].is_null());
  EXPECT_EQ(drivers::firmware_history_row(json::object())["needs_reboot"], false);

  json upd = drivers::firmware_update_row(
      json::parse(R"({"DeviceId":"x","Releases":[{"Version":"3","Size":1024,"summary":"lower"}]})"));
  EXPECT_EQ(upd["releases"][0]["size"], 1024);
  EXPECT_TRUE(upd["releases"][0]["summary"].is_null());
  EXPECT_TRUE(upd["releases"][0]["urgency"].is_null());
  EXPECT_TRUE(drivers::firmware_update_row(json::object())["releases"].is_null());
  EXPECT_EQ(drivers::firmware_update_row(json::parse(R"({"Releases":[]})"))["releases"], json::array());

  // Failed rows: a numeric 3 (not 3.0), the text "failed", or any error.
  json rows = json::array({json{{"state", 3}, {"error", "x"}}, json{{"state", 3.0}, {"error", nullptr}},
                           json{{"state", "failed"}, {"error", nullptr}}, json{{"state", 2}, {"error", ""}},
                           json{{"state", 2}, {"error", nullptr}}});
  EXPECT_EQ(drivers::failed_history_rows(rows), 3u);

  EXPECT_EQ(drivers::fwupd_devices(R"({"Devices":{"a":1}})"), json::array());
  EXPECT_EQ(drivers::fwupd_devices("not json"), json::array());
  EXPECT_EQ(drivers::fwupd_devices(R"({"Devices":[1]})"), json::array({1}));

  EXPECT_EQ(drivers::strip_brace_lines("{\n  \"Devices\": []\n}\n"), "  \"Devices\": []}");
  EXPECT_EQ(drivers::strip_brace_lines("No updates\r\n{\n"), "No updates");
  EXPECT_EQ(drivers::strip_brace_lines(" {x\n"), " {x");
}

TEST(DriversRows, PrintersAndRecommendations) {
  auto p = drivers::lpstat_device_line("device for Office: ipp://user:secret@host/ipp");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->queue, "Office");
  EXPECT_EQ(p->uri, "ipp://user:secret@host/ipp");
  auto bare = drivers::lpstat_device_line("device for Lonely");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->queue, "Lonely");
  EXPECT_EQ(bare->uri, "");
  EXPECT_FALSE(drivers::lpstat_device_line("Gerät für X: y"));
  EXPECT_FALSE(drivers::lpstat_device_line("device for"));
  EXPECT_EQ(drivers::printer_model("copies=1 printer-make-and-model='HP LaserJet' sides=one"), "HP LaserJet");
  EXPECT_EQ(drivers::printer_model("printer-make-and-model='Open"), "Open");
  EXPECT_FALSE(drivers::printer_model("copies=1"));

  json rows = drivers::recommendation_rows("nvidia-driver-550, (kernel modules provided by x)\n\n,odd\nnvidia-driver-5\n",
                                           "nvidia-driver-550-open\n", {"nvidia-driver-550"});
  EXPECT_EQ(rows, json::parse(R"j([
    {"installed":true,"package":"nvidia-driver-550","raw":"nvidia-driver-550, (kernel modules provided by x)","recommended":true},
    {"installed":false,"package":"","raw":",odd","recommended":true},
    {"installed":false,"package":"nvidia-driver-5","raw":"nvidia-driver-5","recommended":true}])j"));
  EXPECT_EQ(drivers::recommendation_rows("", "", {}), json::array());
}

TEST(LogsJournalEntry, RecordFields) {
  json e = logs::journal_entry(json::parse(R"({"__REALTIME_TIMESTAMP":"1700000000123456","PRIORITY":"9",
      "_SYSTEMD_USER_UNIT":"a.service","UNIT":"b.service","SYSLOG_IDENTIFIER":"kernel","_PID":"12",
      "MESSAGE":[104,-1,"x",105],"_BOOT_ID":"bb","_TRANSPORT":"kernel"})"));
  EXPECT_EQ(e, json::parse(R"({"ts":1700000000123,"priority":9,"level":"debug","unit":"a.service","ident":"kernel",
      "comm":null,"pid":"12","message":"hi","boot":"bb","transport":"kernel"})"));
  struct Case {
    json priority;
    json want;
  };
  for (const auto& c : {Case{"3", 3}, Case{"x", nullptr}, Case{"-1", nullptr}, Case{3, nullptr}})
    EXPECT_EQ(logs::journal_entry(json{{"PRIORITY", c.priority}})["priority"], c.want) << c.priority.dump();
  EXPECT_EQ(logs::journal_entry(json{{"PRIORITY", "3"}})["level"], "err");
  EXPECT_EQ(logs::journal_entry(json{{"_SYSTEMD_UNIT", json::array()}})["unit"], nullptr);
  EXPECT_EQ(logs::journal_entry(json{{"__REALTIME_TIMESTAMP", "-1999"}})["ts"], -1);
  EXPECT_EQ(logs::journal_entry(json{{"__REALTIME_TIMESTAMP", 5}})["ts"], nullptr);
  EXPECT_EQ(logs::journal_entry(json{{"MESSAGE", 5}})["message"], "");
  json bad = logs::journal_entry(json::array());
  EXPECT_EQ(bad["message"], "");
  EXPECT_TRUE(bad["ts"].is_null());
  EXPECT_EQ(bad.size(), 10u);
  EXPECT_EQ(logs::journal_entry(json{{"MESSAGE", "password=hunter2"}})["message"].get<std::string>().find("hunter2"),
            std::string::npos);
}
