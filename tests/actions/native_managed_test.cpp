// The executors that write system configuration, run only inside a private
// mount namespace with fresh folders over /etc and fake systemctl and busctl.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "exec_support.hpp"

namespace {

namespace fs = std::filesystem;
using zorq_exec_test::make_script;
using zorq_exec_test::mount_tmpfs;
using zorq_exec_test::RecordingSink;

// Fake tools answer like systemd would after the write.
void managed_setup() {
  // The mounts come before any script is written: the fake tools live in /usr/local/sbin, and a
  // tmpfs mounted over it afterwards would hide them.
  for (const char* d : {"/etc/apt/apt.conf.d", "/etc/systemd", "/usr/local/sbin"}) {
    ASSERT_TRUE(fs::is_directory(d)) << d;
    mount_tmpfs(d);
  }
  // Every call is appended to "calls", which outlives the single steps. Two flag files steer the
  // answers: without "timer" the next run prints as nothing, and with "reload-fails" daemon-reload
  // exits 1. A command that matches no case prints nothing and succeeds.
  make_script("/usr/local/sbin", "systemctl",
              "echo \"$*\" >> /usr/local/sbin/calls\n"
              "case \"$*\" in\n"
              "  'show -p Restart --value foo.service') echo on-failure;;\n"
              "  'show -p NextElapseUSecRealtime --value apt-daily-upgrade.timer') [ -f /usr/local/sbin/timer ] && echo 'Mon 2026-12-14 06:00:00 UTC';;\n"
              "  daemon-reload) [ -f /usr/local/sbin/reload-fails ] && { echo 'Access denied' >&2; exit 1; };;\n"
              "esac\nexit 0");
  // The answer is the same whatever is asked, so only a lid action of "suspend" can match it.
  make_script("/usr/local/sbin", "busctl", "echo 's \"suspend\"'");
}

// A failure is folded into an object with the key "error", so callers compare success and failure
// the same way.
nlohmann::json run_native(const actions::Action& a) {
  RecordingSink sink;
  auto r = actions::native::execute(a, sink);
  if (!r) return {{"error", r.error().message}};
  return *r;
}

TEST(ManagedFiles, ExecutorsWriteTheirFilesAndReadTheStateBack) {
  ZQ_IN_PRIVATE_NAMESPACE();
  managed_setup();

  // The interval 3 lands in two settings, while the download setting is "0". The autoclean
  // interval of 7 comes from no argument.
  EXPECT_EQ(run_native(actions::SetAutoUpdates{true, false, 3}),
            nlohmann::json({{"written", "/etc/apt/apt.conf.d/20auto-upgrades"}}));
  EXPECT_EQ(zorq_test::read_file("/etc/apt/apt.conf.d/20auto-upgrades"),
            "// Managed by Zerlap Orvan\nAPT::Periodic::Update-Package-Lists \"3\";\n"
            "APT::Periodic::Download-Upgradeable-Packages \"0\";\nAPT::Periodic::Unattended-Upgrade \"3\";\n"
            "APT::Periodic::AutocleanInterval \"7\";\n");
  run_native(actions::SetAutoUpdates{false, true, 3});
  EXPECT_NE(zorq_test::read_file("/etc/apt/apt.conf.d/20auto-upgrades").find("Unattended-Upgrade \"0\""),
            std::string::npos);
  // The backup holds what the previous write left: "3" from the first run, while the live file now
  // says "0".
  EXPECT_NE(zorq_test::read_file("/etc/apt/apt.conf.d/20auto-upgrades.zorq-bak").find("Unattended-Upgrade \"3\""),
            std::string::npos);

  EXPECT_EQ(run_native(actions::ServiceRestartPolicy{"foo.service", "on-failure"}),
            nlohmann::json({{"verification", {{"status", "verified"}, {"detail", "Restart=on-failure"}}}}));
  EXPECT_EQ(zorq_test::read_file("/etc/systemd/system/foo.service.d/zorq-restart.conf"),
            "# Managed by Zerlap Orvan\n[Service]\nRestart=on-failure\nRestartSec=5s\n");

  // The flag file "timer" does not exist, so the fake prints no next run, and the check fails with
  // an empty time.
  EXPECT_EQ(run_native(actions::SetUpdateSchedule{"daily"}),
            nlohmann::json({{"verification", {{"status", "failed"}, {"detail", "Next run: "}}}}));
  // The empty OnCalendar= matters: systemd adds up repeated entries, and an empty one clears those
  // inherited from the timer itself.
  EXPECT_EQ(zorq_test::read_file("/etc/systemd/system/apt-daily-upgrade.timer.d/zorq-schedule.conf"),
            "# Managed by Zerlap Orvan\n[Timer]\nOnCalendar=\nOnCalendar=daily\nRandomizedDelaySec=15m\n");

  // A differing answer from logind counts as "unverifiable" here, not as "failed".
  EXPECT_EQ(run_native(actions::SetLidAction{"ignore", "lock"}),
            nlohmann::json({{"verification", {{"status", "unverifiable"}, {"detail", "logind reports s \"suspend\""}}}}));
  EXPECT_EQ(zorq_test::read_file("/etc/systemd/logind.conf.d/zorq-lid.conf"),
            "# Managed by Zerlap Orvan\n[Login]\nHandleLidSwitch=ignore\nHandleLidSwitchExternalPower=lock\n");
  EXPECT_EQ(run_native(actions::SetLidAction{"suspend", "lock"})["verification"]["status"], "verified");

  // A failing reload fails the action; the file stays written.
  zorq_test::write_file("/usr/local/sbin/reload-fails", "");
  auto failed = run_native(actions::ServiceRestartPolicy{"bar.service", "always"});
  EXPECT_EQ(failed["error"], "systemctl exited with code 1");
  EXPECT_TRUE(fs::exists("/etc/systemd/system/bar.service.d/zorq-restart.conf"));
  EXPECT_NE(zorq_test::read_file("/usr/local/sbin/calls").find("kill -s HUP systemd-logind"), std::string::npos);

  // A backup path taken by a folder: nothing is written.
  auto before = zorq_test::read_file("/etc/apt/apt.conf.d/20auto-upgrades");
  // The earlier writes left a regular file under this name, and create_directories cannot turn a
  // file into a folder.
  fs::remove_all("/etc/apt/apt.conf.d/20auto-upgrades.zorq-bak");
  fs::create_directories("/etc/apt/apt.conf.d/20auto-upgrades.zorq-bak");
  EXPECT_TRUE(run_native(actions::SetAutoUpdates{true, true, 1}).contains("error"));
  EXPECT_EQ(zorq_test::read_file("/etc/apt/apt.conf.d/20auto-upgrades"), before);
}

}  // namespace
