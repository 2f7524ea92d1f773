// The hardware and permission inventories over fixture roots: /proc and DMI
// files checked in, /sys/block links, set-ID modes and odd names made here.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/changes/inventory.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;
using changes::Inventory;

// Checks that the two change inventories, lookups from an item's name to a line of text, come out
// exactly as expected from files under a temporary root instead of the running machine. The two
// fixture-root tests copy a checked-in tree, add disks, modes or odd names to it, build the
// inventory once and compare it whole, so an extra item fails just as a missing one does. The disk
// helper lays out what the hardware scan reads: a device folder under sys/devices and a link to it
// in sys/block. A null model, serial or size leaves that file out.
void chi_disk(const fs::path& root, const std::string& name, const std::string& device_path, const char* model,
              const char* serial, const char* sectors, const char* removable = "0") {
  const fs::path real = root / "sys/devices" / device_path / name;
  fs::create_directories(real / "device");
  if (model) zorq_test::write_file(real / "device/model", model);
  if (serial) zorq_test::write_file(real / "device/serial", serial);
  if (sectors) zorq_test::write_file(real / "size", sectors);
  zorq_test::write_file(real / "removable", removable);
  fs::create_directories(root / "sys/block");
  // The link is relative, so it resolves inside the fixture root and still leads to the device
  // path, where a part such as usb2 shows.
  fs::create_symlink(fs::relative(real, root / "sys/block"), root / "sys/block" / name);
}

}  // namespace

TEST(ChgHardware, ProcessorAndMemoryValues) {
  // Without a model name line the name is empty, which leaves the text starting with the space
  // before the bracket.
  EXPECT_EQ(changes::cpu_item("processor\t: 0\nprocessor\t: 1\nprocessor\t: 2\nprocessor\t: 3\n"), " (4 threads)");
  EXPECT_EQ(changes::cpu_item("model name\t: ARM X \nprocessor: 0"), "ARM X  (1 threads)");
  // The length of 23 keeps the NUL inside the string and cuts the final newline. The last line
  // then has neither colon nor newline and must still count as a thread.
  EXPECT_EQ(changes::cpu_item(std::string("model name:\0x\nprocessor\n", 23)), std::string("\0x (1 threads)", 14));
  struct Case {
    const char* meminfo;
    const char* value;
  } cases[] = {
      {"MemTotal:        8000000 kB\n", "8 GiB"},    // 7.63 rounds up
      {"MemTotal:        1572864 kB\n", "2 GiB"},    // exactly 1.5
      {"MemTotal:       16318148 kB\n", "16 GiB"},
      {"MemTotal: x kB\nMemTotal: 1048576 kBkB\n", "1 GiB"},  // a bad line is passed over
      {"MemFree: 5 kB\n", "0 GiB"},
      {"", "0 GiB"},
      {"MemTotal: 99999999999999999999 kB\n", "0 GiB"},
  };
  // The kB figure is divided by 1048576 and rounded to the nearest whole number, so 16318148 is
  // 15.56 and gives 16. A number too large for 64 bits ends as 0, like a missing line.
  for (const auto& c : cases) EXPECT_EQ(changes::memory_item(c.meminfo), c.value) << c.meminfo;
}

TEST(ChgHardware, InventoryOverAFixtureRoot) {
  zorq_test::TempDir tmp;
  const fs::path root = tmp.path / "root";
  fs::copy(zorq_test::fixture("changes/hw-root"), root, fs::copy_options::recursive);
  // 1953525168 sectors of 512 bytes are 1000204886016 bytes; divided by 1024 three times that is
  // the 931.5 expected below.
  chi_disk(root, "sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block", "SSD X", "S1X", "1953525168");
  // This disk is left out for its removable flag alone, as its path has no USB part. The next one
  // is the reverse: flag 0, but a path through usb2.
  chi_disk(root, "sdb", "pci0000:00/0000:00:14.0/ata2/block", "Card", "R1", "1000", "1");
  chi_disk(root, "sdc", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host3/block", "Stick", "U1", "1000");
  chi_disk(root, "nvme0n1", "pci0000:00/nvme/nvme0", nullptr, nullptr, "bogus");
  chi_disk(root, "nvme1n1", "pci0000:00/nvme/nvme1", nullptr, nullptr, "0");
  // These have a model, a serial and a size, so missing details cannot be what keeps them out of
  // the result.
  for (const char* skipped : {"loop0", "zram0", "dm-0", "md127", "sr0", "ram0"})
    chi_disk(root, skipped, "virtual/block", "M", "S", "100");
  // An entry that is not an object acts as a record without a slot, and a vendor that is not a
  // string reads as empty.
  const json pci = json::parse(R"J([{"slot":"00:02.0","vendor":"Intel [8086]","device":"UHD 620 [5917]"},
                                     {"vendor":"Lone"},"not an object",{"slot":"01:00.0","vendor":7}])J");
  const Inventory inv = changes::hardware_inventory(core::Host{.root = root}, pci);
  const Inventory want = {
      {"CPU", "Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz  (4 threads)"},
      {"Memory", "16 GiB"},
      {"System", "LENOVO 20KH"},
      {"Motherboard", "LENOVO 20KHCTO1WW"},
      {"BIOS/UEFI", "LENOVO N23ET59W (1.34 ) (10/10/2018)"},
      {"Disk SSD X S1X", "931.5 GB"},
      // Two disks without model or serial share one key; a bad size is 0.
      {"Disk", "0 B"},
      {"PCI 00:02.0", "Intel [8086] UHD 620 [5917]"},
      {"PCI ", ""},  // the later record without a slot replaces "Lone"
      {"PCI 01:00.0", ""},
      {"Battery BAT0", "SMP 01AV430 (design 57020000)"},
      {"Battery BAT1", "Sony X1 (design 4000000)"},
  };
  EXPECT_EQ(inv, want);

  // No DMI, no /proc: firmware values are empty, the BIOS without an empty "()".
  const Inventory bare = changes::hardware_inventory(core::Host{.root = tmp.path / "none"}, json(nullptr));
  // The five basic items are present even with nothing to read, while disks, PCI devices and
  // batteries add items only when found.
  EXPECT_EQ(bare, (Inventory{{"CPU", " (0 threads)"}, {"Memory", "0 GiB"}, {"System", ""}, {"Motherboard", ""},
                             {"BIOS/UEFI", ""}}));
}

TEST(ChgPermissions, InventoryOverAFixtureRoot) {
  zorq_test::TempDir tmp;
  const fs::path root = tmp.path / "root", home = tmp.path / "home";
  fs::copy(zorq_test::fixture("security/etc-root"), root, fs::copy_options::recursive);
  // Set-user-ID files, a set-group-ID one, a link and a folder.
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "usr/lib/polkit-1");
  fs::create_directories(root / "usr/lib/policykit-1");
  // The mode is set after the content is written, because on Linux a write by an ordinary user can
  // clear the set-ID bits.
  zorq_test::write_file(root / "usr/bin/sudo", "x");
  ::chmod((root / "usr/bin/sudo").c_str(), 04755);
  // Set-group-ID alone does not make an item: this file is missing from the expected result.
  zorq_test::write_file(root / "usr/bin/wall", "x");
  ::chmod((root / "usr/bin/wall").c_str(), 02755);
  zorq_test::write_file(root / "usr/lib/polkit-1/polkit-agent-helper-1", "x");
  ::chmod((root / "usr/lib/polkit-1/polkit-agent-helper-1").c_str(), 04755);
  // The helper must be listed once, under its real path and not again under this link.
  fs::create_symlink("../polkit-1/polkit-agent-helper-1", root / "usr/lib/policykit-1/polkit-agent-helper-1");
  // A folder with the set-user-ID bit is no item either.
  fs::create_directories(root / "usr/bin/sub");
  ::chmod((root / "usr/bin/sub").c_str(), 04755);
  // A sudoers.d name that is not UTF-8.
  zorq_test::write_file(root / "etc/sudoers.d" / "z\xff", "");
  fs::create_directories(home / ".ssh");
  // Four lines, of which two are keys; the second key is indented.
  zorq_test::write_file(home / ".ssh/authorized_keys", "ssh-ed25519 AAAA a@b\n# comment\n\n  ssh-rsa BBBB c@d\n");

  const Inventory inv = changes::permission_inventory(core::Host{.root = root}, home);
  // The files made above belong to the user running the test, so the expected owner cannot be a
  // fixed number.
  const uid_t me = ::getuid();
  const Inventory want = {
      {"Group sudo", "alice, carol"},
      {"Group adm", "alice, syslog"},
      {"Group docker", "(no members)"},
      {"Group admin", "(no members)"},
      {"Account root", "uid 0 · shell /bin/bash"},
      {"Account toor", "uid 0 · shell /bin/sh"},
      {"Account alice", "uid 1000 · shell /bin/bash"},
      {"Account bob", "uid 1001 · shell /bin/zsh"},
      {"Account edge", "uid 59999 · shell /bin/sh"},
      {"Set-ID /usr/bin/sudo", "mode 4755 · owner " + std::to_string(me)},
      {"Set-ID /usr/lib/polkit-1/polkit-agent-helper-1", "mode 4755 · owner " + std::to_string(me)},
      {"SSH authorized_keys (you)", changes::authorized_keys_item(zorq_test::read_file(home / ".ssh/authorized_keys"))},
      {"Files in /etc/sudoers.d", "90-admins, README, z\xEF\xBF\xBD"},
  };
  EXPECT_EQ(inv, want);
  // An indented line counts as a key; the comment and the blank line do not.
  EXPECT_TRUE(inv.at("SSH authorized_keys (you)").starts_with("2 keys · fingerprint "));
  // The digest of empty input begins e3b0c44298fc.
  EXPECT_EQ(changes::authorized_keys_item(""), "0 keys · fingerprint e3b0c44298fc");
  EXPECT_EQ(changes::authorized_keys_item("k1\n# c\n\nk2\n"), changes::authorized_keys_item("k1\n# c\n\nk2\n"));
  EXPECT_TRUE(changes::authorized_keys_item("k1\n# c\n\nk2\n").starts_with("2 keys"));
  // A count of one takes the singular word.
  EXPECT_TRUE(changes::authorized_keys_item("k1\n").starts_with("1 key · "));

  // Nothing readable: no items at all.
  EXPECT_TRUE(changes::permission_inventory(core::Host{.root = tmp.path / "none"}, tmp.path / "none").empty());
}
