// The hardware self-check: its rules on given sources, the kernel-log search
// through a fake journalctl, and the whole check without the tools.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../fake_tools.hpp"
#include "modules/hardware/selfcheck.hpp"
#include "sysfs_tree.hpp"

using core::json;
using hardware::SelfCheckSources;

namespace {

// The sources of a quiet machine: one cool sensor, one ECC controller, all
// drivers bound, empty kernel-log searches, no battery.
SelfCheckSources hwc_quiet() {
  // The baseline that the tests below alter field by field. The four kernel-log results keep their
  // defaults, which the checks count as searches with no matches. The empty battery list means no
  // battery row, so this baseline yields seven checks.
  SelfCheckSources s;
  s.temperatures = json::parse(R"([{"chip":"coretemp","label":"Core 0","celsius":40.0,"crit":100.0,"max":null}])");
  s.edac_counts = {"mc0: 0 corrected"};
  s.pci_records = json::parse(R"([{"class":"Host bridge [0600]","device":"D [1]","driver":"x"}])");
  s.battery = json::parse(R"({"batteries":[]})");
  return s;
}

// Gives JSON null when no check has that name, which the battery test reads as "no row". Because
// the result is a temporary, indexing a null one yields null, so a missing check fails the
// comparison and does not throw.
json hwc_check(const json& checks, const std::string& name) {
  for (const auto& c : checks)
    if (c["check"] == name) return c;
  return nullptr;
}

// Builds the expected row without its name, to be compared with the output of hwc_without_name.
json hwc_row(const char* status, const std::string& detail) { return json{{"detail", detail}, {"status", status}}; }

// Takes its argument by value, so the erase works on a copy and the caller's checks keep their
// names.
json hwc_without_name(json c) {
  c.erase("check");
  return c;
}

}  // namespace

TEST(SelfCheck, AQuietMachinePassesInTheFixedOrder) {
  json checks = hardware::self_checks(hwc_quiet());
  std::vector<std::string> names;
  for (const auto& c : checks) names.push_back(c["check"]);
  // Later tests reach rows by position, such as checks[3], so they rely on this order. When there
  // is a battery, its row goes between the USB and firmware ones and moves firmware from index 6
  // to 7.
  EXPECT_EQ(names, (std::vector<std::string>{"Temperatures", "Machine-check (CPU/RAM) errors this boot",
                                             "ECC memory error counters", "PCI devices without a driver",
                                             "Storage I/O errors this boot", "USB errors this boot",
                                             "Firmware load errors"}));
  EXPECT_EQ(checks[0], (json{{"check", "Temperatures"}, {"detail", "1 sensors within limits"}, {"status", "pass"}}));
  EXPECT_EQ(hwc_without_name(checks[1]), hwc_row("pass", "0 kernel messages"));
  EXPECT_EQ(hwc_without_name(checks[2]), hwc_row("pass", "mc0: 0 corrected"));
  EXPECT_EQ(hwc_without_name(checks[3]), hwc_row("pass", "All PCI devices that need a driver have one bound"));
  EXPECT_EQ(hwc_without_name(checks[6]), hwc_row("pass", "None"));
}

TEST(SelfCheck, FindingsOfEachCheck) {
  SelfCheckSources s = hwc_quiet();
  // Against a limit of 100, the CPU at 91 is reported and the GPU at 90 is not, so 90 still counts
  // as within limits. The third sensor has no label, and the NVMe one has a null limit and cannot
  // be judged.
  s.temperatures = json::parse(R"([{"label":"CPU","celsius":91.0,"crit":100.0},
      {"label":"GPU","celsius":90.0,"crit":100.0},{"celsius":95.0,"crit":97.0},
      {"label":"NVMe","celsius":50.0,"crit":null}])");
  s.machine_checks = std::string("mce: [Hardware Error]: CPU 0\n");
  s.edac_counts = {"mc0: 3 corrected", "mc1: 0 corrected"};
  // Only records without a driver are reported, so the bound host bridge stays out. The last
  // record has neither class nor driver.
  s.pci_records = json::parse(R"([{"class":"Network controller [0280]","device":"AX200 [2723]"},
      {"class":"Host bridge [0600]","driver":"x"},{"device":"Only a device"}])");
  s.storage_errors = std::string("a\nb");
  // Lines are counted, blank ones included: the first newline ends the message and the second ends
  // an empty line, giving 2. The storage text "a\nb" also gives 2, as its last line needs no
  // newline.
  s.usb_errors = std::string("usb 1-2: device descriptor read/64, error -71\n\n");
  // Only the first battery decides the row. 80.4 passes and is shown as 80%, while the 10 of the
  // second one leaves no trace.
  s.battery = json::parse(R"({"batteries":[{"health_pct":80.4},{"health_pct":10}]})");
  // Seven lines go in, but the detail shows the first five, joined by " | ".
  s.firmware_errors = std::string("l1\nl2\nl3\nl4\nl5\nl6\nl7\n");
  json checks = hardware::self_checks(s);
  ASSERT_EQ(checks.size(), 8u);
  // The missing label becomes an empty string, which leaves two spaces before 95.0. The PCI detail
  // below has a double space for the same reason, from its missing class.
  EXPECT_EQ(hwc_without_name(hwc_check(checks, "Temperatures")), hwc_row("warn", "CPU 91.0\u00b0C,  95.0\u00b0C"));
  // "1 kernel messages": the plural is fixed.
  EXPECT_EQ(hwc_without_name(checks[1]), hwc_row("fail", "1 kernel messages"));
  // Corrected errors do not lower the status: a count of 3 is still a pass.
  EXPECT_EQ(hwc_without_name(checks[2]), hwc_row("pass", "mc0: 3 corrected, mc1: 0 corrected"));
  EXPECT_EQ(hwc_without_name(checks[3]),
            hwc_row("warn", "Network controller [0280] AX200 [2723];  Only a device"));
  // The same count of 2 is a failure for storage but only a warning for USB.
  EXPECT_EQ(hwc_without_name(checks[4]), hwc_row("fail", "2 kernel messages"));
  EXPECT_EQ(hwc_without_name(checks[5]), hwc_row("warn", "2 kernel messages"));
  EXPECT_EQ(checks[6], (json{{"check", "Battery health"}, {"detail", "80% of design capacity"}, {"status", "pass"}}));
  EXPECT_EQ(hwc_without_name(checks[7]), hwc_row("warn", "l1 | l2 | l3 | l4 | l5"));
}

TEST(SelfCheck, BatteryHealthBands) {
  struct Case {
    json battery;
    const char* status;  // nullptr: no battery check
    const char* detail;
  };
  // The bands use the unrounded figure and each limit belongs to the lower band: 80 warns and 60
  // fails. So 60.2 and 60 both print 60% with different statuses, and 99.6 prints 100%. A figure
  // that is null, a string or absent gives no row at all, as does a "batteries" that is not a
  // list.
  const std::vector<Case> cases = {
      {json::parse(R"({"batteries":[{"health_pct":80}]})"), "warn", "80% of design capacity"},
      {json::parse(R"({"batteries":[{"health_pct":60.2}]})"), "warn", "60% of design capacity"},
      {json::parse(R"({"batteries":[{"health_pct":60}]})"), "fail", "60% of design capacity"},
      {json::parse(R"({"batteries":[{"health_pct":99.6}]})"), "pass", "100% of design capacity"},
      {json::parse(R"({"batteries":[{"health_pct":null}]})"), nullptr, ""},
      {json::parse(R"({"batteries":[{"health_pct":"90"}]})"), nullptr, ""},
      {json::parse(R"({"batteries":[{}]})"), nullptr, ""},
      {json::parse(R"({"batteries":{}})"), nullptr, ""},
      {json(nullptr), nullptr, ""},
  };
  for (const auto& c : cases) {
    SelfCheckSources s = hwc_quiet();
    s.battery = c.battery;
    json got = hwc_check(hardware::self_checks(s), "Battery health");
    // The continue also keeps a null status away from hwc_row, which would try to make a JSON
    // string from it.
    if (!c.status) {
      EXPECT_TRUE(got.is_null()) << c.battery;
      continue;
    }
    EXPECT_EQ(hwc_without_name(got), hwc_row(c.status, c.detail)) << c.battery;
  }
}

TEST(SelfCheck, AToolThatCannotRunIsNotAPass) {
  SelfCheckSources s = hwc_quiet();
  s.temperatures = json::array();
  s.edac_counts.clear();
  // No value stands for lspci not being installed. An empty array is a different state, which the
  // end of this test shows to be a pass.
  s.pci_records.reset();
  const core::AppError gone = core::AppError::make(core::ErrorCode::MissingDependency, "'journalctl' is not installed");
  s.machine_checks = gone;
  s.storage_errors = gone;
  // A different error for one search proves that each row quotes its own error and not a shared
  // one.
  s.usb_errors = core::AppError::make(core::ErrorCode::Timeout, "journalctl timed out after 30s");
  s.firmware_errors = gone;
  json checks = hardware::self_checks(s);
  // Checks that could not run keep their rows as "unsupported"; only the battery row is ever left
  // out.
  ASSERT_EQ(checks.size(), 7u);
  EXPECT_EQ(hwc_without_name(checks[0]), hwc_row("unsupported", "No sensors"));
  const std::string unreadable = "Kernel log not readable: 'journalctl' is not installed";
  EXPECT_EQ(hwc_without_name(checks[1]), hwc_row("unsupported", unreadable));
  EXPECT_EQ(hwc_without_name(checks[2]), hwc_row("unsupported", "No EDAC controller (non-ECC memory)"));
  EXPECT_EQ(hwc_without_name(checks[3]),
            hwc_row("unsupported", "lspci is not installed. Install with: sudo apt install pciutils"));
  EXPECT_EQ(hwc_without_name(checks[4]), hwc_row("unsupported", unreadable));
  EXPECT_EQ(hwc_without_name(checks[5]),
            hwc_row("unsupported", "Kernel log not readable: journalctl timed out after 30s"));
  EXPECT_EQ(hwc_without_name(checks[6]), hwc_row("unsupported", unreadable));
  // lspci installed but printing nothing: no record lacks a driver.
  s.pci_records = json::array();
  EXPECT_EQ(hwc_without_name(hardware::self_checks(s)[3]), hwc_row("pass", "All PCI devices that need a driver have one bound"));
}

TEST(SelfCheck, KernelLogSearchArgumentsAndOutput) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // No tool has been added yet, so the search fails before anything runs. The call log checked
  // below accordingly starts with the second search.
  auto missing = hardware::kernel_log_search(tools.host(), hardware::kUsbPattern);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "'journalctl' is not installed");

  tools.prints("journalctl", "one\ntwo\n");
  auto r = hardware::kernel_log_search(tools.host(), hardware::kMachineCheckPattern);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), "one\ntwo\n");
  auto f = hardware::kernel_log_search(tools.host(), "firmware", true);
  ASSERT_TRUE(f);
  // The whole command lines are pinned, flag order included. Passing true as the last argument
  // adds "-p 3" and changes nothing else.
  EXPECT_EQ(tools.calls(),
            "journalctl -k -b -q --no-pager -g mce:|Machine check|Hardware Error -o cat\n"
            "journalctl -k -b -q --no-pager -p 3 -g firmware -o cat\n");

  // 1 with nothing on standard error is a search that matched nothing where
  // there is a journal; where there is none, journalctl ends the same way
  // and nothing was searched. Any other failure is no answer, whatever it printed.
  tools.prints("journalctl", "", 1);
  // The fake journalctl ends the same way for both roots, so only the journal file under the first
  // one can make the results differ.
  zorq_test::TempDir with_journal, without_journal;
  zorq_test::write_file(with_journal.path / "var/log/journal/m1/system.journal", "x");
  auto none = hardware::kernel_log_search(tools.host(with_journal.path), "firmware");
  ASSERT_TRUE(none);
  // An empty string is a successful answer, which the self-check turns into "0 kernel messages"
  // and a pass.
  EXPECT_EQ(none.value(), "");
  auto unread = hardware::kernel_log_search(tools.host(without_journal.path), "firmware");
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().message, "No journal files were found: systemd-journald keeps no journal on this system.");
  // The exit code is again 1, but now there is text on standard error, so this is a failure and
  // the printed "one" must not be returned as a match.
  tools.add("journalctl", "echo one\necho 'Failed to search: bad pattern' >&2\nexit 1\n");
  auto bad = hardware::kernel_log_search(tools.host(), "firmware");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "journalctl exited with code 1");
}

TEST(SelfCheck, EdacCountersFromSysfs) {
  zorq_test::TempDir dir;
  const auto mc = dir.path / "sys/devices/system/edac/mc";
  // Only mc0 has a number to report. The count of mc1 is blank and mc2 is given no attributes, so
  // neither may yield a line.
  hw_tree::attrs(mc / "mc0", {{"ce_count", "3\n"}});
  hw_tree::attrs(mc / "mc1", {{"ce_count", "\n"}});
  hw_tree::attrs(mc / "mc2", {});
  std::vector<std::string> got = hardware::edac_counts(core::Host{.root = dir.path});
  EXPECT_EQ(got, std::vector<std::string>{"mc0: 3 corrected"});
  zorq_test::TempDir none;
  // A root without the EDAC tree gives an empty list, which the self-check reports as
  // "unsupported".
  EXPECT_TRUE(hardware::edac_counts(core::Host{.root = none.path}).empty());
}

TEST(SelfCheck, WithoutJournalctlAndLspciTheQueryStillAnswers) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no tool at all
  auto e = hardware::diagnostics(tools.host());
  // The query as a whole stays available even though single checks are not. It is an ASSERT
  // because the data is read next.
  ASSERT_EQ(e.value["_availability"]["status"], "available");
  const json& checks = e.value["data"]["checks"];
  EXPECT_EQ(hwc_check(checks, "PCI devices without a driver")["status"], "unsupported");
  for (auto name : {"Machine-check (CPU/RAM) errors this boot", "Storage I/O errors this boot",
                    "USB errors this boot", "Firmware load errors"})
    EXPECT_EQ(hwc_check(checks, name)["detail"], "Kernel log not readable: 'journalctl' is not installed");
  // The time differs on each run, so only its type is checked.
  EXPECT_TRUE(e.value["data"]["ran_at"].is_string());
}
