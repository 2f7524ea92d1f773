// "storage.smart": device paths refused before anything is read or run, and
// the reply for a real block device of this machine.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/storage/smart.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::optional<std::string> some_block_device() {
  static const std::regex name("^(sd[a-z]|vd[a-z]|nvme[0-9]+n[0-9]+|loop[0-9]+)$");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev", ec)) {
    struct stat st {};
    const std::string n = e.path().filename().string();
    if (std::regex_match(n, name) && ::stat(e.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return e.path().string();
  }
  return std::nullopt;
}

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

TEST(StorageSmartQuery, RealDeviceNeedsAdministrator) {
  auto dev = some_block_device();
  if (!dev) GTEST_SKIP() << "no block device here";
  zorq_test::TempDir root;  // no sysfs: no temperature
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  auto env = storage::smart(tools.host(root.path), *dev).value;
  EXPECT_EQ(env["_availability"]["status"], "permission_required");
  EXPECT_EQ(env["_availability"]["reason"],
            "Full SMART data needs smartmontools (sudo apt install smartmontools) and administrator authentication.");
  const json& d = env["data"];
  EXPECT_TRUE(d["temperature_c"].is_null());
  EXPECT_FALSE(d["smartctl_installed"]);
  EXPECT_EQ(d.contains("model"), dev->find("nvme") != std::string::npos);
  tools.prints("smartctl", "{}");
  env = storage::smart(tools.host(root.path), *dev).value;
  EXPECT_EQ(env["_availability"]["reason"], "Full SMART attributes require administrator access: use 'Read SMART data'.");
  EXPECT_TRUE(env["data"]["smartctl_installed"]);
  EXPECT_EQ(tools.calls(), "");  // found, never run
}

}  // namespace
