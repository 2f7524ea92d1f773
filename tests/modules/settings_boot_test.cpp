// Boot settings: the GRUB parsers on the fixture files, and the whole query
// over a fixture root with fake tools.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "modules/settings/boot.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// A writable copy of the settings fixture root, for FIFOs and folders git
// cannot hold.
fs::path boot_root_copy(const zorq_test::TempDir& d) {
  fs::copy(zorq_test::fixture("settings/machine"), d.path / "root",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return d.path / "root";
}
}  // namespace

TEST(SettingsBoot, GrubDefaults) {
  const std::string text = zorq_test::read_file(zorq_test::fixture("settings/machine/etc/default/grub"));
  EXPECT_EQ(settings::grub_settings(text),
            (json{{{"key", "GRUB_DEFAULT"}, {"value", "0"}},
                  {{"key", "GRUB_TIMEOUT_STYLE"}, {"value", "hidden"}},
                  {{"key", "GRUB_DISTRIBUTOR"},
                   {"value", "`( . /etc/os-release; echo ${NAME:-Ubuntu} ) 2>/dev/null || echo Ubuntu`"}},
                  {{"key", "GRUB_CMDLINE_LINUX_DEFAULT"}, {"value", "quiet splash"}},
                  {{"key", "GRUB_CMDLINE_LINUX"}, {"value", ""}},
                  {{"key", "GRUB_BACKGROUND"}, {"value", "'/usr/share/images/grub.png'"}},
                  {{"key", "GRUB_THEME"}, {"value", "/a \"quoted\" theme"}},
                  {{"key", "export GRUB_COLOR_NORMAL"}, {"value", "light-blue/black"}}}));
  EXPECT_EQ(settings::grub_settings("A=\"\"\"x\"\"\r\nB=\"\n=\n"),
            (json{{{"key", "A"}, {"value", "x"}}, {{"key", "B"}, {"value", ""}}, {{"key", ""}, {"value", ""}}}));
  EXPECT_EQ(settings::grub_settings(""), json::array());
}

TEST(SettingsBoot, MenuEntriesOfGrubCfg) {
  const std::string text = zorq_test::read_file(zorq_test::fixture("settings/machine/boot/grub/grub.cfg"));
  // Nested entries count; the submenu, a double-quoted title and a comment do
  // not; an escaped quote ends the title; no closing quote runs to the end.
  EXPECT_EQ(settings::grub_menu_entries(text),
            (std::vector<std::string>{"Ubuntu", "Ubuntu, with Linux 6.8.0-45-generic",
                                      "Ubuntu, with Linux 6.8.0-45-generic (recovery mode)", "Joe",
                                      "No closing quote"}));
}

TEST(SettingsBoot, FirstLines) {
  std::string forty;
  for (int i = 1; i <= 40; ++i) forty += "line " + std::to_string(i) + "\r\n";
  const std::string cut = settings::first_lines(forty, 30);
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 29);
  EXPECT_TRUE(cut.starts_with("line 1\nline 2\n"));
  EXPECT_TRUE(cut.ends_with("\nline 30"));
  EXPECT_EQ(settings::first_lines("a\nb\n", 30), "a\nb");
  EXPECT_EQ(settings::first_lines("", 30), "");
}

TEST(SettingsBoot, QueryOverAFixtureRoot) {
  zorq_test::TempDir d;
  const fs::path root = boot_root_copy(d);
  const fs::path grub_d = root / "etc/default/grub.d";
  ASSERT_EQ(::mkfifo((grub_d / "fifo.cfg").c_str(), 0600), 0);
  fs::create_directories(grub_d / "sub");

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  std::string forty;
  for (int i = 1; i <= 40; ++i) forty += "bootctl line " + std::to_string(i) + "\n";
  tools.prints("bootctl", forty);
  tools.prints("efibootmgr", "BootCurrent: 0001\nBoot0001* ubuntu\n");
  tools.prints("systemctl", "graphical.target\n");
  fs::create_directories(root / "run/systemd/system");

  auto env = settings::boot(tools.host(root)).value;
  EXPECT_EQ(env["_availability"], (json{{"status", "available"}}));
  const json& data = env["data"];
  EXPECT_EQ(data["firmware"], "UEFI");
  EXPECT_EQ(data["efibootmgr"], "BootCurrent: 0001\nBoot0001* ubuntu\n");
  EXPECT_EQ(data["bootctl"], settings::first_lines(forty, 30));
  EXPECT_FALSE(data["bootctl"].get<std::string>().ends_with("\n"));
  EXPECT_EQ(data["default_target"], "graphical.target");
  EXPECT_EQ(data["grub_cfg_readable"], true);
  EXPECT_EQ(data["menu_entries"].size(), 5u);
  EXPECT_EQ(data["grub_default"].size(), 8u);
  EXPECT_EQ(data["secure_boot"], (json{{"state", "unknown"}, {"detail", "mokutil not installed"}}));
  EXPECT_EQ(data["note"],
            "GRUB settings are shown read-only. Editing boot configuration is not offered because a mistake can make "
            "the system unbootable; edit /etc/default/grub and run update-grub only if you know how to recover.");
  // The FIFO and the sub-folder are listed without content, and the query returned.
  json grub_d_rows = json::object();
  for (const auto& f : data["grub_d"]) grub_d_rows[f["file"].get<std::string>()] = f["content"];
  EXPECT_EQ(grub_d_rows, (json{{"/etc/default/grub.d/50-timeout.cfg", "GRUB_TIMEOUT=5\n"},
                               {"/etc/default/grub.d/fifo.cfg", ""},
                               {"/etc/default/grub.d/sub", ""}}));
  EXPECT_TRUE(data.contains("kernels"));

  // Where systemd did not start the machine, its default target is not in use.
  fs::remove(root / "run/systemd/system");
  EXPECT_EQ(settings::boot(tools.host(root)).value["data"]["default_target"],
            "graphical.target (not in use: this system was not started by systemd)");

  // Runs that failed are no status and no boot entries, whatever they printed.
  tools.prints("bootctl", forty, 1);
  tools.prints("efibootmgr", "BootCurrent: 0001\n", 2);
  tools.prints("systemctl", "graphical.target\n", 1);
  const json failed = settings::boot(tools.host(root)).value["data"];
  EXPECT_EQ(failed["bootctl"], nullptr);
  EXPECT_EQ(failed["efibootmgr"], nullptr);
  EXPECT_EQ(failed["default_target"], nullptr);
}

TEST(SettingsBoot, LegacyMachineWithoutTools) {
  zorq_test::TempDir root;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // nothing installed
  const json data = settings::boot(tools.host(root.path)).value["data"];
  EXPECT_EQ(data["firmware"], "BIOS");
  EXPECT_EQ(data["efibootmgr"], nullptr);
  EXPECT_EQ(data["bootctl"], nullptr);
  EXPECT_EQ(data["default_target"], nullptr);
  EXPECT_EQ(data["grub_cfg_readable"], false);
  EXPECT_EQ(data["menu_entries"], json::array());
  EXPECT_EQ(data["grub_default"], json::array());
  EXPECT_EQ(data["grub_d"], json::array());
  EXPECT_EQ(data["secure_boot"]["state"], "unsupported");
  // grub.cfg that is not UTF-8 is not readable as text.
  zorq_test::write_file(root.path / "boot/grub/grub.cfg", "menuentry 'A\xff'\n");
  EXPECT_EQ(settings::boot(tools.host(root.path)).value["data"]["grub_cfg_readable"], false);
}
