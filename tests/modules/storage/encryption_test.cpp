// Encryption verdicts over lsblk trees: Ubuntu's LUKS→LVM install, a locked
// container, plain LVM, and the swap rules.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/storage/encryption.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {
json enc_tree() { return json::parse(zorq_test::read_file(zorq_test::fixture("storage/lsblk-luks-lvm.json"))); }
constexpr const char* kSwapHeader = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

TEST(StorageEncryption, LuksThenLvmReadsRootAndHomeEncrypted) {
  json d = storage::encryption_data(enc_tree(), std::string(kSwapHeader) + "/dev/dm-2 partition 1000 0 -2\n", false, true);
  EXPECT_EQ(d["luks_devices"], json::parse(R"([
    {"device":"/dev/nvme0n1p3","unlocked":true,"mapping":"/dev/mapper/nvme0n1p3_crypt"},
    {"device":"/dev/sda1","unlocked":false,"mapping":null}])"));
  EXPECT_EQ(d["mapped"], json::parse(R"([{"mapper":"/dev/mapper/nvme0n1p3_crypt","name":"nvme0n1p3_crypt","mounts":[null]}])"));
  EXPECT_TRUE(d["root_encrypted"]);
  EXPECT_TRUE(d["home_encrypted"]);
  EXPECT_FALSE(d["ecryptfs_home"]);
  EXPECT_TRUE(d["swap_encrypted_or_none"]);
  EXPECT_TRUE(d["cryptsetup_installed"]);
  EXPECT_EQ(d.size(), 8u);
}

TEST(StorageEncryption, SwapRules) {
  const json tree = enc_tree();
  struct Case {
    const char* swaps;
    bool encrypted;
  };
  for (const auto& c : std::vector<Case>{
           {"", true},
           {"/dev/dm-2 partition 1 0 -2\n", true},                      // LVM inside LUKS, by kernel name
           {"/dev/mapper/vgubuntu-swap_1 partition 1 0 -2\n", true},   // the same by path
           {"/dev/dm-4 partition 1 0 -2\n", false},                     // plain LVM swap
           {"/dev/mapper/data-swap partition 1 0 -2\n", false},
           {"/dev/dm-9 partition 1 0 -2\n", false},                     // not in the tree
           {"/dev/zram0 partition 1 0 100\n", true},
           {"/swap.img file 1 0 -2\n", false},                          // a file, even on an encrypted root
           {"/dev/zram0 partition 1 0 100\n/dev/sda3 partition 1 0 -2\n", false},
       }) {
    SCOPED_TRACE(c.swaps);
    EXPECT_EQ(storage::swap_encrypted_or_none(std::string(kSwapHeader) + c.swaps, tree), c.encrypted);
  }
  // Without lsblk's tree a mapper swap cannot be shown to be encrypted.
  EXPECT_FALSE(storage::swap_encrypted_or_none(std::string(kSwapHeader) + "/dev/dm-2 partition 1 0 -2\n", nullptr));
}

TEST(StorageEncryption, PlainAndOddTrees) {
  // A plain LVM home is not encrypted; eCryptfs makes home encrypted alone.
  json plain = json::parse(R"({"blockdevices":[{"name":"sda","type":"disk","children":[
      {"name":"vg-root","path":"/dev/mapper/vg-root","type":"lvm","mountpoints":["/"]},
      {"name":"vg-home","path":"/dev/mapper/vg-home","type":"lvm","mountpoints":["/home"]}]}]})");
  json d = storage::encryption_data(plain, "", false, false);
  EXPECT_FALSE(d["root_encrypted"]);
  EXPECT_FALSE(d["home_encrypted"]);
  d = storage::encryption_data(plain, "", true, false);
  EXPECT_TRUE(d["home_encrypted"]);
  EXPECT_TRUE(d["ecryptfs_home"]);
  // A crypt device mounted at /home/ann does not make home encrypted.
  json sub = json::parse(R"({"blockdevices":[{"name":"c","path":"/dev/mapper/c","type":"crypt","mountpoints":["/home/ann"]}]})");
  EXPECT_FALSE(storage::encryption_data(sub, "", false, false)["home_encrypted"]);
  // A crypt device at / makes both true.
  json at_root = json::parse(R"({"blockdevices":[{"name":"c","path":"/dev/mapper/c","type":"crypt","mountpoints":["/"]}]})");
  d = storage::encryption_data(at_root, "", false, false);
  EXPECT_TRUE(d["root_encrypted"]);
  EXPECT_TRUE(d["home_encrypted"]);
  for (const char* odd : {"null", "[]", R"({"blockdevices":{}})", R"({"blockdevices":[1,"x",{"children":5,"type":3}]})"}) {
    d = storage::encryption_data(json::parse(odd), "", false, false);
    EXPECT_EQ(d["luks_devices"], json::array()) << odd;
    EXPECT_FALSE(d["root_encrypted"]) << odd;
  }
}

TEST(StorageEncryption, QueryWithFakeLsblk) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "proc/swaps", std::string(kSwapHeader) + "/dev/dm-2 partition 1 0 -2\n");
  std::filesystem::create_directories(root.path / "home/.ecryptfs/ann");
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("lsblk", zorq_test::read_file(zorq_test::fixture("storage/lsblk-luks-lvm.json")));
  json d = storage::encryption_for(tools.host(root.path), "ann").value["data"];
  EXPECT_TRUE(d["root_encrypted"]);
  EXPECT_TRUE(d["ecryptfs_home"]);
  EXPECT_TRUE(d["swap_encrypted_or_none"]);
  EXPECT_FALSE(d["cryptsetup_installed"]);
  EXPECT_EQ(tools.calls(), "lsblk -J -o NAME,PATH,KNAME,TYPE,FSTYPE,MOUNTPOINTS,PKNAME\n");
  // The user name is one path component.
  EXPECT_FALSE(storage::encryption_for(tools.host(root.path), "../.ecryptfs/ann").value["data"]["ecryptfs_home"]);
  tools.prints("lsblk", "", 1);  // lsblk failing reads as no devices
  d = storage::encryption_for(tools.host(root.path), "bob").value["data"];
  EXPECT_EQ(d["mapped"], json::array());
  EXPECT_FALSE(d["swap_encrypted_or_none"]);
}

}  // namespace
