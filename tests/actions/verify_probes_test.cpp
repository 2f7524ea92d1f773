// Verification of package, service, storage, network and firewall kinds
// against fake tools that answer as the system would after the action.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/verify.hpp"
#include "core/exec.hpp"
#include "exec_support.hpp"

namespace {

using nlohmann::json;
using zorq_exec_test::make_script;

// Runs verification against small shell scripts that stand in for the system tools, and compares
// the status and the exact detail text. The shared fixture writes the scripts to a temporary
// folder and makes that folder the place where tools are looked up. Its scripts answer from their
// arguments alone and keep no state, so a test selects an outcome through the names and values in
// the action. Failing tools have a test of their own with its own folder, and the last test covers
// snapshots taken before an action and the values reported after it.
struct ProbeTools : ::testing::Test {
  zorq_test::TempDir tools;
  // Optional because it can be set only once the folder is filled. It is declared after the
  // folder, so it is destroyed first and the lookup is restored before the scripts disappear.
  std::optional<core::exec::ScopedToolFolders> scope;
  void SetUp() override {
    const auto& d = tools.path;
    // The second argument is the output format and the third the package. The package leftover
    // reports rc, meaning removed with its configuration files still there. The name installed=1.2
    // has a status but no version answer, which is why its expected detail ends in a space.
    make_script(d, "dpkg-query",
                "case \"$2:$3\" in\n"
                "  '-f=${db:Status-Abbrev}:installed'|'-f=${db:Status-Abbrev}:installed=1.2') echo 'ii ';;\n"
                "  '-f=${db:Status-Abbrev}:leftover') echo 'rc ';;\n"
                "  '-f=${Version}:installed') echo '1.2';;\n"
                "  *) exit 1;;\nesac");
    // The unit file state is static for whatever unit is asked about, while only up.service and
    // down.service have an active state.
    make_script(d, "systemctl",
                "case \"$*\" in\n"
                "  *ActiveState*up.service) echo active;;\n"
                "  *ActiveState*down.service) echo failed;;\n"
                "  *UnitFileState*) echo static;;\nesac");
    // The fourth argument is the column and the fifth the device. Only /dev/m is mounted, and the
    // null between its two mount points must be skipped, giving /a,/b.
    make_script(d, "lsblk",
                "case \"$4\" in\n"
                "  MOUNTPOINTS) [ \"$5\" = /dev/m ] && echo '{\"blockdevices\":[{\"mountpoints\":[\"/a\",null,\"/b\"]}]}' ||"
                " echo '{\"blockdevices\":[{\"mountpoints\":[null]}]}';;\n"
                "  FSTYPE) echo '{\"blockdevices\":[{\"fstype\":\"vfat\"}]}';;\nesac");
    // In terse output nmcli escapes a colon inside a value with a backslash, so the network
    // Home:Net is printed as Home\:Net and must be unescaped before it is compared. U2 prints
    // nothing, which stands for automatic DNS.
    make_script(d, "nmcli",
                "case \"$*\" in\n"
                "  'radio wifi') echo enabled;;\n"
                "  '-g ipv4.dns connection show uuid U1') echo '1.1.1.1,9.9.9.9';;\n"
                "  '-g ipv4.dns connection show uuid U2') ;;\n"
                "  '-g GENERAL.STATE device show eth0') echo '100 (connected)';;\n"
                "  '-t -f UUID connection show --active') echo U1;;\n"
                "  '-t -f ACTIVE,SSID device wifi') printf 'no:Other\\nyes:Home\\:Net\\n';;\n"
                "  '-t -f NAME,UUID connection show') echo 'Wired:U1';;\nesac");
    // The numbered form lists one rule and other calls print the general status, so the rule
    // checks and the on/off check read different text.
    make_script(d, "ufw", "[ \"$2\" = numbered ] && echo 'Status: active' && echo '[ 1] 22/tcp ALLOW IN' && exit 0\n"
                          "echo 'Status: active'; echo 'Logging: on'");
    // The blanks around foo make sure that held names are trimmed before they are compared.
    make_script(d, "apt-mark", "echo ' foo '");
    make_script(d, "dpkg", "exit 0");
    // With dpkg content, this failure alone must make the repair check report remaining problems,
    // here with no text after the colon.
    make_script(d, "apt-get", "exit 100");
    make_script(d, "powerprofilesctl", "echo balanced");
    make_script(d, "flatpak", "[ \"$2\" = org.present ]");
    scope.emplace(std::vector<std::string>{d.string()});
  }
};

TEST_F(ProbeTools, EachKindReadsItsProbe) {
  // Must equal the script's numbered output down to the final newline, because the rule checks
  // compare the two texts to see a change.
  const json before_ufw = {{"status", "Status: active\n[ 1] 22/tcp ALLOW IN\n"}};
  // Several rows pin a choice. The rc state counts as still present only when the second AptRemove
  // value is true. A failed unit counts as stopped, and a static one as disabled but not as
  // enabled. An unchanged rule list fails an added rule yet passes a default policy, and with no
  // earlier list a deletion passes as changed.
  struct Case {
    actions::Action action;
    std::optional<json> before;
    std::string status, detail;
  } cases[] = {
      {actions::AptInstall{{"installed"}}, {}, "verified", "Installed: installed 1.2"},
      {actions::AptInstall{{"installed=1.2"}}, {}, "verified", "Installed: installed=1.2 "},
      {actions::AptInstall{{"installed", "missing"}}, {}, "failed", "Not installed afterwards: [\"missing\"]"},
      {actions::AptRemove{{"leftover"}, true}, {}, "failed", "Still present: [\"leftover\"]"},
      {actions::AptRemove{{"leftover"}, false}, {}, "verified", "leftover removed"},
      {actions::AptHold{"foo", true}, {}, "verified", "foo is held"},
      {actions::AptHold{"foo", false}, {}, "failed", "Hold state unchanged"},
      {actions::AptHold{"bar", false}, {}, "verified", "bar is no longer held"},
      {actions::AptFixBroken{}, {}, "failed", "Problems remain: "},
      {actions::Service{"down.service", actions::ServiceOp::Stop, false}, {}, "verified", "down.service is failed"},
      {actions::Service{"x.service", actions::ServiceOp::Disable, true}, {}, "verified", "x.service is static"},
      {actions::Service{"x.service", actions::ServiceOp::Enable, false}, {}, "failed",
       "x.service is static (expected enabled)"},
      {actions::Service{"down.service", actions::ServiceOp::ResetFailed, false}, {}, "failed", "still failed"},
      {actions::SetPowerProfile{"performance"}, {}, "failed", "Active profile: balanced"},
      {actions::Mount{"/dev/m"}, {}, "verified", "Mounted at /a,/b"},
      {actions::Unmount{"/dev/u"}, {}, "verified", "Unmounted"},
      {actions::Format{"/dev/m", "fat32", ""}, {}, "verified", "/dev/m now has vfat"},
      {actions::Format{"/dev/m", "ext4", ""}, {}, "failed", "Filesystem is 'vfat'"},
      {actions::WifiRadio{false}, {}, "failed", "Wi-Fi radio enabled"},
      {actions::WifiConnect{"Home:Net", std::nullopt}, {}, "verified", "Connected to Home:Net"},
      {actions::WifiConnect{"Other", std::nullopt}, {}, "failed", "Not connected"},
      {actions::ConnUp{"U1"}, {}, "verified", "Connection active"},
      {actions::ConnDown{"U1"}, {}, "failed", "Connection still active"},
      {actions::ConnDelete{"U9"}, {}, "verified", "Profile deleted"},
      {actions::ConnSetDns{"U1", {"1.1.1.1", "2606:4700::1111"}, false}, {}, "verified", "DNS now: 1.1.1.1 9.9.9.9"},
      {actions::ConnSetDns{"U2", {}, false}, {}, "verified", "DNS now: automatic"},
      {actions::ConnSetDns{"U2", {"8.8.8.8"}, false}, {}, "failed", "DNS is "},
      {actions::DeviceSet{"eth0", true}, {}, "verified", "eth0: 100 (connected)"},
      {actions::UfwEnable{true}, {}, "verified", "Status: active"},
      {actions::UfwRule{"allow", "22", std::nullopt, std::nullopt}, before_ufw, "failed",
       "Rule set unchanged (rule may already exist)"},
      {actions::UfwDelete{1}, std::nullopt, "verified", "Firewall rules changed"},
      {actions::UfwDefault{"incoming", "deny"}, before_ufw, "verified", "Rule set unchanged (rule may already exist)"},
      {actions::FlatpakInstall{"flathub", "org.present"}, {}, "verified", "org.present installed"},
      {actions::FlatpakRemove{"org.absent", false}, {}, "verified", "org.absent removed"},
  };
  for (const auto& c : cases) {
    auto v = actions::verify::verify(c.action, c.before, json::object());
    EXPECT_EQ(v.status, c.status) << c.action.serialize() << " " << v.detail;
    EXPECT_EQ(v.detail, c.detail) << c.action.serialize();
  }
}

// Tools that print what the action wanted and then fail: a failed probe has
// not seen the change, so the check says it could not tell.
TEST(FailedProbes, AreNeverTheChangeItself) {
  zorq_test::TempDir d;
  // The action checked below wants bar not held, and this output agrees with that. Only the exit
  // code shows that the list cannot be relied on.
  make_script(d.path, "apt-mark", "echo ' foo '; exit 1");
  make_script(d.path, "dpkg", "exit 2");
  make_script(d.path, "apt-get", "exit 0");
  make_script(d.path, "nmcli",
              "case \"$*\" in\n"
              "  'radio wifi') echo disabled; exit 8;;\n"
              "  *GENERAL.STATE*) echo '30 (disconnected)'; exit 10;;\nesac");
  make_script(d.path, "ufw", "echo 'Status: inactive'; exit 1");
  // Prints the very profile that was asked for and then fails. Unlike the other probes this one
  // ends as failed with an empty profile, not as unverifiable.
  make_script(d.path, "powerprofilesctl", "echo performance; exit 1");
  core::exec::ScopedToolFolders scope({d.path.string()});
  const json before_ufw = {{"status", "Status: active\n[ 1] 22/tcp ALLOW IN\n"}};
  struct Case {
    actions::Action action;
    std::optional<json> before;
    std::string status, detail;
  } cases[] = {
      {actions::AptHold{"bar", false}, {}, "unverifiable", "Could not check: apt-mark exited with code 1"},
      {actions::AptFixBroken{}, {}, "unverifiable", "Could not check: dpkg exited with code 2"},
      {actions::WifiRadio{false}, {}, "unverifiable", "Could not check: nmcli exited with code 8"},
      {actions::DeviceSet{"eth0", false}, {}, "unverifiable", "Could not check: nmcli exited with code 10"},
      {actions::UfwEnable{false}, {}, "unverifiable", "Could not check: ufw exited with code 1"},
      {actions::UfwDelete{1}, before_ufw, "unverifiable", "Could not check: ufw exited with code 1"},
      {actions::SetPowerProfile{"performance"}, {}, "failed", "Active profile: "},
  };
  for (const auto& c : cases) {
    auto v = actions::verify::verify(c.action, c.before, json::object());
    EXPECT_EQ(v.status, c.status) << c.action.serialize() << " " << v.detail;
    EXPECT_EQ(v.detail, c.detail) << c.action.serialize();
  }
  // When its tool fails, the snapshot is absent altogether and does not hold the text that was
  // printed.
  EXPECT_EQ(actions::verify::before_snapshot(actions::UfwDelete{1}), std::nullopt);
  // dpkg --audit ends 1 when it found problems: its report is the answer.
  make_script(d.path, "dpkg", "echo 'The following packages are only half configured: foo'; exit 1");
  // The dpkg script has just been replaced in the same folder, and apt-get succeeds here, so the
  // failure comes from dpkg's report alone.
  auto v = actions::verify::verify(actions::AptFixBroken{}, std::nullopt, json::object());
  EXPECT_EQ(v.status, "failed");
  EXPECT_EQ(v.detail, "Problems remain: The following packages are only half configured: foo");
}

TEST_F(ProbeTools, SnapshotsAndTheirOwnAfterValues) {
  auto svc = actions::Service{"up.service", actions::ServiceOp::Start, true};
  EXPECT_EQ(actions::verify::before_snapshot(svc), json({{"active", "active"}, {"enabled", "static"}}));
  auto v = actions::verify::verify(svc, std::nullopt, json::object());
  EXPECT_EQ(v.detail, "up.service is active");
  EXPECT_EQ(**v.after, json({{"active", "active"}, {"enabled", "static"}}));
  // A package dpkg does not know stays in the snapshot with empty strings, and the status ii has
  // lost the trailing blank the tool prints.
  EXPECT_EQ(actions::verify::before_snapshot(actions::AptInstall{{"installed", "nope"}}),
            json({{"installed", {{"status", "ii"}, {"version", "1.2"}}}, {"nope", {{"status", ""}, {"version", ""}}}}));
  // With no package named there is nothing to record, so there is no snapshot at all, not an empty
  // object.
  EXPECT_EQ(actions::verify::before_snapshot(actions::AptInstall{{}}), std::nullopt);
  EXPECT_EQ(actions::verify::before_snapshot(actions::Mount{"/dev/m"}), std::nullopt);
  // The earlier value is an object without a status, which differs from the current list and so
  // counts as a change.
  auto ufw = actions::verify::verify(actions::UfwRule{"allow", "80", std::nullopt, std::nullopt}, json::object(),
                                     json::object());
  EXPECT_EQ(ufw.status, "verified");
  EXPECT_EQ(**ufw.after, json({{"status", "Status: active\n[ 1] 22/tcp ALLOW IN\n"}}));
  // Upgrades of named packages list their version changes.
  json before = {{"installed", {{"status", "ii"}, {"version", "1.0"}}}};
  // The package missing has no version now and is left out. The other goes from the recorded 1.0
  // to the 1.2 the script reports.
  EXPECT_EQ(actions::verify::version_changes({"installed", "missing"}, before),
            (std::vector<std::string>{"installed 1.0 → 1.2"}));
  // Without a snapshot the old version is unknown and shown as a question mark, but the line is
  // still given.
  EXPECT_EQ(actions::verify::version_changes({"installed"}, std::nullopt), (std::vector<std::string>{"installed ? → 1.2"}));
}

}  // namespace
