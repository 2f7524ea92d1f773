// The self-check, sound and sensor queries through the built program, with
// fake journalctl, lspci and sensors in a private mount namespace.
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_fwd.hpp"
#include "support/fixtures.hpp"

using core::json;
namespace fs = std::filesystem;

namespace {

// Reads the child's standard output until the pipe closes. A popen that fails gives an empty
// string, and the status from pclose is dropped, so a caller that needs the exit code has to make
// the command print it.
std::string hwp_sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Two records parted by a blank line, with a tab after each colon. The first repeats its Module
// line and has a driver. The second has neither Driver nor Module lines, which is what the driver
// check further down relies on.
const char* kHwpLspci =
    "Slot:\t00:1f.3\nClass:\tAudio device [0403]\nVendor:\tIntel Corporation [8086]\n"
    "Device:\tCannon Lake PCH cAVS [a348]\nDriver:\tsnd_hda_intel\nModule:\tsnd_hda_intel\nModule:\tsnd_sof_pci\n\n"
    "Slot:\t02:00.0\nClass:\tNetwork controller [0280]\nVendor:\tIntel Corporation [8086]\n"
    "Device:\tWi-Fi 6 AX200 [2723]\n\n\n";

}  // namespace

TEST(HardwareProgram, SelfCheckSoundAndSensorsWithFakeTools) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir work, home, cfg, data;
  const fs::path& w = work.path;
  zorq_test::write_file(w / "lspci.txt", kHwpLspci);
  // The script matches on all its arguments joined into one string, and the priority pattern is
  // tried before the mce one. It exits 1 even after printing, so the checks below also show that
  // the text is used despite a failing status. Searches that match neither pattern print nothing.
  zorq_test::write_file(w / "journalctl", "#!/bin/sh\ncase \"$*\" in\n"
                                          "  *'-p 3'*) printf 'fw a\\nfw b\\n' ;;\n"
                                          "  *mce:*) echo 'mce: [Hardware Error]: Machine check events logged' ;;\n"
                                          "esac\nexit 1\n");
  // The records come out for exactly these three flags in this order. Any other call prints
  // nothing and fails, so a changed command line in the program shows up as missing controllers
  // below.
  zorq_test::write_file(w / "lspci",
                        "#!/bin/sh\n[ \"$*\" = '-vmm -k -nn' ] && cat '" + (w / "lspci.txt").string() + "'\n");
  zorq_test::write_file(w / "sensors", "#!/bin/sh\necho '{\"acpitz-acpi-0\":{\"Adapter\":\"ACPI interface\"}}'\n");
  // A journal file of the namespace's own, so that a search that matched
  // nothing reads as that, whatever journal this machine keeps.
  std::string s = "set -e\nmount -t tmpfs tmpfs /usr/local/sbin\nmount -t tmpfs tmpfs /var/log\n"
                  "mkdir -p /var/log/journal/m1\n: > /var/log/journal/m1/system.journal\n";
  for (const char* tool : {"journalctl", "lspci", "sensors"})
    s += "cp '" + (w / tool).string() + "' /usr/local/sbin/ && chmod 755 /usr/local/sbin/" + tool + "\n";
  // Home, configuration and data go to temporary folders, so the program runs with settings
  // folders that start out empty.
  s += "export HOME='" + home.path.string() + "' ZORQ_CONFIG_DIR='" + cfg.path.string() + "' ZORQ_DATA_DIR='" +
       data.path.string() + "'\n";
  // Each reply lands in a file named after its query. The work folder is not under either tmpfs
  // mount, so the files can still be read once the namespace is gone. Because of set -e, a query
  // that exits non-zero ends the script there.
  for (const char* q : {"hardware.diagnostics", "hardware.audio", "hardware.sensors"})
    s += "'" + zorq_test::program() + "' --query " + q + " > '" + (w / q).string() + "'\n";
  zorq_test::write_file(w / "script.sh", s);
  // The mounts disappear with the shell that unshare starts. Error output is folded into the
  // captured text so that the assertion can print it, and the final echo carries the script's exit
  // code past hwp_sh.
  std::string out = hwp_sh("unshare -m --propagation private /bin/sh '" + (w / "script.sh").string() +
                           "' 2>&1; echo \"exit=$?\"");
  ASSERT_NE(out.find("exit=0"), std::string::npos) << out;

  json diag = json::parse(zorq_test::read_file(w / "hardware.diagnostics"));
  std::map<std::string, json> checks;
  // Keyed by check name, so the order of the checks in the reply does not matter here. The value
  // is a two-element array of status and detail.
  for (const auto& c : diag["data"]["checks"]) checks[c["check"]] = {c["status"], c["detail"]};
  EXPECT_EQ(checks["Machine-check (CPU/RAM) errors this boot"], json({"fail", "1 kernel messages"}));
  EXPECT_EQ(checks["Storage I/O errors this boot"], json({"pass", "0 kernel messages"}));
  EXPECT_EQ(checks["USB errors this boot"], json({"pass", "0 kernel messages"}));
  // The fake prints two lines for this search, and they come back as one detail joined by a bar.
  EXPECT_EQ(checks["Firmware load errors"], json({"warn", "fw a | fw b"}));
  EXPECT_EQ(checks["PCI devices without a driver"], json({"warn", "Network controller [0280] Wi-Fi 6 AX200 [2723]"}));

  json audio = json::parse(zorq_test::read_file(w / "hardware.audio"));
  ASSERT_EQ(audio["data"]["controllers"].size(), 1u);
  // The repeated Module lines are gathered into one list in the order they were printed.
  EXPECT_EQ(audio["data"]["controllers"][0]["modules"], json({"snd_hda_intel", "snd_sof_pci"}));

  json sensors = json::parse(zorq_test::read_file(w / "hardware.sensors"));
  EXPECT_EQ(sensors["data"]["lm_sensors_installed"], true);
  EXPECT_EQ(sensors["data"]["lm_sensors"], json::parse(R"({"acpitz-acpi-0":{"Adapter":"ACPI interface"}})"));
}
