// The entry and record filters of the hardware queries, the memory privacy
// steps and the USB row order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/hardware/dmidecode.hpp"
#include "modules/hardware/records.hpp"
#include "support/fixtures.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

}  // namespace

// Entries come in name order whatever order the file system lists them in
// (tmpfs lists the newest first, ext4 by hash).
TEST(HardwareRecords, FolderEntriesInNameOrder) {
  zorq_test::TempDir dir;
  std::vector<std::string> names;
  // Names run from n100 to n119, all with three digits, so the order they are pushed in is also
  // their byte order.
  for (int i = 0; i < 20; ++i) names.push_back("n" + std::to_string(100 + i));
  for (auto it = names.rbegin(); it != names.rend(); ++it) zorq_test::write_file(dir.path / *it, "");
  std::vector<std::string> got;
  for (auto& e : hardware::folder_entries(dir.path, nullptr)) got.push_back(e.name);
  // The result is compared unsorted, so this checks the order as well as completeness. The nullptr
  // filter must let all twenty names through.
  EXPECT_EQ(got, names);
}

namespace {

// Sorts what the filter kept, so the tests using it depend on which names pass and not on their
// order.
std::vector<std::string> hwrec_names(const fs::path& folder, bool (*keep)(std::string_view)) {
  std::vector<std::string> out;
  for (auto& e : hardware::folder_entries(folder, keep)) out.push_back(e.name);
  std::sort(out.begin(), out.end());  // listing order is the file system's
  return out;
}

TEST(HardwareRecords, FolderEntryFilters) {
  zorq_test::TempDir t;
  auto make = [&](const std::string& rel) { fs::create_directories(t.path / rel); };
  // Near misses sit beside the matches: hci0:11 goes on after the adapter name, thermal_zon is one
  // letter short and Thermal_zone2 differs only in case.
  for (auto n : {"bt/hci0", "bt/hci0:11", "usb/1-1:1.0", "usb/1-1:1.1", "usb/power", "thermal/thermal_zone0",
                 "thermal/thermal_zone1", "thermal/cooling_device0", "thermal/thermal_zon", "thermal/Thermal_zone2"})
    make(n);
  // The filter is handed only a name, so this plain file has to be turned away by what it is
  // called.
  zorq_test::write_file(t.path / "usb/driver", "");

  EXPECT_EQ(hwrec_names(t.path / "bt", hardware::is_bluetooth_adapter_entry), std::vector<std::string>{"hci0"});
  EXPECT_EQ(hwrec_names(t.path / "usb", hardware::is_usb_interface_entry),
            (std::vector<std::string>{"1-1:1.0", "1-1:1.1"}));
  EXPECT_EQ(hwrec_names(t.path / "thermal", hardware::is_thermal_zone_entry),
            (std::vector<std::string>{"thermal_zone0", "thermal_zone1"}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(hardware::folder_entries(t.path / "missing", hardware::is_thermal_zone_entry).empty());

  // A name that is not UTF-8 is tested (and handed on) with its bad bytes replaced.
  make("bt/hci\xff");
  auto bt = hwrec_names(t.path / "bt", hardware::is_bluetooth_adapter_entry);
  // The lone byte FF comes back as the three bytes of U+FFFD and still passes as an adapter. It
  // sorts after hci0 because EF is greater than the byte for '0'. hci0:11 is still in the folder
  // and still left out.
  EXPECT_EQ(bt, (std::vector<std::string>{"hci0", "hci\xEF\xBF\xBD"}));
}

TEST(HardwareRecords, EdacLines) {
  zorq_test::TempDir t;
  fs::create_directories(t.path / "mc0");
  fs::create_directories(t.path / "mc1");
  fs::create_directories(t.path / "power");
  zorq_test::write_file(t.path / "mc0/ce_count", "3\n");
  zorq_test::write_file(t.path / "mc1/ce_count", "  \n");
  std::vector<std::string> lines;
  // With no name filter, all three folders reach edac_entry_line, which returns an empty optional
  // for those without a usable count. That drops mc1, whose count is only white space, and power,
  // which has no count file.
  for (auto& e : hardware::folder_entries(t.path, nullptr))
    if (auto line = hardware::edac_entry_line(e)) lines.push_back(*line);
  EXPECT_EQ(lines, std::vector<std::string>{"mc0: 3 corrected"});
}

// The match is on the text of "class" and respects case, so the lower-case vga row is no GPU, and
// "Audio VGA" under another key counts for nothing. A class that is a number, or a record that is
// an array, must answer false and not throw.
TEST(HardwareRecords, PciClassTests) {
  struct Case {
    json record;
    bool gpu, audio;
  } cases[] = {
      {{{"class", "VGA compatible controller [0300]"}}, true, false},
      {{{"class", "3D controller [0302]"}}, true, false},
      {{{"class", "Display controller [0380]"}}, true, false},
      {{{"class", "Audio device [0403]"}}, false, true},
      {{{"class", "Multimedia audio controller [0401]"}}, false, false},
      {{{"class", "vga compatible controller"}}, false, false},
      {{{"class", 3}}, false, false},
      {{{"device", "Audio VGA"}}, false, false},
      {json::array({"VGA"}), false, false},
  };
  for (const auto& c : cases) {
    // Both tests run on each row, so a display row also proves that it is not taken for audio.
    EXPECT_EQ(hardware::is_gpu_record(c.record), c.gpu) << c.record;
    EXPECT_EQ(hardware::is_audio_record(c.record), c.audio) << c.record;
  }
}

TEST(HardwareRecords, ModuleSerialHidden) {
  json text = {{"serial_number", "4A3B2C1D"}, {"size", "8 GB"}};
  EXPECT_EQ(hardware::hide_module_serial(text), (json{{"serial_number", "(hidden)"}, {"size", "8 GB"}}));
  // A null serial is overwritten too, so the output does not tell whether the module reported one.
  // The key is not added where it was absent, as the next case shows.
  EXPECT_EQ(hardware::hide_module_serial({{"serial_number", nullptr}}), (json{{"serial_number", "(hidden)"}}));
  EXPECT_EQ(hardware::hide_module_serial({{"size", "8 GB"}}), (json{{"size", "8 GB"}}));
}

// A line is dropped for what it starts with once leading white space is skipped. "Locator: Serial
// Number" stays because the words come later, and "Serial Numbe" stays because the label is
// incomplete.
TEST(HardwareRecords, DmidecodeSerialAndAssetTagDropped) {
  struct Case {
    const char* line;
    bool kept;
  } cases[] = {{"\tSerial Number: 1", false},
               {"Serial Number: Not Specified", false},
               {"   Asset Tag: x", false},
               {"\xC2\xA0\tSerial Number: 1", false},  // Unicode white space before it
               {"\tPart Number: 1", true},
               {"\tSize: 8 GB", true},
               {"\tSerial", true},
               {"\tSerial Numbe", true},
               {"Locator: Serial Number", true},
               {"", true}};
  for (auto c : cases) EXPECT_EQ(hardware::is_shareable_dmi_line(c.line), c.kept) << c.line;

  // The privileged read's path: drop the lines, then parse.
  std::string text = zorq_test::read_file(zorq_test::fixture("hardware/dmidecode-memory.txt"));
  std::string kept;
  size_t at = 0;
  // The bound includes the size itself: after a final newline, at equals text.size(), where substr
  // still gives an empty string. That last empty line is kept, and the npos check then ends the
  // loop.
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (hardware::is_shareable_dmi_line(line)) kept += line + "\n";
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  json modules = hardware::parse_dmidecode_memory(kept);
  // Must be an ASSERT, since modules[0] is read below.
  ASSERT_EQ(modules.size(), 2u);
  for (const auto& m : modules) {
    EXPECT_FALSE(m.contains("serial_number")) << m;
    EXPECT_FALSE(m.contains("asset_tag")) << m;
  }
  // The part number survives, so the filter did not take neighbouring lines with it.
  EXPECT_EQ(modules[0]["part_number"], "M471A1K43DB1-CWE");
}

TEST(HardwareRecords, UsbRowsInByteOrder) {
  json rows = json::array({{{"bus_path", "usb1"}},
                           {{"bus_path", "1-2"}},
                           {{"bus_path", "1-10"}, {"n", 1}},
                           {{"bus_path", "1-1.2"}},
                           {{"bus_path", "1-10"}, {"n", 2}},
                           {{"product", "no path"}},
                           {{"bus_path", 7}},
                           {{"bus_path", "1"}}});
  hardware::sort_usb_rows(rows);
  // Rows without a string path come first, in their input order. The others compare byte by byte:
  // "1" is a prefix of the longer paths, '.' is below '0' so 1-1.2 precedes 1-10, and 1-10
  // precedes 1-2 because '1' is below '2'. The two 1-10 rows keep their order, so the sort has to
  // be stable.
  json expected = json::array({{{"product", "no path"}},
                               {{"bus_path", 7}},
                               {{"bus_path", "1"}},
                               {{"bus_path", "1-1.2"}},
                               {{"bus_path", "1-10"}, {"n", 1}},
                               {{"bus_path", "1-10"}, {"n", 2}},
                               {{"bus_path", "1-2"}},
                               {{"bus_path", "usb1"}}});
  EXPECT_EQ(rows, expected);

  // Bytes past ASCII sort after it, not before.
  EXPECT_TRUE(hardware::usb_row_before({{"bus_path", "z"}}, {{"bus_path", "\xC3\xA9"}}));
  // Anything but an array must come through the sort unchanged.
  json scalar = 3;
  hardware::sort_usb_rows(scalar);
  EXPECT_EQ(scalar, 3);
}

}  // namespace
