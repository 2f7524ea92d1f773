// Configuration validation over a fixture root with fake tools.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/compliance/validation.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace {
using nlohmann::json;
namespace fs = std::filesystem;

// Runs the reader of findmnt output on its own. The status depends on both the exit result and the
// lines, and the detail is taken from the lines that remain after some warnings are dropped.
TEST(ComplianceValidation, FstabLines) {
  struct Case {
    std::string output;
    bool success;
    const char* status;
    std::string detail;
  };
  // Expected both for a pass whose only line was dropped and for a failure that printed nothing.
  const std::string none = "No problems found (checks that need root were skipped)";
  // Permission and "not a regular file" warnings are dropped. Of what remains, errors come before
  // warnings and at most three lines are joined: in the third row a, b and c fill the detail, so
  // d, e and both warnings are left out. The fourth row keeps its leading spaces but loses the
  // carriage return. The last row fails although the tool reported success, because one [E] line
  // is enough.
  const Case cases[] = {
      {"   [W] /mnt: Permission denied\n", true, "pass", none},
      {"", false, "fail", none},
      {"[E] a\n[W] w1\n[E] b\n[E] c\n[E] d\n[W] w2\n[E] e\n", false, "fail", "[E] a; [E] b; [E] c"},
      {"[W] /x: not a regular file\n  [W] other\r\n", true, "warn", "  [W] other"},
      {"[E] one\n[W] two\n", true, "fail", "[E] one; [W] two"},
  };
  for (const auto& c : cases) {
    const json r = compliance::fstab_record(c.output, c.success);
    EXPECT_EQ(r["status"], c.status) << c.output;
    EXPECT_EQ(r["detail"], c.detail) << c.output;
  }
  // A huge output is read through without trouble.
  std::string big;
  while (big.size() < (10u << 20)) big += "[W] /srv: Permission denied\n";
  // Each of these lines, 10 MiB in all, is a dropped permission warning, so nothing remains to
  // report and the status is "pass".
  EXPECT_EQ(compliance::fstab_record(big, true)["status"], "pass");
}

TEST(ComplianceValidation, EnvironmentLines) {
  // Comments, empty lines, lines of spaces only, an "export" prefix and spaces around the equals
  // sign must all be accepted.
  const std::string good = "PATH=\"/usr/bin:/bin\"\n# comment\n\n  \nexport FOO=1\nA = b\n";
  EXPECT_EQ(compliance::environment_record(&good)["status"], "pass");
  // One line without an equals sign, FOO, fails the whole file even though its neighbours are
  // valid.
  const std::string bad = "PATH=\"/usr/bin\"\nFOO\nBAR=1\n";
  EXPECT_EQ(compliance::environment_record(&bad)["status"], "fail");
  EXPECT_EQ(compliance::environment_record(&bad)["detail"], "Contains lines that are not KEY=value");
  // A null pointer stands for a file that could not be read, and the detail is then the text of a
  // pass. MissingSources shows the same result through the whole report.
  EXPECT_EQ(compliance::environment_record(nullptr)["detail"], "KEY=value lines only");
}

// A temporary folder that serves as the root of the checked machine, so the checks read these
// files and not the runner's own.
struct ValRoot {
  zorq_test::TempDir dir;
  // Creates the parent folders, writes the file and only then sets the mode. The explicit chmod
  // makes the mode exact whatever the umask is, which matters because the netplan and sudoers
  // checks judge by mode.
  void put(const std::string& rel, const std::string& text, mode_t mode = 0644) {
    fs::create_directories((dir.path / rel).parent_path());
    zorq_test::write_file(dir.path / rel, text);
    ::chmod((dir.path / rel).c_str(), mode);
  }
};

// Puts id, status and detail of each check on a line of its own, so one string comparison covers
// the order, the verdicts and the texts. A member that is not a string throws.
std::string val_rows(const json& d) {
  std::string out;
  for (const auto& c : d["checks"])
    out += c["id"].get<std::string>() + " " + c["status"].get<std::string>() + " " + c["detail"].get<std::string>() +
           "\n";
  return out;
}

TEST(ComplianceValidation, FakeToolsAndFiles) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // The first line is a dropped permission warning and the second one stays, so fstab ends as
  // "warn" with only the /data line.
  tools.prints("findmnt", "[W] /boot: Permission denied\n[W] /data: target missing\n");
  tools.prints("apt-get", "", 0);
  // Starts with an empty line, so the detail has to be the first line with text, and the later
  // lines must not appear. Exit code 0 does not make it a pass: printed problems are a failure.
  tools.prints("dpkg", "\nThe following packages are only half configured:\n a  b\n\nSecond paragraph\n", 0);
  // Exit code 2 is how getent says that a key was not found. If the check asked it, the host name
  // would be missing; the call log below shows that it was not asked.
  tools.prints("getent", "", 2);
  // The complaint goes to standard error, as with the real tool, so the check must read that
  // stream to reach "warn".
  tools.add("locale", "echo 'LANG=xx' ; echo 'locale: Cannot set LC_ALL to default locale' >&2\n");
  // Exits 1 and still prints a state, and the check must use the word in spite of the exit code.
  tools.prints("systemctl", "degraded\n", 1);

  ValRoot r;
  r.put("proc/sys/kernel/hostname", "myhost\n");
  r.put("etc/hosts", "127.0.0.1 localhost\n# myhost lives here\n");
  r.put("etc/resolv.conf", "  nameserver 1.1.1.1\nnameserver 9.9.9.9\n");
  // The target is relative to etc, so it resolves inside the fixture root to the zone file written
  // next. The link needs an existing etc folder, which the earlier files have created.
  fs::create_symlink("../usr/share/zoneinfo/Europe/Paris", r.dir.path / "etc/localtime");
  r.put("usr/share/zoneinfo/Europe/Paris", "TZif");
  // Only the EFI location has a grub.cfg here, which must be enough for "found".
  r.put("boot/efi/EFI/ubuntu/grub.cfg", "");
  // Of these four entries only the first may be reported: 02 has mode 0600, 03 ends in .yml and 04
  // is a folder.
  r.put("etc/netplan/01-open.yaml", "", 0640);
  r.put("etc/netplan/02-closed.yaml", "", 0600);
  r.put("etc/netplan/03-open.yml", "", 0644);
  fs::create_directories(r.dir.path / "etc/netplan/04-dir.yaml");
  r.put("etc/sudoers", "", 0400);
  r.put("etc/environment", "FOO\n");

  const json d = compliance::config_validation_data(tools.host(r.dir.path));
  EXPECT_EQ(val_rows(d),
            "fstab warn [W] /data: target missing\n"
            "apt pass apt-get check passed\n"
            "dpkg fail The following packages are only half configured:\n"
            "hosts pass myhost found\n"
            "dns pass nameserver present in /etc/resolv.conf\n"
            "timezone pass ../usr/share/zoneinfo/Europe/Paris\n"
            "locale warn locale reports missing locales\n"
            "grub pass grub.cfg found\n"
            "systemd warn degraded\n"
            "netplan warn 01-open.yaml\n"
            "sudoers pass 400\n"
            "environment fail Contains lines that are not KEY=value\n");
  // The failures are dpkg and environment; the warnings are fstab, locale, systemd and netplan.
  EXPECT_EQ(d["failed"], 2);
  EXPECT_EQ(d["warnings"], 4);
  EXPECT_EQ(tools.calls().find("getent"), std::string::npos);  // found in the comment: no lookup
  // The file under test has to be passed explicitly, or findmnt would verify the runner's own
  // fstab.
  EXPECT_NE(tools.calls().find("findmnt --verify --tab-file " + (r.dir.path / "etc/fstab").string()),
            std::string::npos);

  // dpkg --audit ends 1 when it found problems; a failure past that has not looked.
  tools.prints("dpkg", "The following packages are only half configured:\n a\n", 1);
  // A second answer under the same name replaces the first. Index 2 is dpkg because findmnt exists
  // here and the fstab row comes first.
  EXPECT_EQ(compliance::config_validation_data(tools.host(r.dir.path))["checks"][2]["status"], "fail");
  tools.prints("dpkg", "", 2);
  const json failed = compliance::config_validation_data(tools.host(r.dir.path))["checks"][2];
  // Neither "pass" nor "fail": the audit gave no verdict, so the row says why instead.
  EXPECT_EQ(failed["status"], "info");
  EXPECT_EQ(failed["detail"], "dpkg --audit failed (exit code 2)");
}

TEST(ComplianceValidation, MissingSources) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no tools at all
  ValRoot r;
  r.put("proc/sys/kernel/hostname", "MyHost\n");
  // Matching is case-sensitive: the kernel name is MyHost and the file has only myhost, so the
  // hosts check warns.
  r.put("etc/hosts", "127.0.1.1 myhost.local myhost\n");
  // A dangling link. Its detail is the target as stored in the link, and the check fails because
  // no zone file is there.
  fs::create_symlink("nowhere/zone", r.dir.path / "etc/localtime");
  r.put("etc/sudoers", "", 0640);
  const json d = compliance::config_validation_data(tools.host(r.dir.path));
  // Without findmnt there is no fstab row at all, so every position is one lower than in the test
  // above. The systemd row has an empty detail, which leaves a space before its line end.
  EXPECT_EQ(val_rows(d),
            "apt fail apt-get check reported problems\n"
            "dpkg info dpkg --audit could not run\n"
            "hosts warn MyHost not in /etc/hosts\n"
            "dns fail No nameserver in /etc/resolv.conf\n"
            "timezone fail nowhere/zone\n"
            "locale pass No locale warnings\n"
            "grub warn grub.cfg not found (other boot loader?)\n"
            "systemd info \n"
            "netplan pass OK\n"
            "sudoers warn 640\n"
            "environment pass KEY=value lines only\n");
  // Failures are apt, dns and timezone; warnings are hosts, grub and sudoers. The two "info" rows
  // count in neither total.
  EXPECT_EQ(d["failed"], 3);
  EXPECT_EQ(d["warnings"], 3);

  // A regular localtime passes with "missing"; an unreadable sudoers warns.
  fs::remove(r.dir.path / "etc/localtime");
  // The dangling link had to be removed first, because writing to this path would otherwise follow
  // it into a folder that does not exist.
  r.put("etc/localtime", "TZif");
  fs::remove(r.dir.path / "etc/sudoers");
  tools.prints("systemctl", "starting\n");
  const json e = compliance::config_validation_data(tools.host(r.dir.path));
  EXPECT_EQ(e["checks"][4]["detail"], "missing");
  EXPECT_EQ(e["checks"][4]["status"], "pass");
  // Position 7 is systemd. A machine that is still starting is reported for information and is not
  // a warning.
  EXPECT_EQ(e["checks"][7]["status"], "info");
  EXPECT_EQ(e["checks"][7]["detail"], "starting");
  EXPECT_EQ(e["checks"][9]["detail"], "unreadable");
}

// The locale check sees the program's own locale, not the runner's C.UTF-8.
TEST(ComplianceValidation, LocaleKeepsOwnSettings) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // Complains only when it sees exactly this LANG, so a warning in the report proves that the
  // setting reached the tool.
  tools.add("locale", "[ \"$LANG\" = xx_YY.UTF-8 ] && echo 'locale: Cannot set LC_CTYPE' >&2\nexit 0\n");
  zorq_test::ScopedEnv lang("LANG", "xx_YY.UTF-8");
  // LC_ALL outranks LANG, so a value from the runner must not stay in force during this test.
  zorq_test::ScopedEnv all("LC_ALL", nullptr);
  ValRoot r;
  const json d = compliance::config_validation_data(tools.host(r.dir.path));
  // Checks the id before the status, because position 5 is the locale row only while fake findmnt
  // is absent and the fstab row is left out.
  EXPECT_EQ(d["checks"][5]["id"], "locale");
  EXPECT_EQ(d["checks"][5]["status"], "warn");
}

}  // namespace
