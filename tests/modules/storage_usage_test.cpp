// Filesystem usage and the mount helpers, on a mount-table and sysfs fixture.
#include <sys/statvfs.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/exec.hpp"
#include "modules/mod.hpp"
#include "modules/storage/usage.hpp"
#include "support/fixtures.hpp"

using storage::Disk;
using storage::MountEntry;

namespace {

std::filesystem::path root() { return zorq_test::fixture("storage/root"); }

std::vector<std::string> mount_points(const std::vector<MountEntry>& m) {
  std::vector<std::string> out;
  for (const auto& e : m) out.push_back(e.mount_point);
  return out;
}

}  // namespace

TEST(StorageMounts, TableKeepsRealFilesystemsInOrder) {
  auto m = storage::real_mounts(core::Host{.root = root()});
  // Pseudo filesystems, snap images, /var/snap* and foreign /run/user mounts
  // are gone; "/snapshots", "/snap" itself and the fuseblk stick are kept.
  EXPECT_EQ(mount_points(m),
            (std::vector<std::string>{"/", "/boot/efi", "/home", "/homework", "/snapshots", "/snap",
                                      "/media/ann/My Disk", "/media/ann/Tab\\011Name",
                                      "/run/user/1000/usb", "/data", "/data"}));
  // The device keeps its text; only the mount point is decoded.
  EXPECT_EQ(m[6], (MountEntry{"/dev/sdb1", "/media/ann/My Disk", "exfat"}));
  EXPECT_TRUE(storage::real_mounts(core::Host{.root = root() / "nowhere"}).empty());
}

TEST(StorageMounts, MountForPathComparesWholeComponents) {
  auto m = storage::real_mounts(core::Host{.root = root()});
  struct Case {
    const char* path;
    std::optional<std::string> type;
  } cases[] = {
      {"/home/ann/notes.txt", "btrfs"},
      {"/home", "btrfs"},
      {"//home//ann/", "btrfs"},
      {"/homework", "xfs"},
      {"/home2", "ext4"},
      {"/boot/efi/EFI", "vfat"},
      {"/boot/efi2", "ext4"},
      {"/media/ann/My Disk/a", "exfat"},
      {"/data/x", "ext4"},  // the first of two equal mount points
      {"relative/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(storage::mount_for_path(c.path, m), c.type) << c.path;
  EXPECT_EQ(storage::mount_for_path("/home/ann", std::vector<MountEntry>{}), std::nullopt);
}

TEST(StorageMounts, DriveTraitsFromSysBlock) {
  struct Case {
    const char* device;
    bool removable;
    const char* kind;
  } cases[] = {
      {"/dev/sda1", false, "HDD"},       {"/dev/sda", false, "HDD"},
      {"/dev/nvme0n1p1", false, "SSD"},  {"/dev/sdb1", true, "SSD"},
      {"/dev/vdz", false, "Unknown(7)"}, {"/dev/sdc1", false, "Unknown(-1)"},
      {"gvfsd-fuse", false, "Unknown(-1)"},
  };
  for (const auto& c : cases) {
    auto [removable, kind] = storage::drive_traits(c.device, core::Host{.root = root()});
    EXPECT_EQ(removable, c.removable) << c.device;
    EXPECT_EQ(kind, c.kind) << c.device;
  }
}

TEST(StorageUsage, RowsSkipEmptyFilesystemsAndNeverWrap) {
  std::map<std::string, storage::Space> sizes = {
      {"/", {1000, 250}},          {"/boot/efi", {0, 0}},  {"/home", {100, 400}},
      {"/homework", {3, 1}},      {"/data", {2048, 1024}},
  };
  auto list = storage::disks(core::Host{.root = root()}, [&](const std::string& mp) -> std::optional<storage::Space> {
    auto it = sizes.find(mp);
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  });
  auto rows = storage::usage_rows(list);
  ASSERT_EQ(rows.size(), 5u);  // /boot/efi has total 0
  EXPECT_EQ(rows[0].dump(),
            R"({"available":250,"device":"/dev/nvme0n1p2","fstype":"ext4","kind":"SSD","mount":"/",)"
            R"("removable":false,"reserved":0,"total":1000,"used":750,"used_pct":75.0})");
  EXPECT_EQ(rows[1]["used"], 0);  // more available than total
  EXPECT_EQ(rows[1]["used_pct"], 0.0);
  EXPECT_EQ(rows[2]["used_pct"], 66.7);  // 2 of 3, half away from zero
  EXPECT_EQ(rows[3]["mount"], "/data");
  EXPECT_EQ(rows[3]["kind"], "Unknown(7)");
}

TEST(StorageUsage, ReservedBlocksAreNeitherUsedNorAvailable) {
  // A filesystem of 1000 blocks with 700 free, 100 of them kept for root:
  // df says 300 used, 600 available, 33 %.
  std::map<std::string, storage::Space> sizes = {{"/", {1000, 600, 700}}, {"/home", {1000, 0, 50}},
                                                 {"/data", {1000, 0, 0}}};
  auto list = storage::disks(core::Host{.root = root()}, [&](const std::string& mp) -> std::optional<storage::Space> {
    auto it = sizes.find(mp);
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  });
  auto rows = storage::usage_rows(list);
  ASSERT_EQ(rows.size(), 4u);  // /data is mounted twice
  EXPECT_EQ(rows[0]["used"], 300);
  EXPECT_EQ(rows[0]["available"], 600);
  EXPECT_EQ(rows[0]["reserved"], 100);
  EXPECT_EQ(rows[0]["used_pct"], 33.3);
  // Full for users while root's share is left: 100 %, not 95 %.
  EXPECT_EQ(rows[1]["used"], 950);
  EXPECT_EQ(rows[1]["used_pct"], 100.0);
  EXPECT_EQ(rows[2]["used_pct"], 100.0);
  // The free share the alerts and recommendations read is df's too: 600 of 900.
  auto low = storage::low_space(nlohmann::json::array({nlohmann::json{
                                    {"mount", "/"}, {"total", 3e9}, {"available", 6e8}, {"used", 3e8}}}),
                                67.0);
  ASSERT_EQ(low.size(), 1u);
  EXPECT_NEAR(low[0].second, 66.667, 1e-3);
  list[0].mount_point = "/";
  EXPECT_EQ(storage::space_in("/x", std::span<const Disk>(list.data(), 1)), (storage::PathSpace{1000, 600, 300}));
}

TEST(StorageUsage, LowSpaceRules) {
  auto row = [](const char* mount, nlohmann::json total, nlohmann::json available) {
    return nlohmann::json{{"mount", mount}, {"total", total}, {"available", available}};
  };
  nlohmann::json rows = nlohmann::json::array({
      row("/exact", 1000000000, 10000000),     // total must exceed 10^9
      row("/above", 1000000001, 10000000),     // 1% free: listed
      row("/at", 2000000000, 200000000),       // exactly 10 %: not below
      row("/boot/efi", 2000000000, 0),         // never
      row("/boot/efi2", 2000000000, 0),        // the prefix counts
      row("/float", 4e9, 1e8),                 // floating-point numbers read too
      row("/signed", -5, 0),
      nlohmann::json{{"mount", "/nototal"}, {"available", 1}},
      nlohmann::json{{"mount", 7}, {"total", 2e9}, {"available", 0}},
  });
  auto low = storage::low_space(rows, 10.0);
  ASSERT_EQ(low.size(), 3u);
  EXPECT_EQ(low[0].first, "/above");
  EXPECT_NEAR(low[0].second, 0.99999999, 1e-6);
  EXPECT_EQ(low[1].first, "/float");
  EXPECT_DOUBLE_EQ(low[1].second, 2.5);
  EXPECT_EQ(low[2].first, "");  // a mount that is not text
  EXPECT_TRUE(storage::low_space(nlohmann::json::object(), 50).empty());
}

TEST(StorageUsage, SpaceForPathTakesTheLastOfEqualMounts) {
  std::vector<Disk> list = {
      {"/dev/a", "/", "ext4", 100, 40, false, "SSD"},
      {"/dev/b", "/data", "ext4", 200, 300, false, "SSD"},
      {"/dev/c", "/data", "xfs", 0, 0, false, "SSD"},  // total 0 still counts here
      {"/dev/d", "/datastore", "xfs", 50, 5, false, "SSD"},
  };
  EXPECT_EQ(storage::space_in("/data/new/file", list), (storage::PathSpace{0, 0, 0}));
  list.pop_back();
  list.pop_back();
  // A path that does not exist is looked up as written.
  EXPECT_EQ(storage::space_in("/data/not-there-1234/x", list), (storage::PathSpace{200, 300, 0}));
  EXPECT_EQ(storage::space_in("/datastore", list), (storage::PathSpace{100, 40, 60}));
  EXPECT_EQ(storage::space_in("not/absolute", list), std::nullopt);
  EXPECT_EQ(storage::space_in("/x", std::vector<Disk>{}), std::nullopt);
}

TEST(StorageUsage, SpaceOfAPathAsksOnlyTheMountsHoldingIt) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "proc/self/mounts",
                        "/dev/a / ext4 rw 0 0\n/dev/b /data ext4 rw 0 0\n/dev/c /data xfs rw 0 0\n"
                        "/dev/d /datastore xfs rw 0 0\n/dev/e /home ext4 rw 0 0\n");
  core::Host host;
  host.root = t.path;
  std::vector<std::string> asked;
  std::map<std::string, storage::Space> sizes = {{"/", {100, 40}}, {"/data", {200, 300}}};
  auto space = [&](const std::string& mount) -> std::optional<storage::Space> {
    asked.push_back(mount);
    // The later /data mount cannot be read: the one below it is taken.
    if (mount == "/data" && asked.size() == 1) return std::nullopt;
    auto it = sizes.find(mount);
    return it == sizes.end() ? std::nullopt : std::optional(it->second);
  };
  // A path that does not exist is placed as written.
  EXPECT_EQ(storage::space_of(host, "/data/not-there-1234/x", space), (storage::PathSpace{200, 300, 0}));
  EXPECT_EQ(asked, (std::vector<std::string>{"/data", "/data"}));
  asked.clear();
  EXPECT_EQ(storage::space_of(host, "/datastore-not-there", space), (storage::PathSpace{100, 40, 60}));
  EXPECT_EQ(asked, (std::vector<std::string>{"/"}));
  EXPECT_EQ(storage::space_of(host, "not/absolute", space), std::nullopt);
  EXPECT_EQ(storage::canonicalize("/x-not-there-1234/../y"), "/x-not-there-1234/../y");
  EXPECT_EQ(storage::canonicalize("/"), "/");
}

TEST(StorageUsage, MachineRowsMatchStatvfs) {
  // Every row is a real mount with the kernel's own figures (what df shows).
  auto env = storage::usage(core::host());
  const auto& v = env.value;
  EXPECT_EQ(v["_availability"]["status"], "available");
  ASSERT_TRUE(v["data"].is_array());
  auto mounts = storage::real_mounts(core::host());
  for (const auto& r : v["data"]) {
    std::string mp = r["mount"];
    bool listed = false;
    for (const auto& m : mounts) listed = listed || m.mount_point == mp;
    EXPECT_TRUE(listed) << mp;
    struct statvfs st {};
    ASSERT_EQ(::statvfs(mp.c_str(), &st), 0) << mp;
    EXPECT_EQ(r["total"].get<uint64_t>(), static_cast<uint64_t>(st.f_blocks) * st.f_frsize) << mp;
  }
  // The query row answers the same shape.
  auto q = app::query("storage.usage", nlohmann::json::object());
  ASSERT_TRUE(q) << q.error().message;
  EXPECT_EQ((*q)["data"].size(), v["data"].size());
}
