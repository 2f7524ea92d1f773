// The PCI, processor, memory, board and graphics readers: their parsers on
// fixtures, their root-folder readers on fake trees and their handlers with
// fake tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "modules/fake_tools.hpp"
#include "modules/hardware/board.hpp"
#include "modules/hardware/cpu.hpp"
#include "modules/hardware/dmidecode.hpp"
#include "modules/hardware/gpu.hpp"
#include "modules/hardware/memory.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/mod.hpp"
#include "support/fixtures.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string hwa_fixture(const std::string& name) { return zorq_test::read_file(zorq_test::fixture("hardware/" + name)); }

// Returns a copy of the availability part. The lookup is on a const value, where a missing key is
// not created, so the envelope must have that member.
json hwa_status(const core::Envelope& e) { return e.value["_availability"]; }

// ---- PCI ----

TEST(HardwarePci, RecordsOfTheFixture) {
  // The assertions below go by record index, so a change to the fixture's order breaks them.
  json r = hardware::parse_lspci(hwa_fixture("lspci-vmm.txt"));
  ASSERT_EQ(r.size(), 6u);  // trailing blank lines add none
  // Labels become keys in lower case, while the values keep their case and the bracketed number.
  EXPECT_EQ(r[0]["svendor"], "Lenovo [17aa]");
  EXPECT_EQ(r[0]["class"], "Host bridge [0600]");
  EXPECT_FALSE(r[0].contains("driver"));
  EXPECT_FALSE(r[0].contains("modules"));
  // Module lines are collected under the plural key, and the singular one is not left behind. Even
  // a single module gives a list, as record 3 shows.
  EXPECT_EQ(r[1]["modules"], json({"i915", "xe"}));
  EXPECT_FALSE(r[1].contains("module"));
  EXPECT_EQ(r[1]["driver"], "i915");
  // Blanks around a value are kept. Just the separator is removed.
  EXPECT_EQ(r[2]["device"], "  Tiger Lake-LP Smart Sound Technology Audio Controller [a0c8]  ");
  EXPECT_FALSE(r[2].contains("modules"));
  EXPECT_EQ(r[3]["modules"], json({"nouveau"}));
  EXPECT_FALSE(r[3].contains("driver"));
  EXPECT_EQ(r[5], json::object());  // "Slot: 03:00.0" has a blank, not a tab

  // The cases cover a repeated field, where the later value wins, and CRLF line ends, which leave
  // no "\r" in a value. A value that holds the separator again is split at the first one, so
  // "Device:\tA:\tB" gives "A:\tB". Lower-casing also reaches letters outside ASCII.
  struct Case {
    const char* text;
    json expected;
  } cases[] = {
      {"", json::array()},
      {"\n\n\n\n", json::array()},
      {"Rev:\t01\nRev:\t02", json::array({{{"rev", "02"}}})},
      {"Slot:\t00:00.0\r\nDriver:\tx\r\n", json::array({{{"slot", "00:00.0"}, {"driver", "x"}}})},
      {"Device:\tA:\tB", json::array({{{"device", "A:\tB"}}})},
      {"ÄBC:\tx", json::array({{{"äbc", "x"}}})},
  };
  for (const auto& c : cases) EXPECT_EQ(hardware::parse_lspci(c.text), c.expected) << c.text;
}

TEST(HardwarePci, HandlerWithAndWithoutLspci) {
  {
    // No program is registered, so the reader finds no lspci. The reason has to name the package
    // to install.
    zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
    auto e = hardware::pci(none.host());
    EXPECT_EQ(hwa_status(e),
              json({{"status", "missing_dependency"},
                    {"reason", "lspci is not installed. Install with: sudo apt install pciutils"}}));
    EXPECT_TRUE(e.value["data"].is_null());
    // The helper that other reports use gives an empty list here, so they go on without PCI data
    // instead of failing.
    EXPECT_EQ(hardware::lspci_records(none.host()), json::array());
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("lspci", hwa_fixture("lspci-vmm.txt"));
    auto e = hardware::pci(tools.host());
    EXPECT_EQ(hwa_status(e)["status"], "available");
    EXPECT_EQ(e.value["data"]["devices"].size(), 6u);
    // The host bridge needs none; the GeForce and the record without a class count.
    EXPECT_EQ(e.value["data"]["without_driver"], 2);
    // The log holds the full command line and has one entry, so this fixes the flags and shows
    // that the program ran once.
    EXPECT_EQ(tools.calls(), "lspci -vmm -k -nn\n");
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // A tool that is present but fails with no output is a different case from a missing one: the
    // reply stays available, with no devices and a count of zero.
    tools.prints("lspci", "", 1);
    auto e = hardware::pci(tools.host());
    EXPECT_EQ(hwa_status(e)["status"], "available");
    EXPECT_EQ(e.value["data"], json({{"devices", json::array()}, {"without_driver", 0}}));
  }
}

// ---- processor ----

TEST(HardwareCpu, LscpuFields) {
  // The size check at the end matters as much as the single lookups, because it catches entries
  // that should have been skipped but were let in.
  json fields = hardware::parse_lscpu(json::parse(hwa_fixture("lscpu.json")));
  EXPECT_EQ(fields["Architecture"], "x86_64");
  EXPECT_EQ(fields["NUMA node0 CPU(s)"], "0-7");  // both colons gone
  EXPECT_EQ(fields["CPU(s)"], "16");              // the later entry
  EXPECT_EQ(fields["Vendor ID"], "GenuineIntel");
  EXPECT_FALSE(fields.contains("Virtualization features"));  // null data
  EXPECT_FALSE(fields.contains("Frequency boost"));          // a number
  EXPECT_FALSE(fields.contains("Model name"));               // children are not read
  EXPECT_EQ(fields.size(), 5u);
  // Input of the wrong shape gives an empty object: null, a bare list, the entry under "lscpu" not
  // being a list, and that key missing.
  for (const json& odd : {json(nullptr), json::array(), json({{"lscpu", json::object()}}), json({{"lscpu", "x"}}),
                          json({{"other", json::array()}})})
    EXPECT_EQ(hardware::parse_lscpu(odd), json::object()) << odd;
}

TEST(HardwareCpu, FlagsAndMicrocode) {
  // The first line starting with the label decides, even when it has no colon and a later one
  // does. The value ends at a second colon, so "fma bmi2: rdrand" gives two flags. Known features
  // are listed in a fixed order, not the file's: "hypervisor sse4_2 aes aes" gives aes, sse4_2,
  // hypervisor. A line that merely contains the label, such as "vmx flags", does not count.
  struct Case {
    const char* cpuinfo;
    json features;
    // Counts the words on the flags line, including repeats and flags that are not listed as
    // features. In the first case avx512bw is counted but not listed, giving four against three.
    int count;
    // Null when there is no usable line; otherwise the first value with its blanks trimmed.
    json microcode;
  } cases[] = {
      {"flags\t\t: avx avx2 avx512f avx512bw\n", {"avx", "avx2", "avx512f"}, 4, nullptr},
      {"processor\t: 0\n", json::array(), 0, nullptr},
      {"flags\t: aes\n\nflags\t: aes vmx svm\n", {"aes"}, 1, nullptr},
      {"flags aes vmx\nflags : vmx\n", json::array(), 0, nullptr},  // the first line has no colon
      {"flags : hypervisor sse4_2 aes aes\n", {"aes", "sse4_2", "hypervisor"}, 4, nullptr},
      {"flags : fma bmi2: rdrand\n", {"fma", "bmi2"}, 2, nullptr},
      {"vmx flags\t: vnmi\nflags\t: svm\n", {"svm"}, 1, nullptr},
      {"microcode\t: 0xa6 \nmicrocode\t: 0xb0\n", json::array(), 0, "0xa6"},
      {"microcode\n", json::array(), 0, nullptr},
  };
  for (const auto& c : cases) {
    json s = hardware::cpuinfo_summary(c.cpuinfo);
    EXPECT_EQ(s["features"], c.features) << c.cpuinfo;
    EXPECT_EQ(s["flag_count"], c.count) << c.cpuinfo;
    EXPECT_EQ(s["microcode"], c.microcode) << c.cpuinfo;
  }
}

TEST(HardwareCpu, ReportFromAFakeRoot) {
  zorq_test::TempDir t;
  const fs::path vuln = t.path / "sys/devices/system/cpu/vulnerabilities";
  const fs::path freq = t.path / "sys/devices/system/cpu/cpu0/cpufreq";
  fs::create_directories(vuln);
  fs::create_directories(freq);
  zorq_test::write_file(t.path / "proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu vmx aes\nmicrocode\t: 0x2c\n");
  zorq_test::write_file(vuln / "meltdown", "Not affected\n");
  zorq_test::write_file(vuln / "spectre_v2", "Mitigation: Enhanced IBRS\n");
  // A file with nothing but blanks must still appear in the list, with a null status.
  zorq_test::write_file(vuln / "empty", " \n");
  zorq_test::write_file(freq / "scaling_governor", "powersave\n");
  zorq_test::write_file(freq / "scaling_driver", "intel_pstate\n");
  zorq_test::write_file(freq / "cpuinfo_min_freq", "400000\n");
  // An empty file reads as null, the same as one that is absent, as the bare root below shows.
  zorq_test::write_file(freq / "cpuinfo_max_freq", "");

  json sample = {{"freq_mhz", json::array({2800, 3100})}, {"per_core", json::array({1.5, 2.0})}};
  json r = hardware::cpu_report(core::Host{.root = t.path}, json::parse(hwa_fixture("lscpu.json")), sample);
  // fpu is counted but not listed, and aes comes before vmx although the file has them the other
  // way round.
  EXPECT_EQ(r["features"], json({"aes", "vmx"}));
  EXPECT_EQ(r["flag_count"], 3);
  EXPECT_EQ(r["microcode"], "0x2c");
  EXPECT_EQ(r["governor"], "powersave");
  EXPECT_EQ(r["driver"], "intel_pstate");
  // The frequency limits stay text as read from the file; nothing turns them into numbers.
  EXPECT_EQ(r["min_khz"], "400000");
  EXPECT_TRUE(r["max_khz"].is_null());
  EXPECT_EQ(r["freq_mhz"], sample["freq_mhz"]);
  EXPECT_EQ(r["per_core"], sample["per_core"]);
  EXPECT_EQ(r["lscpu"]["Architecture"], "x86_64");
  // Collected into a map so that the test does not depend on the order in which the folder is
  // listed.
  std::map<std::string, json> vulns;
  for (const auto& v : r["vulnerabilities"]) vulns[v["name"]] = v["status"];
  EXPECT_EQ(vulns, (std::map<std::string, json>{
                       {"empty", nullptr}, {"meltdown", "Not affected"}, {"spectre_v2", "Mitigation: Enhanced IBRS"}}));

  // Nothing there: nulls, empty lists, and the sample's members only when it has them.
  zorq_test::TempDir bare;
  // The sample is a list rather than an object, and the lscpu input is null. Neither may raise an
  // exception.
  json b = hardware::cpu_report(core::Host{.root = bare.path}, nullptr, json::array());
  // Compared as a whole, so the keys are the same as in a full report and a caller can read them
  // without first checking that they exist.
  EXPECT_EQ(b, json({{"driver", nullptr},
                     {"features", json::array()},
                     {"flag_count", 0},
                     {"freq_mhz", nullptr},
                     {"governor", nullptr},
                     {"lscpu", json::object()},
                     {"max_khz", nullptr},
                     {"microcode", nullptr},
                     {"min_khz", nullptr},
                     {"per_core", nullptr},
                     {"vulnerabilities", json::array()}}));
}

TEST(HardwareCpu, HostileFilesUnderTheRoot) {
  zorq_test::TempDir t;
  const fs::path vuln = t.path / "sys/devices/system/cpu/vulnerabilities";
  const fs::path dmi = t.path / "sys/class/dmi/id";
  // A folder where a file is expected: it is listed, but there is no text to read, so its status
  // is null.
  fs::create_directories(vuln / "a_folder");
  fs::create_directories(dmi);
  fs::create_symlink("loop", vuln / "loop");  // a link to itself
  // The file name itself is not valid UTF-8. In the reply the bad byte becomes U+FFFD, because a
  // JSON string with the raw byte could not be written.
  zorq_test::write_file(vuln / "bad\xff", "Vulnerable\n");
  // The name is fine but the content is not UTF-8. Unlike a bad name, bad content is not repaired:
  // the status becomes null.
  zorq_test::write_file(vuln / "latin1", "Mitigation: \xe9\n");
  // 10 << 20 is 10485760 bytes. The size check below shows that the value arrives in full and is
  // not cut at some buffer size.
  zorq_test::write_file(dmi / "sys_vendor", std::string(10 << 20, 'x'));
  // A relative link within the same folder. It must be followed, so that board and system vendor
  // come out equal.
  fs::create_symlink("sys_vendor", dmi / "board_vendor");
  // This link points at itself, so opening it fails and the field must be null rather than stop
  // the whole report.
  fs::create_symlink("board_name", dmi / "board_name");

  std::map<std::string, json> vulns;
  for (const auto& v : hardware::cpu_vulnerabilities(core::Host{.root = t.path})) vulns[v["name"]] = v["status"];
  EXPECT_EQ(vulns, (std::map<std::string, json>{{"a_folder", nullptr},
                                                {"bad\xEF\xBF\xBD", "Vulnerable"},
                                                {"latin1", nullptr},
                                                {"loop", nullptr}}));

  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  // The host combines the fake root with an empty set of tools, since the board report uses both
  // files and a program.
  json b = hardware::board_report(none.host(t.path));
  EXPECT_EQ(b["system"]["vendor"].get_ref<const std::string&>().size(), size_t(10 << 20));
  EXPECT_EQ(b["board"]["vendor"], b["system"]["vendor"]);
  EXPECT_TRUE(b["board"]["name"].is_null());
  // A plain dump() throws on invalid UTF-8, so this proves that the report holds none.
  EXPECT_NO_THROW((void)b.dump());
}

TEST(HardwareCpu, AvailableWithoutLscpu) {
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  auto e = hardware::cpu(none.host());
  // The whole availability object is compared, so the missing tool may not leave a reason behind
  // either.
  EXPECT_EQ(hwa_status(e), json({{"status", "available"}}));
  EXPECT_EQ(e.value["data"]["lscpu"], json::object());

  zorq_test::FakeTools failing{zorq_test::FakeTools::Reach::Host};
  failing.prints("lscpu", "{\"lscpu\": []}", 1);  // a non-zero exit is not used
  EXPECT_EQ(hardware::cpu(failing.host()).value["data"]["lscpu"], json::object());
}

// ---- memory ----

TEST(HardwareMemory, UdevModules) {
  json m = hardware::parse_udev_memory(hwa_fixture("udevadm-memory.txt"));
  EXPECT_EQ(m["array"], json({{"location", "System Board Or Motherboard"},
                              {"num_devices", "4"},
                              {"max_capacity", "68719476736"}}));
  std::vector<std::string> locators;
  // The module whose property name has a plus sign carries no locator, so it is identified by its
  // size instead. That is the 17179869184 in the list below.
  for (const auto& mod : m["modules"]) locators.push_back(mod.value("locator", mod.value("size", "?")));
  // 0, 1, +2, 9, 10 in number order; a letter, overflow, "++5", an empty
  // number and a name without a field are ignored.
  EXPECT_EQ(locators, (std::vector<std::string>{"DIMM 0", "DIMM 1", "17179869184", "DIMM 9", "DIMM 10"}));
  EXPECT_EQ(m["modules"][0]["part_number"], " M471A1K43DB1-CWE ");  // untrimmed
  EXPECT_EQ(m["modules"][0]["speed_mts"], "3200");
  EXPECT_EQ(m["modules"][0]["serial_number"], "4A3B2C1D");  // the parser keeps it; the reply hides it

  // The total is handed in by the caller and is not a sum over the modules. The value differs from
  // the module sizes on purpose: 16000000000 here, against 17179869184 for a single module.
  auto e = hardware::memory_report(hwa_fixture("udevadm-memory.txt"), 16'000'000'000ULL);
  EXPECT_EQ(hwa_status(e), json({{"status", "available"}}));
  const json& d = e.value["data"];
  EXPECT_EQ(d["slots_populated"], 2);  // 0 and +2; sizes "0" and a missing size do not count
  EXPECT_EQ(d["total_bytes"], 16'000'000'000ULL);
  EXPECT_EQ(d["modules"][0]["serial_number"], "(hidden)");
  EXPECT_EQ(d["modules"][3]["serial_number"], "(hidden)");  // was empty
  // Hiding replaces a value that exists and does not add the field to a module that came without
  // one.
  EXPECT_FALSE(d["modules"][1].contains("serial_number"));
  EXPECT_EQ(d["array"]["num_devices"], "4");

  // The text has an array property but no module. That alone makes the reply partial, and the
  // unknown total is passed on as null.
  auto none = hardware::memory_report("DEVPATH=/x\nMEMORY_ARRAY_NUM_DEVICES=2\n", nullptr);
  EXPECT_EQ(hwa_status(none),
            json({{"status", "partial"},
                  {"reason", "Per-module details unavailable (udev DMI memory properties not exposed). Run 'sudo "
                             "dmidecode -t memory' for full details."}}));
  // The array part is left out of the partial reply, although the text did contain one of its
  // properties.
  EXPECT_EQ(none.value["data"], json({{"modules", json::array()}, {"total_bytes", nullptr}}));
}

TEST(HardwareMemory, HandlerRunsUdevadm) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("udevadm", hwa_fixture("udevadm-memory.txt"));
  auto e = hardware::memory_modules(tools.host());
  EXPECT_EQ(hwa_status(e)["status"], "available");
  EXPECT_EQ(e.value["data"]["modules"].size(), 5u);
  // The amount depends on the machine running the test, so just the type is checked.
  EXPECT_TRUE(e.value["data"]["total_bytes"].is_number_unsigned());
  // One call with exactly these arguments. The path here is the fixed one given to the tool.
  EXPECT_EQ(tools.calls(), "udevadm info -q property -p /sys/devices/virtual/dmi/id\n");
}

TEST(HardwareMemory, DmidecodeBlocks) {
  // The text mixes line ends and three kinds of block. Labels become lower-case keys with
  // underscores, and values are split at the first colon and trimmed, so "Locator: A: B " gives
  // "A: B". A memory device heading with no fields still yields an empty record, while the block
  // for the physical array adds nothing, and its size does not leak into the record before it.
  json m = hardware::parse_dmidecode_memory(
      "Handle 0x1\r\nMemory Device\r\n\tConfigured Memory Speed: 3200 MT/s\r\n\tLocator: A: B \r\n\nMemory "
      "Device\n\nHandle 0x2\nPhysical Memory Array\n\tSize: 1 GB");
  EXPECT_EQ(m, json::array({{{"configured_memory_speed", "3200 MT/s"}, {"locator", "A: B"}}, json::object()}));
  // Bytes that are not UTF-8 arrive replaced, so the reply can be written.
  json bad = hardware::parse_dmidecode_memory("Memory Device\n\tSize: 8\xff GB");
  EXPECT_EQ(bad[0]["size"], "8\xEF\xBF\xBD GB");
}

// ---- board ----

TEST(HardwareBoard, DmiFieldsAndFirmwareMode) {
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};  // no mokutil
  zorq_test::TempDir bare;
  // With an empty root each DMI field is present and null, which the loop and the sizes below
  // check together. A field that was dropped instead would pass the loop but change a size.
  json b = hardware::board_report(none.host(bare.path));
  for (const char* group : {"system", "board", "bios"})
    for (const auto& [k, v] : b[group].items()) EXPECT_TRUE(v.is_null()) << group << "." << k;
  EXPECT_EQ(b["system"].size(), 6u);
  EXPECT_EQ(b["board"].size(), 3u);
  EXPECT_EQ(b["bios"].size(), 5u);
  // Without the efi folder under the root the mode is legacy, and Secure Boot is then unsupported
  // rather than unknown.
  EXPECT_EQ(b["firmware_mode"], "Legacy BIOS");
  EXPECT_EQ(b["secure_boot"]["state"], "unsupported");
  EXPECT_EQ(b["serials"], "Hidden (serial numbers require administrator access and are not collected)");

  zorq_test::TempDir t;
  const fs::path dmi = t.path / "sys/class/dmi/id";
  fs::create_directories(dmi);
  // The existence of this folder is enough to switch the mode to UEFI; nothing is put into it.
  fs::create_directories(t.path / "sys/firmware/efi");
  zorq_test::write_file(dmi / "sys_vendor", "LENOVO\n");
  zorq_test::write_file(dmi / "chassis_type", "10\n");
  // A value of blanks counts as no value and is reported as null.
  zorq_test::write_file(dmi / "board_name", "   \n");
  zorq_test::write_file(dmi / "ec_firmware_release", "1.32\n");
  // Planted so that the last check can prove it is not passed on. The reply has a fixed sentence
  // in place of serial numbers.
  zorq_test::write_file(dmi / "product_serial", "PF2ABCDE\n");
  zorq_test::write_file(dmi / "product_uuid", "0123\n");
  json u = hardware::board_report(none.host(t.path));
  EXPECT_EQ(u["system"]["vendor"], "LENOVO");
  EXPECT_EQ(u["system"]["chassis_type"], "10");
  EXPECT_TRUE(u["board"]["name"].is_null());
  EXPECT_EQ(u["bios"]["ec_firmware"], "1.32");
  EXPECT_EQ(u["firmware_mode"], "UEFI");
  // On UEFI the state has to be asked of a tool. That tool is absent here, so the answer is
  // unknown.
  EXPECT_EQ(u["secure_boot"]["state"], "unknown");
  // Searches the whole written reply, so the serial would be found under any key.
  EXPECT_EQ(u.dump().find("PF2ABCDE"), std::string::npos);
}

TEST(HardwareBoard, BothQueryNamesAnswerTheSame) {
  zorq_test::FakeTools none;
  auto a = app::query("hardware.board", nullptr);
  auto b = app::query("drivers.bios", nullptr);
  // Both results are dereferenced below, so an unknown query name has to stop the test here.
  ASSERT_TRUE(a && b);
  // Just the data is compared between the two names; the status is checked on the first reply.
  EXPECT_EQ((*a)["data"], (*b)["data"]);
  EXPECT_EQ((*a)["_availability"]["status"], "available");
}

// ---- graphics ----

TEST(HardwareGpu, SummaryLines) {
  // The kept lines appear without leading blanks and in the order of the text. The same function
  // serves both tools, with a predicate that decides which lines stay.
  EXPECT_EQ(hardware::summary_lines(hwa_fixture("glxinfo-B.txt"), hardware::is_glx_summary_line),
            json({"Video memory: 15834MB", "OpenGL renderer string: Mesa Intel(R) Xe Graphics (TGL GT2)",
                  "OpenGL version string: 4.6 (Compatibility Profile) Mesa 23.2.1"}));
  // Blanks within a line are left alone, so the column alignment before the equals sign survives.
  EXPECT_EQ(hardware::summary_lines(hwa_fixture("vulkaninfo-summary.txt"), hardware::is_vulkan_summary_line),
            json({"apiVersion         = 1.3.255", "deviceName         = Intel(R) Xe Graphics (TGL GT2)",
                  "driverName         = Intel open-source Mesa driver"}));
}

TEST(HardwareGpu, AvailabilityFollowsUtilisation) {
  json records = hardware::parse_lspci(hwa_fixture("lspci-vmm.txt"));
  // The status is available when live is a list in which at least one entry has util_supported set
  // to the boolean true. One such card among several is enough. The string "true" does not count,
  // and neither does a lone object that is not in a list.
  struct Case {
    json live;
    const char* status;
  } cases[] = {
      {json::array(), "partial"},
      {json::array({{{"util_supported", false}}, {{"util_supported", true}}}), "available"},
      {json::array({{{"util_supported", "true"}}}), "partial"},
      {json::object({{"util_supported", true}}), "partial"},
  };
  for (const auto& c : cases) {
    // Both tool outputs are absent here, which must give empty lists for OpenGL and Vulkan and has
    // no influence on the status.
    auto e = hardware::gpu_report(records, c.live, std::nullopt, std::nullopt);
    const json& d = e.value["data"];
    EXPECT_EQ(hwa_status(e)["status"], c.status) << c.live;
    // The live value goes into the reply as it is, even when its shape is not the expected list.
    EXPECT_EQ(d["live"], c.live);
    EXPECT_EQ(d["opengl"], json::array());
    EXPECT_EQ(d["vulkan"], json::array());
    // The note and the reason are tied to the status: an available reply has an empty note, and a
    // partial one explains itself in both places.
    if (std::string(c.status) == "available") {
      EXPECT_EQ(d["note"], "");
    } else {
      EXPECT_EQ(hwa_status(e)["reason"], "GPU utilisation/temperature not exposed by this driver");
      EXPECT_EQ(d["note"], std::string(hardware::kGpuUtilNote));
    }
    // Two of the fixture's six records are graphics adapters, and they keep the order of the PCI
    // list. The assertion must stop the test before the lookups by index.
    ASSERT_EQ(d["adapters"].size(), 2u);
    EXPECT_EQ(d["adapters"][0]["slot"], "00:02.0");
    EXPECT_EQ(d["adapters"][1]["slot"], "01:00.0");
  }
}

TEST(HardwareGpu, HandlerWithFakeTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // vulkaninfo is left out on purpose at first, so one run covers a tool that is there and one
  // that is missing.
  tools.prints("lspci", hwa_fixture("lspci-vmm.txt"));
  tools.prints("glxinfo", hwa_fixture("glxinfo-B.txt"));
  auto e = hardware::gpus(tools.host());
  const json& d = e.value["data"];
  EXPECT_EQ(d["adapters"].size(), 2u);
  EXPECT_EQ(d["opengl"].size(), 3u);
  EXPECT_EQ(d["vulkan"], json::array());
  // The log shows the order of the calls and has no entry for the missing tool.
  EXPECT_EQ(tools.calls(), "lspci -vmm -k -nn\nglxinfo -B\n");

  // Tools may be added to the same set between calls. The second run finds the new one and fills
  // the list that was empty before.
  tools.prints("vulkaninfo", hwa_fixture("vulkaninfo-summary.txt"));
  EXPECT_EQ(hardware::gpus(tools.host()).value["data"]["vulkan"].size(), 3u);
}

}  // namespace
