// "storage.smart": device paths refused before anything is read or run, and
// the reply for a disk of the machine asked about.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/storage/smart.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

TEST(StorageSmartQuery, InvalidDevicesRunNothing) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("smartctl", "{}");
  const std::string mb(1 << 20, 'a');
  for (const std::string& dev : {std::string(""), std::string("-h"), std::string("/dev/sda;x"),
                                 std::string("/dev/../etc/passwd"), "/dev/" + mb, std::string("/dev/sda\0b", 10),
                                 std::string("/dev/sdz"), std::string("/dev/null"), std::string("/dev/nvme9n9")}) {
    auto env = storage::smart(tools.host(), dev).value;
    EXPECT_EQ(env["_availability"], json::parse(R"({"status":"unsupported","reason":"Invalid device"})")) << dev.size();
    EXPECT_TRUE(env["data"].is_null());
  }
  EXPECT_EQ(tools.calls(), "");
}

// A disk is one the asked machine's kernel lists, whatever the machine the
// test runs on has in /dev.
TEST(StorageSmartQuery, ListedDeviceNeedsAdministrator) {
  zorq_test::TempDir root;
  fs::create_directories(root.path / "sys/class/block/sdb");
  fs::create_directories(root.path / "sys/block/sdb/device/hwmon/hwmon3");
  zorq_test::write_file(root.path / "sys/block/sdb/device/hwmon/hwmon3/temp1_input", "38000\n");
  fs::create_directories(root.path / "sys/class/block/nvme0n1");
  fs::create_directories(root.path / "sys/class/nvme/nvme0");
  zorq_test::write_file(root.path / "sys/class/nvme/nvme0/model", "Fixture NVMe 1TB   \n");
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};

  auto env = storage::smart(tools.host(root.path), "/dev/sdb").value;
  EXPECT_EQ(env["_availability"]["status"], "permission_required");
  EXPECT_EQ(env["_availability"]["reason"],
            "Full SMART data needs smartmontools (sudo apt install smartmontools) and administrator authentication.");
  EXPECT_EQ(env["data"]["temperature_c"], 38.0);
  EXPECT_FALSE(env["data"]["smartctl_installed"]);
  EXPECT_FALSE(env["data"].contains("model"));

  // Listed by the kernel of the real machine maybe, but not by this one's.
  EXPECT_EQ(storage::smart(tools.host(root.path), "/dev/sda").value["_availability"]["reason"], "Invalid device");

  tools.prints("smartctl", "{}");
  env = storage::smart(tools.host(root.path), "/dev/nvme0n1").value;
  EXPECT_EQ(env["_availability"]["reason"], "Full SMART attributes require administrator access: use 'Read SMART data'.");
  EXPECT_TRUE(env["data"]["smartctl_installed"]);
  EXPECT_EQ(env["data"]["model"], "Fixture NVMe 1TB");
  EXPECT_TRUE(env["data"]["firmware_rev"].is_null());
  EXPECT_EQ(tools.calls(), "");  // found, never run
}

}  // namespace
