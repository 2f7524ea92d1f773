// The safety rules over plain values: package, unit and module lists, and the
// block-device routines over lsblk records (fixtures of odd shapes).
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/plan/safety.hpp"
#include "support/fixtures.hpp"

namespace ap = actions::plan;
using actions::Risk;

namespace {

// Checks the rules that rate how risky an action is and which targets are refused, by passing
// small fixed inputs and comparing exact results. The device tests start from a helper that parses
// a stored lsblk document and returns its first block device, and they hand that record to the
// mount, label and partition routines. Two tests go beyond plain values: one asks the package
// database of the machine it runs on, and one sets and clears a variable in this process's
// environment.
nlohmann::json disk(const std::string& name) {
  auto doc = nlohmann::json::parse(zorq_test::read_file(zorq_test::fixture("actions/lsblk/" + name + ".json")));
  return doc["blockdevices"][0];
}

}  // namespace

TEST(SafetyPackages, EssentialListingAndCoreList) {
  // Columns are name, essential flag and priority, and an empty flag leaves two spaces. So bash
  // counts by its flag, apt by its priority, and libc6 by its priority although the flag is empty.
  // The package named yes must stay out, which shows that the flag is read by position and not
  // searched for in the line.
  const char* listing =
      "bash yes required\n"
      "apt no required\n"
      "hello  optional\n"
      "yes no optional\n"
      "systemd no important\n"
      "libc6  required\n";
  EXPECT_EQ(ap::essential_from_listing(listing), (std::vector<std::string>{"bash", "apt", "libc6"}));
  EXPECT_TRUE(ap::essential_from_listing("").empty());

  // The size is pinned, so adding or dropping a built-in name must be matched here. Lookup takes
  // the whole name: gdm3 is found, its prefix gdm is not.
  EXPECT_EQ(ap::essential_package_list().size(), 11u);
  EXPECT_TRUE(ap::is_essential_package("gdm3"));
  EXPECT_TRUE(ap::is_essential_package("ubuntu-desktop-minimal"));
  EXPECT_FALSE(ap::is_essential_package("gdm"));
  EXPECT_FALSE(ap::is_essential_package("Systemd"));
}

TEST(SafetyPackages, DpkgOnThisMachine) {
  // An empty request gives an empty answer. The next two checks hold only where dpkg is installed
  // and its database describes both packages as the comment below says.
  EXPECT_TRUE(ap::essential_packages({}).empty());
  // dpkg is Essential, apt is Priority required; unknown names are skipped.
  EXPECT_EQ(ap::essential_packages({"hello", "dpkg", "no-such-package-zorq"}), std::vector<std::string>{"dpkg"});
  EXPECT_EQ(ap::essential_packages({"apt"}), std::vector<std::string>{"apt"});
}

TEST(SafetyUnits, RiskOfUnits) {
  // No value means the unit carries no special risk. A doubled .service ending still finds dbus,
  // but dbus.socket is another unit. For templates the part before the @ decides, so user@1000
  // matches and foo@user does not. The ssh flag lifts sshd from High to Critical.
  struct Case {
    const char* unit;
    bool ssh;
    std::optional<Risk> risk;
  } cases[] = {
      {"dbus.service", false, Risk::Critical},
      {"dbus.service.service", false, Risk::Critical},
      {"dbus.socket", false, std::nullopt},
      {"user@1000.service", false, Risk::Critical},
      {"foo@user.service", false, std::nullopt},
      {"sshd.service", false, Risk::High},
      {"sshd.service", true, Risk::Critical},
      {"ssh", true, Risk::Critical},
      {"NetworkManager", false, Risk::High},
      {"networkmanager", false, std::nullopt},
      {"fwupd.service", false, Risk::High},
      {"cron.timer", false, std::nullopt},
      // What keeps the system up: the root mount, the root slice, PID 1.
      {"-.mount", false, Risk::Critical},
      {"-.slice", false, Risk::Critical},
      {"init.scope", false, Risk::Critical},
      {"home.mount", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ap::service_risk(c.unit, c.ssh), c.risk) << c.unit << " " << c.ssh;

}

// Whether the session runs over SSH is the host's environment's to say, not
// this process's: set to the empty text counts, and the process's own
// variable is never read.
TEST(SafetyModules, OverSshIsTheHostsSession) {
  struct Case {
    std::optional<std::string> host_value;
    std::optional<Risk> risk;
  };
  const Case cases[] = {
      {"10.0.0.2 5000 10.0.0.1 22", Risk::Critical},
      {"", Risk::Critical},
      {std::nullopt, Risk::High},
  };
  // Every host case runs with the process variable set and again with it unset. Code that read the
  // process instead would turn the absent row Critical in the first pass and the two present rows
  // High in the second. The cast is needed because a bare nullptr has its own type and the list
  // could not be deduced.
  for (const char* process_value : {"10.0.0.9 4000 10.0.0.1 22", static_cast<const char*>(nullptr)}) {
    if (process_value)
      ::setenv("SSH_CONNECTION", process_value, 1);
    else
      ::unsetenv("SSH_CONNECTION");
    for (const auto& c : cases) {
      core::Host h;
      // Creates an empty environment first, since writing through an empty optional is undefined.
      // The absent row thus tests a known environment that lacks the variable.
      h.environment.emplace();
      if (c.host_value) (*h.environment)["SSH_CONNECTION"] = *c.host_value;
      EXPECT_EQ(ap::service_risk(h, "ssh.service"), c.risk) << c.host_value.value_or("(unset)") << " / process "
                                                            << (process_value ? process_value : "(unset)");
    }
  }
  ::unsetenv("SSH_CONNECTION");
}

TEST(SafetyModules, DashesAndUnderscoresAreOneName) {
  EXPECT_EQ(ap::module_name("hid-generic"), "hid_generic");
  EXPECT_EQ(ap::module_name("snd_hda-intel-x"), "snd_hda_intel_x");
  for (const char* m : {"nvidia_drm", "nvidia-drm", "hid-generic", "hid_generic", "crc32c-intel", "i915", "dm-crypt"})
    EXPECT_TRUE(ap::is_critical_module(m)) << m;
  // Apart from the dash, nothing is normalised: upper case, a trailing space and a longer name
  // such as nvme-tcp all miss.
  for (const char* m : {"NVIDIA_DRM", "snd_hda_intel", "", "ext4 ", "nvme-tcp"})
    EXPECT_FALSE(ap::is_critical_module(m)) << m;
}

TEST(SafetyDevices, MountPointsAndSystemDisks) {
  auto efi = disk("efi_disk");
  auto mounts = ap::collect_mountpoints(efi);
  EXPECT_EQ(mounts, (std::vector<std::string>{"/boot/efi", "[SWAP]", "/", "/var/snap/x"}));
  auto refused = ap::refuse_system_disk("/dev/sda", efi);
  // A failed result is the refusal itself. The assertion stops the test here, because error() may
  // not be read from a success.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, core::ErrorCode::Protected);
  // The message lists all mount points found, in collection order, including /var/snap/x, which is
  // not a protected name itself.
  EXPECT_EQ(refused.error().message,
            "/dev/sda contains system mount points (/boot/efi, [SWAP], /, /var/snap/x); destructive operations "
            "are blocked");
  EXPECT_FALSE(refused.error().detail);

  // Below /home is not /home; every protected name is matched exactly.
  auto nvme = disk("nvme");
  EXPECT_TRUE(ap::refuse_system_disk("/dev/nvme0n1", nvme));
  // Each name follows a harmless mount point, so a match anywhere in the list must be enough.
  for (const char* m : {"/", "/boot", "/boot/efi", "/home", "/usr", "/var", "[SWAP]"})
    EXPECT_TRUE(ap::has_system_mount(std::vector<std::string>{"/media/x", m})) << m;
  for (const char* m : {"/home/ann", "/var/", "/boot/efi2", "[swap]", ""})
    EXPECT_FALSE(ap::has_system_mount(std::vector<std::string>{m})) << m;
  EXPECT_TRUE(ap::collect_mountpoints(disk("bare")).empty());

  auto none = ap::first_device(nlohmann::json::parse(R"({"blockdevices":[]})"), "/dev/sdz");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, core::ErrorCode::InvalidInput);
  EXPECT_EQ(none.error().message, "/dev/sdz not found");
}

TEST(SafetyDevices, Labels) {
  auto efi = disk("efi_disk");
  EXPECT_EQ(ap::device_label(efi), "/dev/sda — Samsung SSD 860 sata disk, 476.9 GB");
  // Missing model and transport leave their separating spaces behind, hence the three spaces
  // before part.
  EXPECT_EQ(ap::device_label(efi["children"][0]), "/dev/sda1 —   part, 512.0 MB");
  EXPECT_EQ(ap::device_label(disk("bare")), "? —   disk, 0 B");
  EXPECT_EQ(ap::partition_lines(efi),
            (std::vector<std::string>{"Partition /dev/sda1 (vfat, 512.0 MB, label 'EFI')",
                                      "Partition /dev/sda2 (swap, 1.0 GB, label '')",
                                      "Partition /dev/sda3 (crypto_LUKS, 475.4 GB, label '')"}));
  EXPECT_EQ(ap::partition_lines(disk("bare")), (std::vector<std::string>{"Partition  (no fs, 0 B, label '')"}));
  EXPECT_TRUE(ap::partition_lines(nlohmann::json::object()).empty());
  EXPECT_EQ(ap::container_mount_label(nlohmann::json{{"Type", "bind"}, {"Destination", "/data"}}), "bind /data");
  // A Type that is not a string counts as empty, as does the missing Destination, so only the
  // separator is left.
  EXPECT_EQ(ap::container_mount_label(nlohmann::json{{"Type", 3}}), " ");
}

TEST(SafetyDevices, PartitionNumberMatchesExactly) {
  struct Case {
    const char* fixture;
    const char* device;
    uint32_t number;
    const char* path;  // null: not found
  } cases[] = {
      {"odd_order", "/dev/sdb", 1, "/dev/sdb1"},  // listed after sdb11
      {"odd_order", "/dev/sdb", 11, "/dev/sdb11"},
      {"odd_order", "/dev/sdb", 2, "/dev/sdb2"},
      {"odd_order", "/dev/sdb", 3, nullptr},
      {"no_first", "/dev/sdb", 1, nullptr},  // sdb11 and sdb21 end with 1
      {"nvme", "/dev/nvme0n1", 1, "/dev/nvme0n1p1"},
      {"nvme", "/dev/nvme0n1", 2, nullptr},
      {"nvme", "/dev/nvme0n1", 12, "/dev/nvme0n1p12"},
      {"bare", "/dev/sdx", 0, nullptr},
  };
  for (const auto& c : cases) {
    // The lookup returns a pointer rather than a copy, so the parsed disk stays in a local while
    // the result is read. Asking nvme0n1 for partition 2 must give null even though its p12 path
    // ends in 2.
    auto d = disk(c.fixture);
    const auto* p = ap::find_partition(d, c.device, c.number);
    if (!c.path) {
      EXPECT_EQ(p, nullptr) << c.fixture << " " << c.number;
    } else {
      ASSERT_NE(p, nullptr) << c.fixture << " " << c.number;
      EXPECT_EQ((*p)["path"], c.path);
    }
  }
}

TEST(SafetyDevices, PartitionEndFromSysfs) {
  // With the root moved to a fixture folder, the sysfs files come from there and not from the
  // running machine.
  const core::Host host{.root = zorq_test::fixture("actions/sysroot")};
  auto sdb1 = nlohmann::json{{"name", "sdb1"}, {"path", "/dev/sdb1"}};
  EXPECT_EQ(ap::partition_end_bytes(host, sdb1), 101u * 1024 * 1024);
  // Without a name the path's last part is the sysfs name.
  EXPECT_EQ(ap::partition_end_bytes(host, nlohmann::json{{"path", "/dev/vdb1"}}), 4097u * 512);
  EXPECT_EQ(ap::partition_end_bytes(host, nlohmann::json{{"name", "nvme0n1p1"}}), std::nullopt);
  EXPECT_EQ(ap::partition_end_bytes(host, nlohmann::json{{"name", "sdz1"}}), std::nullopt);
  // A name of two dots must give no answer instead of leading up the folder tree.
  EXPECT_EQ(ap::partition_end_bytes(host, nlohmann::json{{"name", ".."}}), std::nullopt);
}
