// Kernel parameters, systemd configuration and environment over the
// settings fixture root.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "fake_tools.hpp"
#include "modules/settings/system_conf.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// Copies the machine fixture into the temporary folder, so a test can add or rewrite files without
// touching the shared tree. Links are copied as links; without copy_symlinks, fs::copy would
// follow them and store what they point at. The returned path is only good while d lives. A second
// call with the same d would throw, because the copied files already exist and no overwrite option
// is set.
fs::path conf_root_copy(const zorq_test::TempDir& d) {
  fs::copy(zorq_test::fixture("settings/machine"), d.path / "root",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return d.path / "root";
}
}  // namespace

TEST(SettingsKernelParams, FixtureRoot) {
  const json data = settings::kernel_params(core::Host{.root = zorq_test::fixture("settings/machine")}).value["data"];
  // The command line keeps its inner spacing, here two blanks and a tab, while params below splits
  // on runs of blanks: the double blank yields no empty entry.
  EXPECT_EQ(data["cmdline"], "BOOT_IMAGE=/boot/vmlinuz-6.8.0-45-generic  root=UUID=1234 ro\tquiet splash");
  EXPECT_EQ(data["params"],
            (json{"BOOT_IMAGE=/boot/vmlinuz-6.8.0-45-generic", "root=UUID=1234", "ro", "quiet", "splash"}));
  // The key list is fixed: the empty root below also gives 17 rows, so a key whose file is blank
  // or missing keeps its row with a null value.
  ASSERT_EQ(data["sysctl"].size(), 17u);
  json values = json::object();
  // Re-keyed by name so that single values can be checked without their position; only the first
  // and last positions are pinned.
  for (const auto& s : data["sysctl"]) values[s["key"].get<std::string>()] = s["value"];
  EXPECT_EQ(data["sysctl"][0]["key"], "vm.swappiness");
  EXPECT_EQ(data["sysctl"][16]["key"], "net.ipv4.tcp_syncookies");
  EXPECT_EQ(values["vm.swappiness"], "60");
  EXPECT_EQ(values["net.ipv4.tcp_congestion_control"], "bbr");  // no line feed
  // Values stay text. This one is the largest signed 64-bit number, which a conversion to floating
  // point would round.
  EXPECT_EQ(values["fs.file-max"], "9223372036854775807");
  EXPECT_EQ(values["vm.dirty_ratio"], nullptr);                   // blank
  EXPECT_EQ(values["kernel.unprivileged_userns_clone"], nullptr);  // missing
  // /etc/sysctl.conf comes before the sysctl.d files, and a remark after a value stays part of its
  // setting line.
  EXPECT_EQ(data["sysctl_files"],
            (json{{{"file", "/etc/sysctl.conf"}, {"settings", {"vm.swappiness=10 # keep apps in memory", "kernel.sysrq = 176"}}},
                  {{"file", "/etc/sysctl.d/99-watches.conf"}, {"settings", {"fs.inotify.max_user_watches = 524288"}}}}));
}

TEST(SettingsKernelParams, EmptyRoot) {
  zorq_test::TempDir root;
  const json data = settings::kernel_params(core::Host{.root = root.path}).value["data"];
  EXPECT_EQ(data["cmdline"], "");
  EXPECT_EQ(data["params"], json::array());
  EXPECT_EQ(data["sysctl"].size(), 17u);
  // /etc/sysctl.conf has a row even when it does not exist, whereas sysctl.d files get one only
  // when found in the folder.
  EXPECT_EQ(data["sysctl_files"], (json{{{"file", "/etc/sysctl.conf"}, {"settings", json::array()}}}));
}

// A password on the kernel's command line is masked as on any other.
TEST(SettingsKernelParams, CommandLineSecretsMasked) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "proc/cmdline", "quiet ip=dhcp nfsroot=10.0.0.1:/srv password=hunter22 splash\n");
  const json data = settings::kernel_params(core::Host{.root = root.path}).value["data"];
  // Only the value after "password=" is replaced; the other key=value words stay as they are, and
  // the final line feed is gone.
  EXPECT_EQ(data["cmdline"], "quiet ip=dhcp nfsroot=10.0.0.1:/srv password=[REDACTED] splash");
  // The split list must be masked too. Counting from 0: quiet, ip, nfsroot, then password at 3.
  EXPECT_EQ(data["params"][3], "password=[REDACTED]");
}

TEST(SettingsKernelParams, HostileSysctlDEntries) {
  zorq_test::TempDir root;
  const fs::path dir = root.path / "etc/sysctl.d";
  zorq_test::write_file(dir / "bad\xffname.conf", "a = 1\n");
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain read of this entry
  // would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
  // A link to itself can never be resolved; opening it fails with too many levels of links.
  fs::create_symlink(dir / "loop.conf", dir / "loop.conf");
  const json files = settings::kernel_params(core::Host{.root = root.path}).value["data"]["sysctl_files"];
  // Collected into an object because directory order is not fixed; the comparison then checks
  // names and settings together and fails on an extra or missing row.
  json rows = json::object();
  for (const auto& f : files) rows[f["file"].get<std::string>()] = f["settings"];
  // Entries that cannot be read keep a row with no settings, and the byte 0xff in a name becomes
  // U+FFFD, since JSON text has to be valid UTF-8.
  EXPECT_EQ(rows, (json{{"/etc/sysctl.conf", json::array()},
                        {"/etc/sysctl.d/bad\uFFFDname.conf", {"a = 1"}},
                        {"/etc/sysctl.d/fifo.conf", json::array()},
                        {"/etc/sysctl.d/loop.conf", json::array()}}));
}

TEST(SettingsSystemd, FilesDropInsSwapAndJournal) {
  zorq_test::TempDir d;
  const fs::path root = conf_root_copy(d);
  const fs::path dropins = root / "etc/systemd/logind.conf.d";
  ASSERT_EQ(::mkfifo((dropins / "20-fifo.conf").c_str(), 0600), 0);
  // A folder whose name ends in .conf: it passes a filter on names but has no content to read.
  fs::create_directories(dropins / "sub.conf");
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("journalctl", "Archived and active journals take up 8.0M in the file system.\n");

  // The reply is kept in a variable because data below is a reference into it; binding that
  // reference to a temporary reply would leave it dangling.
  auto env = settings::systemd_conf(tools.host(root)).value;
  EXPECT_EQ(env["_availability"], (json{{"status", "available"}}));
  const json& data = env["data"];
  ASSERT_EQ(data["files"].size(), 7u);
  EXPECT_EQ(data["files"][0], (json{{"file", "/etc/systemd/system.conf"}, {"override", json::array()}, {"dropins", json::array()}}));
  const json& logind = data["files"][1];
  EXPECT_EQ(logind["file"], "/etc/systemd/logind.conf");
  EXPECT_EQ(logind["override"], json::array());  // only commented defaults
  json contents = json::object();
  for (const auto& f : logind["dropins"]) contents[f["file"].get<std::string>()] = f["content"];
  // The FIFO and the folder are listed with empty content instead of being dropped or failing the
  // whole reply.
  EXPECT_EQ(contents, (json{{"/etc/systemd/logind.conf.d/10-lid.conf", "[Login]\nHandleLidSwitch=ignore\n"},
                            {"/etc/systemd/logind.conf.d/20-fifo.conf", ""},
                            {"/etc/systemd/logind.conf.d/sub.conf", ""}}));
  // The first character decides: an indented "#" and a ";" line are settings.
  EXPECT_EQ(data["files"][2]["override"], (json{"Storage=persistent", " #Compress=yes", ";SystemMaxUse=1G"}));
  EXPECT_EQ(data["files"][6]["file"], "/etc/systemd/user.conf");
  EXPECT_EQ(data["journal_usage"], "Archived and active journals take up 8.0M in the file system.");
  EXPECT_EQ(data["swap"], zorq_test::read_file(root / "proc/swaps"));
  EXPECT_EQ(data["swappiness"], "60");
  // zram0 exists in the tree, but /proc/swaps lists only the swap file.
  EXPECT_EQ(data["zram"], false);
  EXPECT_TRUE(data.contains("fstab"));
  // The line is added after the existing ones, so the zram device has to be found behind the swap
  // file's entry. The query on the next line reads the file afresh; data still holds the first
  // reply.
  zorq_test::write_file(root / "proc/swaps", zorq_test::read_file(root / "proc/swaps") +
                                                 "\n/dev/zram0                              partition\t4194300\t\t0\t\t100\n");
  EXPECT_EQ(settings::systemd_conf(tools.host(root)).value["data"]["zram"], true);
}

TEST(SettingsSystemd, NothingThere) {
  zorq_test::TempDir root;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  const json data = settings::systemd_conf(tools.host(root.path)).value["data"];
  // Without journalctl the usage is null, as is an unreadable swappiness, but a missing
  // /proc/swaps gives an empty string.
  EXPECT_EQ(data["journal_usage"], nullptr);
  EXPECT_EQ(data["swap"], "");
  EXPECT_EQ(data["swappiness"], nullptr);
  EXPECT_EQ(data["zram"], false);
  // The seven files are a fixed list, so each has a row with empty lists even when none exists.
  ASSERT_EQ(data["files"].size(), 7u);
  for (const auto& f : data["files"]) {
    EXPECT_EQ(f["override"], json::array());
    EXPECT_EQ(f["dropins"], json::array());
  }
}

TEST(SettingsEnvironment, FilesShellsAndEmbeddedReplies) {
  zorq_test::TempDir root, home;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  const std::string user = core::util::current_user();
  // With an empty name the account line below would start with ":" and the lookup would prove
  // nothing.
  ASSERT_FALSE(user.empty());
  // The other account comes first, so taking the first line's shell would give /bin/sh and fail.
  zorq_test::write_file(root.path / "etc/passwd", "other:x:5:5::/home/other:/bin/sh\n" + user +
                                                      ":x:1000:1000:Me:/home/me:/usr/bin/fish\n");
  zorq_test::write_file(root.path / "etc/environment", "PATH=\"/usr/bin\"\nAPI_TOKEN=abcdef123456\n");
  {
    // SHELL differs from the shell in passwd, which shows that shell comes from the environment
    // and default_shell from the account's entry.
    zorq_test::ScopedEnv s("SHELL", "/bin/zsh");
    const json data = settings::environment(core::Host{.root = root.path}).value["data"];
    EXPECT_EQ(data["default_shell"], "/usr/bin/fish");
    EXPECT_EQ(data["shell"], "/bin/zsh");
    const std::string etc = data["etc_environment"];
    EXPECT_TRUE(etc.starts_with("PATH=\"/usr/bin\"\nAPI_TOKEN=")) << etc;
    // The variable's name stays and its value must not appear anywhere in the text; the exact mask
    // is left open.
    EXPECT_EQ(etc.find("abcdef123456"), std::string::npos) << etc;
    EXPECT_TRUE(data["session"].contains("variables"));
    EXPECT_TRUE(data["path"].contains("entries"));
    // The environment reply looked at the same root.
    EXPECT_EQ(data["session"]["sources"][6], (json{{"file", "/etc/environment"}, {"exists", true}}));
  }
  // A null value stands for SHELL not being set, and the reply then gives null, not an empty
  // string.
  zorq_test::ScopedEnv s("SHELL", nullptr);
  zorq_test::write_file(root.path / "etc/passwd", "other:x:5:5::/home/other:/bin/sh\n");
  const json data = settings::environment(core::Host{.root = root.path}).value["data"];
  EXPECT_EQ(data["shell"], nullptr);
  EXPECT_EQ(data["default_shell"], nullptr);  // an account not in /etc/passwd
}
