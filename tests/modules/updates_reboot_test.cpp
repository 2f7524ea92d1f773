// Restart state and release upgrade over fixture roots: kernel image names,
// numeric version order, the reboot flag files and do-release-upgrade as a
// fake tool.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/updates/reboot.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

TEST(UpdatesReboot, VersionOrderAndImageNames) {
  using std::strong_ordering;
  struct Case {
    const char* a;
    const char* b;
    strong_ordering want;
  };
  const Case cases[] = {
      {"6.8.0-100-generic", "6.8.0-99-generic", strong_ordering::greater},
      {"6.8.0-45-generic", "6.8.0-47-generic", strong_ordering::less},
      {"6.8.0-45-generic", "6.8.0-45-lowlatency", strong_ordering::equal},  // letters only separate
      {"6.8", "6.8.0", strong_ordering::less},                              // a prefix orders first
      {"", "", strong_ordering::equal},
      {"99999999999999999999999", "1", strong_ordering::less},  // beyond 64 bits: 0
      {"18446744073709551615", "18446744073709551614", strong_ordering::greater},
      {"v10", "v9", strong_ordering::greater},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;

  EXPECT_EQ(updates::kernel_version_of_image("vmlinuz-6.8.0-45-generic"), "6.8.0-45-generic");
  EXPECT_EQ(updates::kernel_version_of_image("vmlinuz-"), "");
  for (const char* none : {"vmlinuz", "vmlinuz.old", "vmlinuz.6.8", "initrd.img-6.8.0-45-generic", ""})
    EXPECT_FALSE(updates::kernel_version_of_image(none)) << none;
}

struct RebootRoot {
  zorq_test::TempDir root;
  void boot(std::initializer_list<std::string> names) {
    for (const auto& n : names) zorq_test::write_file(root.path / "boot" / n, "");
  }
  void running(const std::string& r) { zorq_test::write_file(root.path / "proc/sys/kernel/osrelease", r + "\n"); }
};

TEST(UpdatesReboot, RestartStateOfFixtureRoots) {
  {
    RebootRoot t;
    t.boot({"vmlinuz-6.8.0-45-generic", "vmlinuz-6.8.0-47-generic", "vmlinuz", "vmlinuz.old"});
    t.running("6.8.0-45-generic");
    json d = updates::reboot_data(core::Host{.root = t.root.path});
    EXPECT_EQ(d, (json{{"required", true},
                       {"flag_file", false},
                       {"packages", json::array()},
                       {"running_kernel", "6.8.0-45-generic"},
                       {"newest_installed_kernel", "6.8.0-47-generic"},
                       {"kernel_newer_installed", true},
                       {"scheduled", nullptr}}));
  }
  {
    // Running the newest image; the flag alone decides, its packages kept
    // as listed (twice, with an empty line).
    RebootRoot t;
    t.boot({"vmlinuz-6.8.0-100-generic", "vmlinuz-6.8.0-99-generic"});
    t.running("6.8.0-100-generic");
    zorq_test::write_file(t.root.path / "var/run/reboot-required", "*** System restart required ***\n");
    zorq_test::write_file(t.root.path / "var/run/reboot-required.pkgs", "libc6\nlibc6\n\nlinux-base\r\n");
    zorq_test::write_file(t.root.path / "run/systemd/shutdown/scheduled", "USEC=1\nMODE=reboot\n");
    json d = updates::reboot_data(core::Host{.root = t.root.path});
    EXPECT_EQ(d["required"], true);
    EXPECT_EQ(d["flag_file"], true);
    EXPECT_EQ(d["kernel_newer_installed"], false);
    EXPECT_EQ(d["newest_installed_kernel"], "6.8.0-100-generic");
    EXPECT_EQ(d["packages"], json({"libc6", "libc6", "", "linux-base"}));
    EXPECT_EQ(d["scheduled"], "USEC=1\nMODE=reboot\n");
  }
  {
    // Running a kernel whose image is gone, newer than what /boot holds; a
    // name that is not UTF-8 is read with its bad byte replaced.
    RebootRoot t;
    t.boot({"vmlinuz-6.5.0-1-generic", std::string("vmlinuz-6.1\xff")});
    t.running("6.8.0-45-generic");
    json d = updates::reboot_data(core::Host{.root = t.root.path});
    EXPECT_EQ(d["kernel_newer_installed"], false);
    EXPECT_EQ(d["required"], false);
    EXPECT_TRUE(d["newest_installed_kernel"].is_string());
  }
  {
    zorq_test::TempDir empty;
    json d = updates::reboot_data(core::Host{.root = empty.path});
    EXPECT_EQ(d["running_kernel"], "");
    EXPECT_TRUE(d["newest_installed_kernel"].is_null());
    EXPECT_EQ(d["required"], false);
  }
}

TEST(UpdatesReboot, ReleaseUpgradeCheck) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "etc/os-release", "NAME=\"Ubuntu\"\nPRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\n");
  const std::string how =
      "Distribution upgrades are interactive and run through Ubuntu's own upgrader. Use 'Open Software Updater' or "
      "run 'sudo do-release-upgrade' in a terminal. Back up first.";
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("do-release-upgrade", "echo 'New release 25.04 available.'\necho warn >&2\n");
    json d = updates::release_data(tools.host(root.path));
    EXPECT_EQ(d, (json{{"current", "Ubuntu 24.04.1 LTS"},
                       {"available", true},
                       {"output", "New release 25.04 available.\nwarn\n"},
                       {"tool_installed", true},
                       {"how", how}}));
    EXPECT_EQ(tools.calls(), "do-release-upgrade -c\n");
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("do-release-upgrade", "No new release found.\n", 1);
    json d = updates::release_data(tools.host(root.path));
    EXPECT_EQ(d["available"], false);
    EXPECT_EQ(d["output"], "No new release found.\n");
  }
  {
    zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
    zorq_test::TempDir bare;
    json d = updates::release_data(none.host(bare.path));
    EXPECT_EQ(d, (json{{"current", nullptr}, {"available", false}, {"output", nullptr}, {"tool_installed", false},
                       {"how", how}}));
  }
}

}  // namespace
