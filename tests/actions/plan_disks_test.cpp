// Disk, partition and mount plans, action by action, over fake lsblk answers
// (tools looked up in a private folder) and a sysfs fixture. The device is a
// real one of this machine, since the validator wants it to exist.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"
#include "core/exec.hpp"
#include "disk_shapes.hpp"
#include "support/fixtures.hpp"

namespace ap = actions::plan;
namespace ds = disk_shapes;
using actions::Plan;
using actions::Risk;
using core::ErrorCode;
using nlohmann::json;

namespace {

// A test first sets what lsblk answers, then plans an action through preview() or
// expect_refused(). The answer, the tool folder and the files below sys are what a test varies;
// the device itself stays the same.
class PlanDisks : public testing::Test {
 protected:
  void SetUp() override {
    auto d = ds::machine_disk();
    // Skipping in SetUp also keeps the test body from running, so no test sees an empty k.
    if (!d) GTEST_SKIP() << "no block device on this machine";
    k = *d;
    // The partition names go into fake answers, fixture file names and expected texts, but never
    // into the device or disk field of an action. They therefore need not exist on this machine.
    k1 = ds::part(k, 1);
    k2 = ds::part(k, 2);
    k11 = ds::part(k, 11);
    // xfs_repair and mkfs.xfs must stay out of this list: FilesystemCheck and Format expect the
    // refusals for a missing tool when they ask for xfs.
    ds::write_tools(tools.path, {"parted", "e2fsck", "ntfsfix", "btrfs", "fsck.vfat", "mkfs.vfat", "mkfs.exfat",
                                 "mkfs.ext4", "cryptsetup", "smartctl"});
    // Lookups go to the private folder from here on, until the optional is reset or the fixture is
    // destroyed.
    folders.emplace(std::vector<std::string>{tools.path.string()});
    // The machine's /sys and /proc files are read below this folder, so a test can invent
    // partition sizes, disk properties and mounts.
    machine.host.root = sys.path;
  }

  // An answer stays in force until the next call. Tests change the state of the disk between two
  // plans this way.
  void lsblk(const json& answer) { zorq_test::write_file(tools.path / "lsblk.json", answer.dump()); }
  // The default nullptr becomes a JSON null, which stands for a disk without a filesystem. Tests
  // that need k to be a partition build the node themselves.
  json disk(std::vector<std::string> mounts = {}, json fstype = nullptr) { return ds::node(k, "disk", mounts, fstype); }

  // The action goes through its text form, as real input would, and a parsing error comes back in
  // the same result type as a planning error. A test can therefore expect a refusal without
  // knowing which of the two steps gave it.
  core::AppResult<Plan> preview(const json& action) {
    auto a = actions::Action::from_text(action.dump());
    if (!a) return std::move(a).error();
    return ap::plan(*a, machine);
  }

  void expect_refused(const json& action, ErrorCode code, const std::string& message) {
    auto r = preview(action);
    // Stops before error() is read from a result that holds a plan. The assertion leaves this
    // helper only, so the calling test goes on with its next case.
    ASSERT_FALSE(r) << action.dump();
    EXPECT_EQ(r.error().code, code) << action.dump();
    EXPECT_EQ(r.error().message, message) << action.dump();
  }

  std::string k, k1, k2, k11;
  // Declared before folders, and so destroyed after it: the lookup scope ends while the tool
  // folder still exists.
  zorq_test::TempDir tools, sys;
  std::optional<core::exec::ScopedToolFolders> folders;
  ap::Machine machine;
};

}  // namespace

TEST_F(PlanDisks, RemovableMedia) {
  // The root filesystem sits on a partition while the actions name the whole disk. Mounting is
  // still planned, but unmounting and ejecting are refused, so mount points of the partitions
  // count for the disk.
  lsblk(ds::answer(disk(), {ds::node(k1, "part", {"/"}, "ext4")}));
  auto mount = preview({{"kind", "mount"}, {"device", k}});
  ASSERT_TRUE(mount) << mount.error().message;
  EXPECT_EQ(mount->title, "Mount " + k);
  EXPECT_EQ(mount->summary, k + " —   disk, 1.0 MB");
  EXPECT_TRUE(mount->polkit);
  EXPECT_FALSE(mount->privileged);
  EXPECT_EQ(mount->commands, std::vector<std::string>{"udisksctl mount -b " + k});
  EXPECT_TRUE(mount->details.empty());
  // The fake lsblk leaves its arguments in this file. Because -b asks for sizes in bytes, the "1.0
  // MB" in the summary is rounded by the planner, not by lsblk.
  EXPECT_EQ(zorq_test::read_file(tools.path / "lsblk.args"),
            "-J -b -o NAME,PATH,TYPE,SIZE,FSTYPE,MOUNTPOINTS,RM,HOTPLUG,LABEL,MODEL,TRAN,PKNAME " + k + "\n");
  for (const char* kind : {"unmount", "power_off_drive"})
    expect_refused({{"kind", kind}, {"device", k}}, ErrorCode::Protected,
                   "This device holds system mount points and cannot be unmounted or ejected");

  // Three mount points on two partitions must be joined into one detail line, in the order listed.
  // The command still names the device that was asked for.
  lsblk(ds::answer(disk(), {ds::node(k1, "part", {"/media/ann/a"}), ds::node(k2, "part", {"/media/ann/b", "/srv/b"})}));
  auto unmount = preview({{"kind", "unmount"}, {"device", k}});
  ASSERT_TRUE(unmount);
  EXPECT_EQ(unmount->details, std::vector<std::string>{"Mounted at: /media/ann/a, /media/ann/b, /srv/b"});
  EXPECT_EQ(unmount->warnings,
            std::vector<std::string>{"Close files open on this device first; writes in progress will be flushed."});
  EXPECT_EQ(unmount->commands, std::vector<std::string>{"udisksctl unmount -b " + k});

  lsblk(ds::answer(disk()));
  auto eject = preview({{"kind", "power_off_drive"}, {"device", k}});
  ASSERT_TRUE(eject);
  EXPECT_EQ(eject->title, "Safely eject " + k);
  EXPECT_TRUE(eject->details.empty() && eject->warnings.empty());
  EXPECT_EQ(eject->commands, std::vector<std::string>{"udisksctl power-off -b " + k});

  // The device exists, so its name passes the validator, but lsblk reports nothing for it. This is
  // the "not found" case, as opposed to the invalid names below.
  lsblk(json{{"blockdevices", json::array()}});
  expect_refused({{"kind", "mount"}, {"device", k}}, ErrorCode::InvalidInput, k + " not found");
  // With the empty answer still in place, these get the message for an invalid name and not "not
  // found", so the name is judged first. "/dev/../dev/sda" is refused as written, although it
  // would resolve to a plain disk path.
  for (const char* bad : {"/dev/zram0", "/dev/sda;reboot", "-b", "", "/dev/../dev/sda"})
    expect_refused({{"kind", "mount"}, {"device", bad}}, ErrorCode::InvalidInput,
                   std::string("Invalid block device: ") + bad);
}

TEST_F(PlanDisks, FilesystemCheck) {
  // The action never names a filesystem. The checker and its options follow from the type that
  // lsblk reports.
  lsblk(ds::answer(disk({}, "ext4")));
  auto repair = preview({{"kind", "fsck"}, {"device", k}, {"repair", true}});
  ASSERT_TRUE(repair) << repair.error().message;
  EXPECT_EQ(repair->title, "Repair filesystem " + k + " (ext4)");
  EXPECT_EQ(repair->risk, Risk::High);
  EXPECT_EQ(repair->confirm_phrase, "REPAIR");
  EXPECT_EQ(repair->warnings, std::vector<std::string>{
                                  "Automatic repair may move damaged files to lost+found. Back up important data first if possible."});
  // e2fsck exits with 1 when it has corrected errors, so a repair that did its work must count as
  // a success.
  EXPECT_EQ(repair->steps.at(0).ok_codes, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(repair->commands, std::vector<std::string>{"[admin] e2fsck -p -f -C 0 " + k});

  // The commands are kept without the "[admin] " prefix, which the loop adds. The two ntfs rows
  // differ only in -n, which keeps ntfsfix from writing.
  struct Case {
    const char* fstype;
    bool repair;
    std::string command;
  } cases[] = {
      {"ext2", false, "e2fsck -n -f -C 0 " + k}, {"ntfs", false, "ntfsfix -n " + k}, {"ntfs", true, "ntfsfix " + k},
      {"vfat", true, "fsck.vfat -a " + k},        {"btrfs", false, "btrfs check --readonly " + k},
  };
  for (const auto& c : cases) {
    lsblk(ds::answer(disk({}, c.fstype)));
    auto p = preview({{"kind", "fsck"}, {"device", k}, {"repair", c.repair}});
    ASSERT_TRUE(p) << c.fstype;
    EXPECT_EQ(p->commands, std::vector<std::string>{"[admin] " + c.command}) << c.fstype;
    if (!c.repair) {
      EXPECT_EQ(p->title, "Check filesystem " + k + " (" + c.fstype + ")");
      EXPECT_EQ(p->details, std::vector<std::string>{"Read-only check: no changes will be made."});
      EXPECT_FALSE(p->confirm_phrase);
    }
  }

  // The btrfs tool is present, and its read-only check was planned above. The refusal therefore
  // concerns the repair itself and not a missing program.
  lsblk(ds::answer(disk({}, "btrfs")));
  expect_refused({{"kind", "fsck"}, {"device", k}, {"repair", true}}, ErrorCode::NotAvailable,
                 "btrfs repair is dangerous and not offered; use 'btrfs scrub' on a mounted filesystem");
  // A null filesystem type reaches the message as an empty pair of quotes.
  lsblk(ds::answer(disk()));
  expect_refused({{"kind", "fsck"}, {"device", k}, {"repair", false}}, ErrorCode::NotAvailable,
                 "No supported checker for filesystem ''");
  // xfs has a known checker that is not installed, hence a different error code from the type
  // without any checker.
  lsblk(ds::answer(disk({}, "xfs")));
  expect_refused({{"kind", "fsck"}, {"device", k}, {"repair", false}}, ErrorCode::MissingDependency,
                 "'xfs_repair' is not installed");
  // Mounted, and system mount points (every mount point listed, in order).
  lsblk(ds::answer(disk(), {ds::node(k1, "part", {"/data"}, "ext4"), ds::node(k2, "part", {"/mnt/x"})}));
  expect_refused({{"kind", "fsck"}, {"device", k}, {"repair", false}}, ErrorCode::InvalidInput,
                 k + " is mounted at /data, /mnt/x; unmount it first");
  // One system mount point is enough to turn the refusal from InvalidInput into Protected. The
  // message still lists /data as well, so the user sees everything mounted there.
  lsblk(ds::answer(disk(), {ds::node(k1, "part", {"/data"}), ds::node(k2, "part", {"/boot/efi"})}));
  expect_refused({{"kind", "fsck"}, {"device", k}, {"repair", false}}, ErrorCode::Protected,
                 k + " contains system mount points (/data, /boot/efi); destructive operations are blocked");
}

TEST_F(PlanDisks, Format) {
  // One partition with a filesystem and label and one with neither: both must appear in the
  // details, the second as "no fs" with an empty label.
  lsblk(ds::answer(disk(), {ds::node(k1, "part", {}, "vfat", "OLD"), ds::node(k2, "part")}));
  auto p = preview({{"kind", "format"}, {"device", k}, {"fstype", "fat32"}, {"label", "DATA"}});
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->title, "Format " + k + " as fat32");
  EXPECT_EQ(p->risk, Risk::Critical);
  EXPECT_EQ(p->confirm_phrase, k);
  EXPECT_EQ(p->details, (std::vector<std::string>{"Partition " + k1 + " (vfat, 1.0 MB, label 'OLD')",
                                                  "Partition " + k2 + " (no fs, 1.0 MB, label '')"}));
  EXPECT_EQ(p->warnings, std::vector<std::string>{"ALL DATA on " + k + " will be permanently erased."});
  // The plan's "fat32" becomes mkfs.vfat with -F 32, and the label follows -n. The exfat plan
  // below has no label and must leave the option out altogether.
  EXPECT_EQ(p->commands, std::vector<std::string>{"[admin] mkfs.vfat -F 32 -n DATA " + k});
  EXPECT_EQ(p->recovery, "Formatting cannot be undone. Data recovery tools (e.g. testdisk/photorec) may recover some "
                         "files if nothing new is written.");

  auto exfat = preview({{"kind", "format"}, {"device", k}, {"fstype", "exfat"}});
  ASSERT_TRUE(exfat);
  EXPECT_EQ(exfat->commands, std::vector<std::string>{"[admin] mkfs.exfat " + k});

  // "-L" could be read by mkfs as an option. The 17 letters in the next case are one more than an
  // ext4 label can hold.
  expect_refused({{"kind", "format"}, {"device", k}, {"fstype", "ext4"}, {"label", "-L"}}, ErrorCode::InvalidInput,
                 "Invalid filesystem label: -L");
  expect_refused({{"kind", "format"}, {"device", k}, {"fstype", "ext4"}, {"label", std::string(17, 'a')}},
                 ErrorCode::InvalidInput, "Invalid filesystem label: " + std::string(17, 'a'));
  // An unknown type is a fault in the input, while xfs is a supported type whose tool is absent,
  // so the two get different codes.
  expect_refused({{"kind", "format"}, {"device", k}, {"fstype", "zfs"}}, ErrorCode::InvalidInput, "Unsupported filesystem");
  expect_refused({{"kind", "format"}, {"device", k}, {"fstype", "xfs"}}, ErrorCode::MissingDependency,
                 "'mkfs.xfs' is not installed");
  lsblk(ds::answer(disk(), {ds::node(k1, "part", {"/data"})}));
  // The same zfs action was refused for its type a moment ago. Now the mount is reported, which
  // shows that it is checked before the type.
  expect_refused({{"kind", "format"}, {"device", k}, {"fstype", "zfs"}}, ErrorCode::InvalidInput,
                 "Unmount " + k + " first (mounted at /data)");
}

TEST_F(PlanDisks, PartitionCreate) {
  lsblk(ds::answer(disk(), {ds::node(k1, "part", {"/data"}, "ext4", "data")}));
  auto p = preview({{"kind", "partition_create"}, {"disk", k}, {"start_mib", 1}, {"end_mib", 1025},
                    {"fstype", "ext4"}, {"new_table", "gpt"}});
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->title, "Create partition on " + k);
  EXPECT_EQ(p->risk, Risk::Critical);
  // Writing a new table puts "ERASE " before the device in the phrase and raises the risk to
  // critical. The plan without new_table below asks for the device name alone and is rated high.
  EXPECT_EQ(p->confirm_phrase, "ERASE " + k);
  EXPECT_EQ(p->warnings, std::vector<std::string>{"A NEW gpt PARTITION TABLE will be written: every existing partition on " +
                                                  k + " is lost."});
  EXPECT_EQ(p->details, (std::vector<std::string>{"Partition " + k1 + " (ext4, 1.0 MB, label 'data')",
                                                  "New partition 1 MiB → 1025 MiB (ext4); format it afterwards."}));
  // The order matters: mklabel replaces the partition table, so running it after mkpart would drop
  // the partition just made.
  EXPECT_EQ(p->commands, (std::vector<std::string>{"[admin] parted -s " + k + " mklabel gpt",
                                                   "[admin] parted -s -a optimal " + k + " mkpart primary ext4 1MiB 1025MiB"}));
  // Starting at 0 and ending at 1 is accepted, so the start may be zero as long as the end lies
  // beyond it. Leaving out new_table must give the single mkpart step counted below.
  auto plain = preview({{"kind", "partition_create"}, {"disk", k}, {"start_mib", 0}, {"end_mib", 1},
                        {"fstype", "linux-swap"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->risk, Risk::High);
  EXPECT_EQ(plain->confirm_phrase, k);
  auto mbr = preview({{"kind", "partition_create"}, {"disk", k}, {"start_mib", 1}, {"end_mib", 2},
                      {"fstype", "ext4"}, {"new_table", "msdos"}});
  ASSERT_TRUE(mbr);
  EXPECT_EQ(mbr->confirm_phrase, "ERASE " + k);
  EXPECT_EQ(plain->steps.size(), 1u);

  json base = {{"kind", "partition_create"}, {"disk", k}, {"start_mib", 5}, {"end_mib", 10}, {"fstype", "ext4"}};
  // Changes one field in a copy and leaves base valid, so each refusal has a single cause.
  auto with = [&](const char* key, json v) {
    json a = base;
    a[key] = v;
    return a;
  };
  // Start and end are both 5 here: an empty range is refused, not just a reversed one.
  expect_refused(with("end_mib", 5), ErrorCode::InvalidInput, "End must be after start");
  expect_refused(with("fstype", "ext3"), ErrorCode::InvalidInput, "Unsupported partition type");
  expect_refused(with("new_table", "mbr"), ErrorCode::InvalidInput, "Table must be gpt or msdos");
  lsblk(ds::answer(ds::node(k, "part")));
  // The range is wrong here too, but the whole-disk check comes first and decides the message.
  expect_refused(with("end_mib", 5), ErrorCode::InvalidInput, "Select a whole disk, not a partition");
}

TEST_F(PlanDisks, PartitionDeleteFindsTheExactNumber) {
  // sda11 listed before sda1 and mounted: deleting 1 is sda1 only.
  lsblk(ds::answer(disk(), {ds::node(k11, "part", {"/data"}, "ext4"), ds::node(k1, "part", {}, "vfat", "STICK")}));
  // Number 11 stands first in the answer and is mounted. Matching by prefix or taking the first
  // hit would refuse this plan or describe the wrong partition.
  auto p = preview({{"kind", "partition_delete"}, {"disk", k}, {"number", 1}});
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->title, "Delete partition 1 on " + k);
  EXPECT_EQ(p->confirm_phrase, k1);
  EXPECT_EQ(p->details, std::vector<std::string>{"Partition " + k1 + " (vfat, 1.0 MB, label 'STICK')"});
  EXPECT_EQ(p->warnings, std::vector<std::string>{"All data on this partition will be lost."});
  EXPECT_EQ(p->risk, Risk::Critical);
  EXPECT_EQ(p->commands, std::vector<std::string>{"[admin] parted -s " + k + " rm 1"});
  // The same answer with number 11 does find the mounted partition, so the mount check looks at
  // the chosen partition and not at its neighbours.
  expect_refused({{"kind", "partition_delete"}, {"disk", k}, {"number", 11}}, ErrorCode::InvalidInput,
                 "Unmount the partition first");

  // Both 11 and 21 end in 1, but neither is partition 1, so a comparison of the last digit alone
  // would wrongly find a match.
  lsblk(ds::answer(disk(), {ds::node(k11, "part", {"/data"}), ds::node(ds::part(k, 21), "part")}));
  expect_refused({{"kind", "partition_delete"}, {"disk", k}, {"number", 1}}, ErrorCode::InvalidInput,
                 "Partition 1 not found");
}

TEST_F(PlanDisks, PartitionGrowOnlyGrows) {
  // The sysfs folders are named after the device without its directory, so only the last part of
  // the path is used.
  const std::string name = std::filesystem::path(k1).filename().string();
  zorq_test::write_file(sys.path / "sys/class/block" / name / "start", "2048\n");
  // Both values are in 512-byte sectors: 2048 + 204800 = 206848, and 2048 sectors make one MiB,
  // which gives 101.
  zorq_test::write_file(sys.path / "sys/class/block" / name / "size", "204800\n");  // ends at 101 MiB
  lsblk(ds::answer(disk(), {ds::node(k11, "part"), ds::node(k1, "part", {"/data"}), ds::node(k2, "part")}));
  auto p = preview({{"kind", "partition_grow"}, {"disk", k}, {"number", 1}, {"end_mib", 102}});
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->title, "Grow partition 1 on " + k + " to 102 MiB");
  EXPECT_EQ(p->confirm_phrase, "GROW");
  EXPECT_EQ(p->risk, Risk::High);
  EXPECT_EQ(p->commands, std::vector<std::string>{"[admin] parted -s " + k + " resizepart 1 102MiB"});
  // The new end must lie strictly beyond the old one. 101 equals it and is refused, so the 102
  // planned above is the smallest value that passes.
  for (uint64_t end : {101ull, 50ull, 0ull})
    expect_refused({{"kind", "partition_grow"}, {"disk", k}, {"number", 1}, {"end_mib", end}}, ErrorCode::InvalidInput,
                   "The new end must be after the partition's current end (101 MiB)");
  expect_refused({{"kind", "partition_grow"}, {"disk", k}, {"number", 3}, {"end_mib", 500}}, ErrorCode::InvalidInput,
                 "Partition 3 not found");
  // Partition 2 is in the lsblk answer but has no start and size files in the fixture. Without a
  // known end the planner cannot tell growing from shrinking, so it refuses.
  expect_refused({{"kind", "partition_grow"}, {"disk", k}, {"number", 2}, {"end_mib", 500}}, ErrorCode::InvalidInput,
                 "The current end of partition 2 cannot be read");
}

TEST_F(PlanDisks, EraseCloseBenchmarkSelfTest) {
  lsblk(ds::answer(disk(), {ds::node(k1, "part", {}, "ext4")}));
  const std::string name = std::filesystem::path(k).filename().string();
  // With no queue files to read, the choice falls back to overwriting, and the details speak of a
  // rotational disk.
  auto shred = preview({{"kind", "secure_erase_device"}, {"device", k}});  // no sysfs: shred
  ASSERT_TRUE(shred) << shred.error().message;
  EXPECT_EQ(shred->confirm_phrase, "ERASE " + k);
  EXPECT_TRUE(shred->cancellable);
  EXPECT_EQ(shred->risk, Risk::Critical);
  EXPECT_EQ(shred->details, (std::vector<std::string>{"Partition " + k1 + " (ext4, 1.0 MB, label '')",
                                                      "Rotational disk: one random overwrite pass followed by zeros (shred)."}));
  EXPECT_EQ(shred->commands, std::vector<std::string>{"[admin] shred -v -n 1 -z " + k});
  // A disk that is not rotational and has a discard limit above zero is erased with blkdiscard.
  // Setting the limit to 0 further down, with rotational unchanged, brings back shred, so both
  // values matter.
  zorq_test::write_file(sys.path / "sys/block" / name / "queue/rotational", "0\n");
  zorq_test::write_file(sys.path / "sys/block" / name / "queue/discard_max_bytes", "2147450880\n");
  auto discard = preview({{"kind", "secure_erase_device"}, {"device", k}});
  ASSERT_TRUE(discard);
  EXPECT_EQ(discard->commands, std::vector<std::string>{"[admin] blkdiscard -f -v " + k});
  zorq_test::write_file(sys.path / "sys/block" / name / "queue/discard_max_bytes", "0\n");
  EXPECT_EQ(preview({{"kind", "secure_erase_device"}, {"device", k}})->steps.at(0).prog, "shred");

  lsblk(ds::answer(disk(), {ds::node(k1, "part", {"/data"})}));
  expect_refused({{"kind", "secure_erase_device"}, {"device", k}}, ErrorCode::InvalidInput, "Unmount all partitions first");
  lsblk(ds::answer(ds::node(k, "part")));
  expect_refused({{"kind", "secure_erase_device"}, {"device", k}}, ErrorCode::InvalidInput,
                 "Secure erase applies to whole disks");

  auto close = preview({{"kind", "luks_close"}, {"mapper", "cryptdata_1"}});
  ASSERT_TRUE(close);
  EXPECT_EQ(close->title, "Lock encrypted volume cryptdata_1");
  EXPECT_EQ(close->commands, std::vector<std::string>{"[admin] cryptsetup close cryptdata_1"});
  // An underscore is fine inside a name, as in cryptdata_1, but not as its first character. Spaces
  // and slashes are refused anywhere.
  for (const char* bad : {"-x", "--help", "_x", "", "a b", "a/b"})
    expect_refused({{"kind", "luks_close"}, {"mapper", bad}}, ErrorCode::InvalidInput, std::string("Invalid mapper: ") + bad);

  // The last lsblk answer still calls k a partition, and the plan is expected all the same: unlike
  // secure erase, the self-test does not insist on a whole disk.
  auto smart = preview({{"kind", "smart_self_test"}, {"device", k}});
  ASSERT_TRUE(smart);
  EXPECT_EQ(smart->commands, std::vector<std::string>{"[admin] smartctl -t short " + k});
  EXPECT_TRUE(smart->details.empty() && smart->warnings.empty());

  // The folder has to exist for real, because the planner checks for an existing directory. The
  // plain file in it serves the refusal further down.
  zorq_test::TempDir bench;
  zorq_test::write_file(bench.path / "file", "x");
  const std::string dir = bench.path.string();
  // The free space is the fixture machine's: the folder is a disk of its own there.
  zorq_test::write_file(sys.path / "proc/self/mounts", "/dev/vdb1 " + dir + " ext4 rw 0 0\n");
  for (uint64_t size : {16ull, 100ull}) {
    auto b = preview({{"kind", "disk_benchmark"}, {"dir", dir}, {"size_mb", size}});
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(b->title, "Benchmark " + dir + " (" + std::to_string(size) + " MB)");
    // The benchmark is carried out natively and can be cancelled, and it needs no administrator
    // rights.
    EXPECT_TRUE(b->native && b->cancellable && !b->privileged);
  }
  // 15 and 8193 lie just outside the limits on either side; 16, the lower limit itself, was
  // accepted above.
  for (uint64_t size : {15ull, 8193ull, 0ull})
    expect_refused({{"kind", "disk_benchmark"}, {"dir", dir}, {"size_mb", size}}, ErrorCode::InvalidInput,
                   "Test size must be 16–8192 MB");
  expect_refused({{"kind", "disk_benchmark"}, {"dir", dir + "/file"}, {"size_mb", 16}}, ErrorCode::InvalidInput,
                 "Choose an existing directory");
  expect_refused({{"kind", "disk_benchmark"}, {"dir", "rel"}, {"size_mb", 16}}, ErrorCode::InvalidInput,
                 "Invalid path: rel");
  // Kernel views and devices, as written or reached through a link
  // (/dev/shm has free space; /proc and /sys report none).
  std::filesystem::create_directory_symlink("/dev/shm", bench.path / "shm");
  // Both the path as written and the place it leads to must be checked. /proc/self/cwd leads to
  // the working directory but is refused for its spelling, while the shm link looks like an
  // ordinary folder and is refused for its target.
  for (const std::string& kernel : std::vector<std::string>{"/proc", "/sys", "/dev", "/dev/shm", "/proc/self/cwd", dir + "/shm"})
    expect_refused({{"kind", "disk_benchmark"}, {"dir", kernel}, {"size_mb", 16}}, ErrorCode::InvalidInput,
                   "Benchmarks run on a disk folder, not under /proc, /sys or /dev");
}

TEST_F(PlanDisks, PartitionToolMissing) {
  // Gives up the folder that holds parted before the empty one takes over. Since empty is declared
  // before none, the scope ends before its folder is deleted.
  folders.reset();
  zorq_test::TempDir empty;
  core::exec::ScopedToolFolders none(std::vector<std::string>{empty.path.string()});
  // No lsblk answer has been set, so the tool check must come before the disk is looked at. One
  // action shape serves both kinds, with end_mib meant for growing.
  for (const char* kind : {"partition_delete", "partition_grow"})
    expect_refused({{"kind", kind}, {"disk", k}, {"number", 1}, {"end_mib", 10}}, ErrorCode::MissingDependency,
                   "'parted' is not installed");
}
