// USB devices from a fake sysfs tree, and the device change record over it:
// what a pass reports, what it writes and the alert it raises.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/events.hpp"
#include "modules/hardware/usb.hpp"
#include "features/alerts/checks.hpp"
#include "modules/notifications/rules.hpp"
#include "support/fixtures.hpp"
#include "sysfs_tree.hpp"

using core::json;
namespace fs = std::filesystem;

namespace {

// Line ends and the space before 2.00 are there to be trimmed. Device class 00 leaves the class to
// the interfaces, so the kind of this device depends on the interfaces a test gives it. Speed and
// power are expected back as text.
const std::map<std::string, std::string> kReceiver = {{"idVendor", "046d\n"},   {"idProduct", "c52b\n"},
                                                      {"manufacturer", "Acme"}, {"product", "USB Receiver\n"},
                                                      {"bDeviceClass", "00\n"}, {"speed", "12\n"},
                                                      {"version", " 2.00\n"},   {"removable", "removable\n"},
                                                      {"authorized", "1\n"},    {"bMaxPower", "98mA\n"}};

// Interfaces come in directory order, which the test does not fix.
json hwb_sorted_interfaces(json row) {
  // Objects compare by their keys and values in key order, so rows sort by class and then by
  // driver, with null before text. The row is taken by value, so the caller's copy keeps its
  // order.
  std::sort(row["interfaces"].begin(), row["interfaces"].end());
  return row;
}

std::vector<std::string> hwb_field(const json& rows, const char* key) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.value(key, std::string("<none>")));
  return out;
}

// Private data folder, a slot of its own, and a root to build devices in.
class DeviceChanges : public testing::Test {
 protected:
  // Both variables must be set before a test touches the event log, or it would use the real data
  // folder. The block folder exists from the start, so a test only has to add entries.
  void SetUp() override {
    data_.emplace("ZORQ_DATA_DIR", (dir_.path / "data").c_str());
    cfg_.emplace("ZORQ_CONFIG_DIR", (dir_.path / "cfg").c_str());
    root_ = dir_.path / "root";
    fs::create_directories(root_ / "sys/class/block");
  }
  fs::path log_file() const { return dir_.path / "data/history/device-events.jsonl"; }

  zorq_test::TempDir dir_;
  // Declared after dir_, so these are destroyed before the temporary folder is.
  std::optional<zorq_test::ScopedEnv> data_, cfg_;
  fs::path root_;
  // Carries the remembered devices from one pass to the next. A new fixture object is made for
  // each test, so every test starts with a slot that has seen nothing.
  hardware::DeviceSlot slot_;
  // The same kind of memory for the alert row, which is run without slot_.
  alerts::PassState pass_;
};

}  // namespace

// Most devices carry two interfaces of different classes, so the expected kinds fix which class
// wins as well as what each class is called.
TEST(UsbDevices, KindTableAndAttributes) {
  using hw_tree::UsbInterface;
  zorq_test::TempDir dir;
  const fs::path& root = dir.path;
  hw_tree::usb_device(root, "usb1", {{"idVendor", "1d6b"}, {"bDeviceClass", "09"}}, {{"09", "hub"}});
  // A device class of 09 makes it a hub although its interface is a HID one.
  hw_tree::usb_device(root, "1-1", {{"idVendor", "05e3"}, {"bDeviceClass", "09"}}, {{"03", "usbhid"}});
  hw_tree::usb_device(root, "1-2", kReceiver, {{"03", "usbhid"}, {"03", "usbhid"}, {"03", ""}});
  // Storage wins over input. The bus path also tests the order of the list: as text, "1-10" sorts
  // before "1-2".
  hw_tree::usb_device(root, "1-10", {{"idVendor", "0781"}, {"bDeviceClass", "00"}},
                      {{"03", "usbhid"}, {"08", "usb-storage"}});
  hw_tree::usb_device(root, "1-1.2", {{"idVendor", "046d"}, {"bDeviceClass", "ef"}}, {{"0e", "uvcvideo"}, {"01", ""}});
  // The class is matched in lower case: "0A" gives "Other" here, while "0a" on 2-2 gives
  // "Network/Serial". The second interface has a driver but no class file.
  hw_tree::usb_device(root, "1-1.3", {{"idVendor", "0bda"}}, {{"0A", ""}, {"", "cdc_acm"}});
  // Wireless wins over the network class 02.
  hw_tree::usb_device(root, "1-1.4", {{"idVendor", "8087"}, {"bDeviceClass", "e0"}}, {{"e0", "btusb"}, {"02", ""}});
  // Printer wins over smart card, and the product is nothing but white space.
  hw_tree::usb_device(root, "2-1", {{"idVendor", "04f9"}, {"product", "\n  \n"}}, {{"07", "usblp"}, {"0b", ""}});
  // The smart card class comes first in the list but the network class still wins, so the kind
  // does not depend on interface order.
  hw_tree::usb_device(root, "2-2", {{"idVendor", "0403"}}, {{"0b", ""}, {"0a", "cdc_acm"}});
  hw_tree::usb_device(root, "2-3", {{"idVendor", "076b"}}, {{"0b", "usbccid"}});
  // No idVendor: not listed. An interface entry at the top is not a device
  // even with an idVendor file.
  hw_tree::usb_device(root, "2-4", {{"idProduct", "0001"}});
  hw_tree::attrs(root / "sys/bus/usb/devices/1-2:1.0", {{"idVendor", "046d"}, {"bInterfaceClass", "03"}});

  json rows = hardware::usb_devices(core::Host{.root = root});
  // Rows are sorted by bus path as plain text: "1-1.2" stands before "1-10" because a dot sorts
  // before a digit. The row numbers used below rely on this order.
  EXPECT_EQ(hwb_field(rows, "bus_path"), (std::vector<std::string>{"1-1", "1-1.2", "1-1.3", "1-1.4", "1-10", "1-2",
                                                                   "2-1", "2-2", "2-3", "usb1"}));
  EXPECT_EQ(hwb_field(rows, "kind"),
            (std::vector<std::string>{"Hub", "Camera", "Other", "Wireless/Bluetooth", "Storage", "Input (HID)",
                                      "Printer", "Network/Serial", "Smart card", "Hub"}));

  // Row 5 is 1-2, the receiver.
  const json receiver = hwb_sorted_interfaces(rows[5]);
  EXPECT_EQ(receiver, json::parse(R"J({"authorized":"1","bus_path":"1-2","class":"00",
      "interfaces":[{"class":"03","driver":null},{"class":"03","driver":"usbhid"},{"class":"03","driver":"usbhid"}],
      "kind":"Input (HID)","manufacturer":"Acme","max_power":"98mA","product":"USB Receiver","product_id":"c52b",
      "removable":"removable","speed_mbps":"12","vendor_id":"046d","version":"2.00"})J"));
  // Missing files are null, a missing bDeviceClass the empty text; a blank
  // product is null, not "".
  const json odd = hwb_sorted_interfaces(rows[2]);
  EXPECT_EQ(odd["class"], "");
  EXPECT_TRUE(odd["product"].is_null());
  EXPECT_TRUE(odd["speed_mbps"].is_null());
  // The interface without a class file sorts first, since null orders before text.
  EXPECT_EQ(odd["interfaces"], json::parse(R"J([{"class":null,"driver":"cdc_acm"},{"class":"0A","driver":null}])J"));
  EXPECT_TRUE(rows[6]["product"].is_null());

  // Called directly for two edges: no interfaces at all, and a hub whose storage interface must
  // not change its kind.
  EXPECT_EQ(hardware::usb_kind("00", {}), "Other");
  EXPECT_EQ(hardware::usb_kind("09", {"08"}), "Hub");
}

TEST(UsbDevices, MissingBusAndBrokenLinksGiveFewerValuesNeverAFailure) {
  zorq_test::TempDir dir;
  EXPECT_EQ(hardware::usb_devices(core::Host{.root = dir.path}), json::array());
  // A driver link into nowhere still names its driver; a link loop and a
  // plain file where the link belongs give null.
  fs::path dev = hw_tree::usb_device(dir.path, "3-1", {{"idVendor", "abcd"}}, {{"03", ""}, {"08", ""}, {"02", ""}});
  // The interface folders are numbered in list order, so 1.0 is class 03, 1.1 is class 08 and 1.2
  // is class 02.
  fs::create_symlink("../../../bus/drivers/gone", dev / "3-1:1.0/driver");
  fs::create_symlink("driver", dev / "3-1:1.1/driver");
  zorq_test::write_file(dev / "3-1:1.2/driver", "usbhid");
  json rows = hardware::usb_devices(core::Host{.root = dir.path});
  ASSERT_EQ(rows.size(), 1u);
  // The name is the last part of the link's target text, without following it: "gone" for the
  // missing folder and "driver" for the link to itself. Only the plain file gives null.
  EXPECT_EQ(hwb_sorted_interfaces(rows[0])["interfaces"],
            json::parse(R"J([{"class":"02","driver":null},{"class":"03","driver":"gone"},
                             {"class":"08","driver":"driver"}])J"));
  EXPECT_EQ(rows[0]["kind"], "Storage");
}

// The id joins bus path, vendor and product with colons and leaves absent parts empty. The label
// is the maker and product joined by a space and trimmed at the ends, or the vendor id when both
// are absent, then the kind in brackets.
TEST(UsbDevices, LabelsAndIds) {
  struct Case {
    json device;
    std::string id, label;
  };
  // Only the outer spaces are trimmed: "  Acme " and " Stick  " joined by one space keep the three
  // spaces between the words. A value that is not an object gives the empty forms and does not
  // throw.
  const std::vector<Case> cases = {
      {json::parse(R"J({"bus_path":"1-2","vendor_id":"046d","product_id":"c52b","manufacturer":"Acme",
                       "product":"USB Receiver","kind":"Input (HID)"})J"),
       "1-2:046d:c52b", "Acme USB Receiver [Input (HID)]"},
      {json::parse(R"J({"bus_path":"1-2","vendor_id":"046d","product_id":"c52b","manufacturer":null,
                       "product":"USB Receiver","kind":"Input (HID)"})J"),
       "1-2:046d:c52b", "USB Receiver [Input (HID)]"},
      {json::parse(R"J({"bus_path":"1-2","vendor_id":"046d","product_id":null,"kind":"Input (HID)"})J"), "1-2:046d:",
       "046d [Input (HID)]"},
      {json::parse(R"J({"bus_path":"4-1","vendor_id":null,"product":null,"kind":"Other"})J"), "4-1::", " [Other]"},
      {json::parse(R"J({"manufacturer":"  Acme ","product":" Stick  ","kind":"Storage"})J"), "::",
       "Acme   Stick [Storage]"},
      {json::parse(R"J([1,2])J"), "::", " []"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hardware::usb_device_id(c.device), c.id) << c.device;
    EXPECT_EQ(hardware::usb_device_label(c.device), c.label) << c.device;
  }
}

TEST_F(DeviceChanges, PassesReportWhatChangedAndLogIt) {
  hw_tree::block_entry(root_, "sda");
  hw_tree::block_entry(root_, "sda1");
  hw_tree::block_entry(root_, "loop0");
  // The first pass only remembers.
  EXPECT_EQ(hardware::record_device_changes(core::Host{.root = root_}, slot_), json::array());
  EXPECT_FALSE(fs::exists(log_file()));
  EXPECT_EQ(hardware::record_device_changes(core::Host{.root = root_}, slot_), json::array());

  hw_tree::usb_device(root_, "1-2", kReceiver, {{"03", "usbhid"}});
  // Four entries but only two events: loop12 and ram0 are ignored by the start of their names,
  // while a partition counts as a device of its own.
  for (auto name : {"sdb", "sdb1", "loop12", "ram0"}) hw_tree::block_entry(root_, name);
  json first = hardware::record_device_changes(core::Host{.root = root_}, slot_);
  EXPECT_EQ(hwb_field(first, "event"), (std::vector<std::string>(3, "connected")));
  EXPECT_EQ(hwb_field(first, "device"),
            (std::vector<std::string>{"Acme USB Receiver [Input (HID)]", "Block device sdb", "Block device sdb1"}));
  EXPECT_EQ(hwb_field(first, "id"), (std::vector<std::string>{"1-2:046d:c52b", "block:sdb", "block:sdb1"}));
  for (const auto& e : first) {
    EXPECT_EQ(e.size(), 4u);
    // Only the length of the time is checked, as its value changes with each run.
    EXPECT_EQ(e["ts"].get<std::string>().size(), std::string("2024-05-01T12:34:56+02:00").size());
  }
  EXPECT_EQ(hardware::record_device_changes(core::Host{.root = root_}, slot_), json::array());

  // zram0 does not begin with "ram"; the stick moves to another port; sdb1 goes.
  hw_tree::block_entry(root_, "zram0");
  // The bus path is part of the id, so the same stick in another port is one device gone and a new
  // one connected.
  fs::rename(root_ / "sys/bus/usb/devices/1-2", root_ / "sys/bus/usb/devices/1-3");
  fs::remove(root_ / "sys/class/block/sdb1");
  json second = hardware::record_device_changes(core::Host{.root = root_}, slot_);
  // Connected events come before disconnected ones, and within each group USB devices come before
  // block devices.
  EXPECT_EQ(hwb_field(second, "event"),
            (std::vector<std::string>{"connected", "connected", "disconnected", "disconnected"}));
  EXPECT_EQ(hwb_field(second, "id"),
            (std::vector<std::string>{"1-3:046d:c52b", "block:zram0", "1-2:046d:c52b", "block:sdb1"}));
  // The entry is gone from sysfs by now, so the label can only come from the slot.
  EXPECT_EQ(second[3]["device"], "Block device sdb1");  // the remembered label

  // The log holds every event in order; the query lists the newest first.
  std::vector<std::string> lines;
  const std::string logged = zorq_test::read_file(log_file());
  for (auto line : core::util::split_lines(logged))
    lines.push_back(json::parse(line)["id"].get<std::string>());
  EXPECT_EQ(lines, (std::vector<std::string>{"1-2:046d:c52b", "block:sdb", "block:sdb1", "1-3:046d:c52b",
                                             "block:zram0", "1-2:046d:c52b", "block:sdb1"}));
  // Three events from the first change and four from the second make seven, and the list runs
  // opposite to the file.
  json listed = hardware::events();
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed[0], second[3]);
  EXPECT_EQ(listed[6], first[0]);
}

// A folder that cannot be listed counts as an empty one, so its devices are reported as gone and
// as new again once it is back.
TEST_F(DeviceChanges, AFailedListingRecordsDisconnectedThenConnected) {
  hw_tree::usb_device(root_, "1-2", kReceiver, {{"03", "usbhid"}});
  hw_tree::block_entry(root_, "nvme0n1");
  hardware::record_device_changes(core::Host{.root = root_}, slot_);
  // Renaming keeps the trees whole, so the devices return with the same ids.
  fs::rename(root_ / "sys/bus/usb/devices", root_ / "sys/bus/usb/away");
  fs::rename(root_ / "sys/class/block", root_ / "sys/class/away");
  json lost = hardware::record_device_changes(core::Host{.root = root_}, slot_);
  EXPECT_EQ(hwb_field(lost, "event"), (std::vector<std::string>{"disconnected", "disconnected"}));
  fs::rename(root_ / "sys/bus/usb/away", root_ / "sys/bus/usb/devices");
  fs::rename(root_ / "sys/class/away", root_ / "sys/class/block");
  json back = hardware::record_device_changes(core::Host{.root = root_}, slot_);
  EXPECT_EQ(hwb_field(back, "event"), (std::vector<std::string>{"connected", "connected"}));
  EXPECT_EQ(hwb_field(back, "id"), (std::vector<std::string>{"1-2:046d:c52b", "block:nvme0n1"}));
}

TEST_F(DeviceChanges, TheAlertRowRaisesOneNotePerEvent) {
  // Points into the list that periodic_checks() returns, so that list has to outlive the loop.
  const alerts::PeriodicCheck* row = nullptr;
  for (const auto& c : alerts::periodic_checks())
    if (c.name == "device changes") row = &c;
  ASSERT_NE(row, nullptr);
  const auto rules = notifications::Rules::defaults();
  // The first run with a fresh pass_ only remembers, like the first pass over a slot.
  EXPECT_TRUE(row->run(rules, core::Host{.root = root_}, pass_).empty());
  hw_tree::usb_device(root_, "1-2", kReceiver, {{"03", "usbhid"}});
  EXPECT_EQ(row->run(rules, core::Host{.root = root_}, pass_),
            (std::vector<alerts::Alert>{
                {"hardware", "info", "Device connected", "Acme USB Receiver [Input (HID)]", "hardware"}}));
  fs::remove_all(root_ / "sys/bus/usb/devices/1-2");
  EXPECT_EQ(row->run(rules, core::Host{.root = root_}, pass_),
            (std::vector<alerts::Alert>{
                {"hardware", "info", "Device disconnected", "Acme USB Receiver [Input (HID)]", "hardware"}}));
  // Members of the wrong type raise a note with empty texts, never a failure.
  EXPECT_EQ(alerts::device_alerts(json::parse(R"J([{"event":1},"x"])J")),
            (std::vector<alerts::Alert>{{"hardware", "info", "Device ", "", "hardware"},
                                               {"hardware", "info", "Device ", "", "hardware"}}));
  // Something that is not a list gives no notes at all.
  EXPECT_TRUE(alerts::device_alerts(json::object()).empty());
}

// Ids 0 to 509 are written, so the newest 500 run from 509 down to 10. The damaged line is the
// last in the file and must not use up one of the 500 places.
TEST_F(DeviceChanges, TheQueryKeepsTheNewest500AndSkipsDamagedLines) {
  auto log = hardware::device_event_log();
  for (int i = 0; i < 510; ++i)
    ASSERT_TRUE(log.append(json{{"device", "d"}, {"event", "connected"}, {"id", std::to_string(i)}, {"ts", "t"}}));
  {
    // The stream lives in its own block so that it is closed, and the line written out, before the
    // log is read.
    std::ofstream f(log_file(), std::ios::app);
    f << "{not json\n";
  }
  json listed = hardware::events();
  ASSERT_EQ(listed.size(), 500u);
  EXPECT_EQ(listed[0]["id"], "509");
  EXPECT_EQ(listed[499]["id"], "10");
}

TEST_F(DeviceChanges, AnUnwritableLogLosesLinesButNotEvents) {
  // The history folder is a file: nothing can be appended.
  fs::create_directories(dir_.path / "data");
  zorq_test::write_file(dir_.path / "data/history", "");
  hardware::record_device_changes(core::Host{.root = root_}, slot_);
  hw_tree::block_entry(root_, "sdc");
  // The event is returned although its line could not be stored, so an alert built from the result
  // still appears.
  json e = hardware::record_device_changes(core::Host{.root = root_}, slot_);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["device"], "Block device sdc");
  // An unreadable log is an empty list, not an error.
  EXPECT_EQ(hardware::events(), json::array());
}

TEST_F(DeviceChanges, HostileNamesAndFilesStillGiveWritableEvents) {
  hardware::record_device_changes(core::Host{.root = root_}, slot_);
  // A bus path and a block name that are not UTF-8, a 10 MB product file and
  // a manufacturer that is not UTF-8 (read as absent).
  hw_tree::usb_device(root_, "1-\xff",
                      {{"idVendor", "abcd"}, {"manufacturer", "\xc3("}, {"product", std::string(10u << 20, 'x')}});
  hw_tree::block_entry(root_, "sd\xfe");
  json e = hardware::record_device_changes(core::Host{.root = root_}, slot_);
  ASSERT_EQ(e.size(), 2u);
  // The stray byte has become U+FFFD, whose UTF-8 bytes are ef bf bd. The id ends in a colon
  // because there is no idProduct file.
  EXPECT_EQ(e[0]["id"], "1-\xef\xbf\xbd:abcd:");
  // The label is the product and " [Other]" alone, 10485760 + 8 bytes, so nothing is cut and the
  // unreadable manufacturer adds nothing.
  EXPECT_EQ(e[0]["device"].get<std::string>().size(), (10u << 20) + std::string(" [Other]").size());
  EXPECT_EQ(e[1]["device"], "Block device sd\xef\xbf\xbd");
  // The store reads at most its last megabyte per file, so the 10 MB line
  // is not listed back; the other one is.
  json listed = hardware::events();
  // dump() throws on text that is not UTF-8, so this shows that the names were repaired before
  // they were stored.
  EXPECT_NO_THROW((void)listed.dump());
  // The block event was written after the huge line, so it lies within the part that is read.
  EXPECT_EQ(listed, json::array({e[1]}));
}
