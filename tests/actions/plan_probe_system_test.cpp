// The probe's previews of account, setting, diagnostic, virtual-machine and
// device actions on this machine: its own accounts (also as nobody), its
// host name and locale list, the device tools it lacks, and fake tools in a
// private mount namespace (a tmpfs over /usr/local/sbin, searched first).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

using nlohmann::json;

namespace {

core::exec::CommandOutput pps_run(const std::string& program, const std::vector<std::string>& args) {
  auto r = core::exec::run(program, args, std::chrono::seconds(120));
  EXPECT_TRUE(r) << program << ": " << r.error().message;
  return r ? *r : core::exec::CommandOutput{"", "", -1};
}

core::exec::CommandOutput pps_probe(const json& action) { return pps_run(ZORQ_ACTION_PROBE, {"preview", action.dump()}); }

// Refused with exactly this record (exit 3, nothing on standard output).
void pps_expect_refused(const core::exec::CommandOutput& out, const json& record, const std::string& what) {
  EXPECT_EQ(out.code, record.value("code", "") == "missing_dependency" ? 1 : 3) << what << ": " << out.out;
  EXPECT_EQ(out.out, "") << what;
  EXPECT_EQ(out.err, record.dump() + "\n") << what;
}

}  // namespace

TEST(ActionProbeSystem, AccountsHostNameLocaleAndDiagnostics) {
  pps_expect_refused(pps_probe({{"kind", "user_delete"}, {"name", "root"}, {"remove_home", false}}),
                     {{"code", "protected"}, {"message", "System accounts cannot be deleted here"}}, "user_delete root");
  pps_expect_refused(
      pps_probe({{"kind", "user_create"}, {"name", "root"}, {"full_name", ""}, {"admin", false}, {"password", nullptr}}),
      {{"code", "invalid_input"}, {"message", "User already exists"}}, "user_create root");
  pps_expect_refused(pps_probe({{"kind", "diagnostic"}, {"diag", "disk"}}),
                     {{"code", "invalid_input"}, {"message", "Unknown diagnostic"}}, "diagnostic disk");

  // Planned where systemd started the machine; elsewhere refused in words, with no Run offered.
  auto host = pps_probe({{"kind", "set_hostname"}, {"hostname", "zorq-test-host"}});
  if (std::filesystem::is_directory("/run/systemd/system")) {
    ASSERT_EQ(host.code, 0) << host.err;
    const std::string name = core::util::trim(zorq_test::read_file("/proc/sys/kernel/hostname"));
    EXPECT_EQ(json::parse(host.out)["details"][0], "Current: " + name);
  } else {
    EXPECT_NE(host.code, 0) << host.out;
    EXPECT_NE(host.err.find("This system does not run systemd, so the computer's name cannot be changed here"),
              std::string::npos)
        << host.err;
  }

  // Planned exactly when localectl lists it; a localectl that failed lists nothing.
  bool listed = false;
  int32_t failed = 0;
  if (auto l = core::exec::run("localectl", {"list-locales"}, std::chrono::seconds(30))) {
    failed = l->code;
    for (auto line : core::util::split_lines(l->out)) listed = listed || core::util::trim_view(line) == "C.UTF-8";
  }
  auto locale = pps_probe({{"kind", "set_locale"}, {"locale", "C.UTF-8"}});
  if (failed != 0) {
    EXPECT_NE(locale.code, 0) << locale.out;
    // Without systemd the refusal says so in words; any other failure names the exit code.
    const bool no_systemd = locale.err.find("This system does not run systemd") != std::string::npos;
    EXPECT_TRUE(no_systemd || locale.err.find("localectl exited with code " + std::to_string(failed)) != std::string::npos)
        << locale.err;
  } else if (listed) {
    ASSERT_EQ(locale.code, 0) << locale.err;
    EXPECT_EQ(json::parse(locale.out)["commands"], json::array({"localectl set-locale LANG=C.UTF-8"}));
  } else {
    pps_expect_refused(locale, {{"code", "invalid_input"}, {"message", "Locale not generated on this system"}},
                       "set_locale C.UTF-8");
  }
}

// Run as an account of its own, which is then the current user. The account
// files are the test's, bound over the machine's in a private mount
// namespace: an unused id named "orvanprobe", beside root and a system
// account of the test's own (an id below 1000, whatever the machine has there).
TEST(ActionProbeSystem, AsItsOwnAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another account";
  zorq_test::TempDir t;
  const std::string id = std::to_string(zorq_test::unused_uid());
  zorq_test::write_file(t.path / "passwd", "root:x:0:0:root:/root:/bin/sh\n"
                                           "orvansystem:x:999:999::/nonexistent:/usr/sbin/nologin\n"
                                           "orvanprobe:x:" + id + ":" + id + "::/nonexistent:/usr/sbin/nologin\n");
  zorq_test::write_file(t.path / "group", "root:x:0:\norvansystem:x:999:\norvanprobe:x:" + id + ":\n");
  const std::string probe = zorq_test::program_for_anyone(ZORQ_ACTION_PROBE);
  auto as_account = [&](const json& action) {
    const std::string line = "mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group && shift 2 && exec \"$@\"";
    std::vector<std::string> args = {"-m", "--propagation", "private", "sh", "-c", line, "sh",
                                     (t.path / "passwd").string(), (t.path / "group").string()};
    for (const auto& word : zorq_test::as_account(static_cast<uid_t>(std::stoul(id)))) args.push_back(word);
    args.insert(args.end(), {probe, "preview", action.dump()});
    auto r = core::exec::run("unshare", args, std::chrono::seconds(120));
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : core::exec::CommandOutput{"", "", -1};
  };
  auto lock = as_account({{"kind", "user_lock"}, {"name", "orvanprobe"}, {"locked", true}});
  if (lock.code != 3 && lock.err.find("protected") == std::string::npos) {
    if (std::getenv("CI")) FAIL() << "cannot run as another account: " << lock.err;
    GTEST_SKIP() << "cannot run as another account: " << lock.err;
  }
  // The refusals name the account the probe runs as.
  pps_expect_refused(lock, {{"code", "protected"}, {"message", "You cannot lock your own account"}}, "lock itself");
  pps_expect_refused(as_account({{"kind", "user_delete"}, {"name", "orvansystem"}, {"remove_home", false}}),
                     {{"code", "protected"}, {"message", "System accounts cannot be deleted here"}}, "delete a system account");
  // Root, not being the current user, is refused by the system-account rule.
  pps_expect_refused(as_account({{"kind", "user_lock"}, {"name", "root"}, {"locked", true}}),
                     {{"code", "protected"}, {"message", "System accounts are managed by the OS"}}, "lock root");
}

TEST(ActionProbeSystem, DeviceToolsThisMachineLacks) {
  struct Row {
    json action;
    const char* tool;
    const char* package;
  } rows[] = {
      {{{"kind", "vm"}, {"name", "web"}, {"op", "start"}}, "virsh", "libvirt-clients"},
      {{{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "s1"}, {"op", "create"}}, "virsh", "libvirt-clients"},
      {{{"kind", "bt_power"}, {"on", true}}, "bluetoothctl", "bluez"},
      {{{"kind", "bt_device"}, {"address", "AA:BB:CC:DD:EE:FF"}, {"op", "pair"}}, "bluetoothctl", "bluez"},
      {{{"kind", "audio_mute"}, {"id", 3}, {"mute", true}}, "wpctl", "wireplumber"},
      {{{"kind", "printer_job_cancel"}, {"job", "Office-3"}}, "cancel", "cups-client"},
      {{{"kind", "printer_test_page"}, {"printer", "Office"}}, "lp", "cups-client"},
  };
  int absent = 0;
  for (const auto& r : rows) {
    if (core::exec::command_exists(r.tool)) continue;
    ++absent;
    pps_expect_refused(pps_probe(r.action),
                       {{"code", "missing_dependency"},
                        {"message", std::string("'") + r.tool + "' is not installed"},
                        {"recovery", std::string("Install it with: sudo apt install ") + r.package}},
                       r.action.dump());
  }
  if (absent == 0) GTEST_SKIP() << "every device tool is installed here";
}

TEST(ActionProbeSystem, FakeDeviceToolsInAPrivateNamespace) {
  ZORQ_NEED_TOOL_NAMESPACE();
  // The tools are written inside the namespace, so nothing reaches the real folder.
  const std::string script =
      "set -e\n"
      "mount -t tmpfs zorq-test /usr/local/sbin\n"
      "for t in virsh bluetoothctl wpctl cancel; do printf '#!/bin/sh\\nexit 0\\n' > /usr/local/sbin/$t; done\n"
      "printf '#!/bin/sh\\nprintf \"C.UTF-8\\\\nxx_YY.UTF-8\\\\n\"\\n' > /usr/local/sbin/localectl\n"
      "chmod 755 /usr/local/sbin/*\n"
      "exec \"$0\" preview \"$1\"\n";
  auto preview = [&](const json& action) { return pps_run("unshare", {"-m", "sh", "-c", script, ZORQ_ACTION_PROBE, action.dump()}); };
  struct Row {
    json action;
    std::string title;
    std::vector<std::string> commands;
  } rows[] = {
      {{{"kind", "vm"}, {"name", "web"}, {"op", "force_off"}}, "VM web: destroy", {"virsh -c qemu:///system destroy web"}},
      {{{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "s1"}, {"op", "revert"}},
       "Snapshot revert: s1",
       {"virsh -c qemu:///system snapshot-revert web s1"}},
      {{{"kind", "bt_device"}, {"address", "AA:BB:CC:DD:EE:FF"}, {"op", "connect"}},
       "Bluetooth connect AA:BB:CC:DD:EE:FF",
       {"bluetoothctl --timeout 20 connect AA:BB:CC:DD:EE:FF"}},
      {{{"kind", "audio_volume"}, {"id", 51}, {"percent", 35}}, "Volume 35%", {"wpctl set-volume 51 0.35"}},
      {{{"kind", "printer_job_cancel"}, {"job", "Office-3"}}, "Cancel print job Office-3", {"cancel Office-3"}},
      {{{"kind", "set_locale"}, {"locale", "xx_YY.UTF-8"}}, "Set system locale xx_YY.UTF-8",
       {"localectl set-locale LANG=xx_YY.UTF-8"}},
  };
  for (const auto& r : rows) {
    auto out = preview(r.action);
    ASSERT_EQ(out.code, 0) << r.action.dump() << ": " << out.err;
    auto p = json::parse(out.out);
    EXPECT_EQ(p["title"], r.title);
    EXPECT_EQ(p["commands"], json(r.commands));
  }
  // The VM name still may not read as an option with virsh present.
  auto dash = preview({{"kind", "vm"}, {"name", "-c"}, {"op", "start"}});
  EXPECT_EQ(dash.code, 3);
  EXPECT_EQ(dash.err, R"({"code":"invalid_input","message":"Invalid VM name: -c"})"
                      "\n");
}
