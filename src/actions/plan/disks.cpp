// Disk, partition and mount plans.
#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "actions/plan/safety.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/regex.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/mod.hpp"
#include "actions/native/disk_benchmark.hpp"
#include "modules/storage/usage.hpp"

namespace actions::plan {
namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;

// Converts between the MiB figures users give and the byte counts the system reports. Being
// uint64_t, it keeps products such as size_mb * 2 * kMiB in 64 bits.
constexpr uint64_t kMiB = 1024 * 1024;


// Never throws on odd input: a node that is not an object, a missing key and a null or numeric
// value each give an empty string. Where the result is compared with expected texts, such a value
// simply matches none of them.
std::string text_of(const core::json& node, const char* key) {
  auto it = node.is_object() ? node.find(key) : node.end();
  return node.is_object() && it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One filesystem's checking tool, with separate option lists for a read-only run and a repair.
// Array slots a row leaves out are empty views, which words() drops before the command is built.
struct Checker {
  std::string_view fstype;
  std::string_view program;
  std::array<std::string_view, 4> check;
  std::array<std::string_view, 4> repair;  // empty program entry: not offered
  // Decides whether fsck() may plan a repair; an empty repair list alone does not. The ntfs row
  // has no repair options yet is repairable, so ntfsfix runs with just the device, while btrfs is
  // refused through this flag.
  bool repairable = true;
};

// Options only; the device goes last.
constexpr Checker kCheckers[] = {
    {"ext2", "e2fsck", {"-n", "-f", "-C", "0"}, {"-p", "-f", "-C", "0"}},
    {"ext3", "e2fsck", {"-n", "-f", "-C", "0"}, {"-p", "-f", "-C", "0"}},
    {"ext4", "e2fsck", {"-n", "-f", "-C", "0"}, {"-p", "-f", "-C", "0"}},
    {"vfat", "fsck.vfat", {"-n"}, {"-a"}},
    {"exfat", "fsck.exfat", {"-n"}, {"-p"}},
    {"xfs", "xfs_repair", {"-n"}, {"-v"}},
    {"ntfs", "ntfsfix", {"-n"}, {}},
    {"btrfs", "btrfs", {"check", "--readonly"}, {}, false},
};

// One filesystem's mkfs tool. format() puts the fixed options first, then label_option and the
// label if one was given, and the device last.
struct Maker {
  std::string_view fstype;
  std::string_view program;
  std::array<std::string_view, 2> fixed;
  // Held per row because the tools disagree: mkfs.vfat takes the volume name after -n, the others
  // listed here after -L.
  std::string_view label_option;
};

// vfat and fat32 are two accepted names for the same command. The -f of mkfs.ntfs asks for a quick
// format, whereas for mkfs.btrfs and mkfs.xfs it permits overwriting an existing filesystem.
constexpr Maker kMakers[] = {
    {"ext4", "mkfs.ext4", {"-F"}, "-L"},   {"vfat", "mkfs.vfat", {"-F", "32"}, "-n"},
    {"fat32", "mkfs.vfat", {"-F", "32"}, "-n"}, {"ntfs", "mkfs.ntfs", {"-f"}, "-L"},
    {"exfat", "mkfs.exfat", {}, "-L"},     {"btrfs", "mkfs.btrfs", {"-f"}, "-L"},
    {"xfs", "mkfs.xfs", {"-f"}, "-L"},
};

// Names parted understands as the type argument of mkpart, which marks the partition but creates
// no filesystem. The list therefore differs from kMakers: linux-swap appears here, vfat and exfat
// do not.
constexpr std::array<std::string_view, 6> kPartitionTypes = {"ext4", "fat32", "ntfs", "btrfs", "xfs", "linux-swap"};

// The fixed words of a tool's table row, each the planner's own option.
template <size_t N>
std::vector<Arg> words(const std::array<std::string_view, N>& list) {
  std::vector<Arg> out;
  // Rows shorter than the array are padded with empty views: {"-n"} in four slots carries three of
  // them. Passed on, they would reach the tool as empty arguments.
  for (auto w : list)
    if (!w.empty()) out.push_back(Arg::opt(std::string(w)));
  return out;
}

std::string joined(const std::vector<std::string>& list) { return fmt::format("{}", fmt::join(list, ", ")); }

// The disk's entry (system disks refused) with the tool present.
AppResult<core::json> partition_disk(const std::string& disk, const Machine& m) {
  // The path is validated before it is used in the disk lookup, and a missing parted is reported
  // before the disk is examined at all.
  if (auto r = core::util::validate_block_device(disk); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "parted"); !r) return std::move(r).error();
  return check_not_system_disk(disk);
}

}  // namespace

// Plans one udisksctl call. Unmounting and ejecting count as leaving and are refused when a system
// mount point is on the device; mounting takes nothing away from the running system, so it skips
// that refusal.
AppResult<Plan> removable_media(MediaOp op, const std::string& device) {
  if (auto r = core::util::validate_block_device(device); !r) return std::move(r).error();
  // A plain lookup instead of check_not_system_disk, because the system test below concerns just
  // two of the three operations.
  auto entry = lsblk_device(device);
  if (!entry) return std::move(entry).error();
  auto mounts = collect_mountpoints(*entry);
  const bool leaving = op != MediaOp::Mount;
  if (leaving && has_system_mount(mounts))
    return AppError::make(ErrorCode::Protected,
                          "This device holds system mount points and cannot be unmounted or ejected");
  // Eject is the fall-through case of this choice and the next. A further MediaOp value would be
  // planned as a power-off unless both lines are extended.
  const char* verb = op == MediaOp::Mount ? "Mount" : op == MediaOp::Unmount ? "Unmount" : "Safely eject";
  const char* sub = op == MediaOp::Mount ? "mount" : op == MediaOp::Unmount ? "unmount" : "power-off";
  Plan p = Plan::make("storage", fmt::format("{} {}", verb, device), device_label(*entry));
  // udisksctl talks to the udisks daemon, which authorises the request through polkit, so this
  // plan sets polkit and not privileged.
  p.polkit = true;
  p.add_step(Step::make("udisksctl", {sub, "-b", device}));
  if (leaving && !mounts.empty())
    p.detail("Mounted at: " + joined(mounts))
        .warn("Close files open on this device first; writes in progress will be flushed.");
  return std::move(p).finish();
}

// Plans a check or a repair with the tool for the filesystem lsblk reports. Refusals come in a
// fixed order: bad path, system disk, mounted, repair not offered, unknown filesystem, tool not
// installed.
AppResult<Plan> fsck(const std::string& device, bool repair, const Machine& m) {
  if (auto r = core::util::validate_block_device(device); !r) return std::move(r).error();
  auto entry = check_not_system_disk(device);
  if (!entry) return std::move(entry).error();
  // Checking a mounted filesystem gives unreliable results and repairing one can corrupt it, so
  // both are refused and the mount points are named.
  if (auto mounts = collect_mountpoints(*entry); !mounts.empty())
    return AppError::invalid(fmt::format("{} is mounted at {}; unmount it first", device, joined(mounts)));
  // A device without a recognised filesystem yields an empty text here, finds no row in kCheckers
  // and ends in the "No supported checker" error.
  const std::string fstype = text_of(*entry, "fstype");
  const Checker* checker = nullptr;
  for (const auto& c : kCheckers)
    if (c.fstype == fstype) checker = &c;
  // Comes before the tool check, so a btrfs repair gets the same answer whether or not the btrfs
  // program is installed.
  if (checker && repair && !checker->repairable)
    return AppError::make(ErrorCode::NotAvailable,
                          "btrfs repair is dangerous and not offered; use 'btrfs scrub' on a mounted filesystem");
  if (!checker)
    return AppError::make(ErrorCode::NotAvailable, fmt::format("No supported checker for filesystem '{}'", fstype));
  if (auto r = require_tool(m.host, checker->program); !r) return std::move(r).error();

  // A repair of ext4 on /dev/sdb1 becomes e2fsck -p -f -C 0 /dev/sdb1. The device is pushed as a
  // plain argument, unlike the table's words, which are marked with Arg::opt.
  auto args = words(repair ? checker->repair : checker->check);
  args.push_back(device);
  Step step = Step::make(std::string(checker->program), std::move(args));
  // e2fsck exits with 1 when it found errors and corrected them, so treating 0 alone as success
  // would report a completed repair as a failure.
  step.ok_codes = {0, 1};
  Plan p = Plan::make("storage",
                      fmt::format("{} {} ({})", repair ? "Repair filesystem" : "Check filesystem", device, fstype),
                      device_label(*entry));
  p.privileged = true;
  p.risk = repair ? Risk::High : Risk::Low;
  p.add_step(std::move(step));
  if (repair)
    p.warn("Automatic repair may move damaged files to lost+found. Back up important data first if possible.")
        .set_confirm("REPAIR");
  else
    p.detail("Read-only check: no changes will be made.");
  return std::move(p).finish();
}

// Plans a new filesystem on an unmounted device outside the system disk. The existing content is
// lost, hence the critical risk and a confirmation text equal to the device path.
AppResult<Plan> format(const std::string& device, const std::string& fstype, const std::string& label,
                       const Machine& m) {
  if (auto r = core::util::validate_block_device(device); !r) return std::move(r).error();
  if (auto r = core::util::validate_fs_label(label); !r) return std::move(r).error();
  auto entry = check_not_system_disk(device);
  if (!entry) return std::move(entry).error();
  if (auto mounts = collect_mountpoints(*entry); !mounts.empty())
    return AppError::invalid(fmt::format("Unmount {} first (mounted at {})", device, joined(mounts)));
  const Maker* maker = nullptr;
  // The loop variable hides the Machine parameter m inside the loop; after it, m.host refers to
  // the machine again.
  for (const auto& m : kMakers)
    if (m.fstype == fstype) maker = &m;
  if (!maker) return AppError::invalid("Unsupported filesystem");
  if (auto r = require_tool(m.host, maker->program); !r) return std::move(r).error();

  auto args = words(maker->fixed);
  // An empty label leaves out the option and its value together, since an option without a value
  // would swallow the device as the label. With the label DATA, vfat gives mkfs.vfat -F 32 -n DATA
  // followed by the device.
  if (!label.empty()) {
    args.push_back(Arg::opt(std::string(maker->label_option)));
    args.push_back(label);
  }
  args.push_back(device);
  Plan p = Plan::make("storage", fmt::format("Format {} as {}", device, fstype), device_label(*entry));
  p.privileged = true;
  p.risk = Risk::Critical;
  p.set_confirm(device)
      .extend_details(partition_lines(*entry))
      .warn(fmt::format("ALL DATA on {} will be permanently erased.", device))
      .add_step(Step::make(std::string(maker->program), std::move(args)))
      .set_recovery("Formatting cannot be undone. Data recovery tools (e.g. testdisk/photorec) may recover some files "
                    "if nothing new is written.");
  return std::move(p).finish();
}

// Plans one partition, optionally after writing a new table. Without new_table the plan is high
// risk and has one step; with it the plan becomes critical and gets two.
AppResult<Plan> partition_create(const std::string& disk, uint64_t start_mib, uint64_t end_mib,
                                 const std::string& fstype, const std::optional<std::string>& new_table,
                                 const Machine& m) {
  auto entry = partition_disk(disk, m);
  if (!entry) return std::move(entry).error();
  if (text_of(*entry, "type") != "disk") return AppError::invalid("Select a whole disk, not a partition");
  // Rejects an empty or reversed range, so the end passed to mkpart is at least 1 MiB past the
  // start.
  if (end_mib <= start_mib) return AppError::invalid("End must be after start");
  if (std::find(kPartitionTypes.begin(), kPartitionTypes.end(), fstype) == kPartitionTypes.end())
    return AppError::invalid("Unsupported partition type");
  Plan p = Plan::make("storage", fmt::format("Create partition on {}", disk), device_label(*entry));
  p.privileged = true;
  p.risk = Risk::High;
  p.set_confirm(disk);
  // This mklabel step must be added before mkpart below. In the opposite order the fresh table
  // would wipe out the partition just created.
  if (new_table) {
    if (*new_table != "gpt" && *new_table != "msdos") return AppError::invalid("Table must be gpt or msdos");
    p.risk = Risk::Critical;
    // The disk path alone reads the same with or without the wipe.
    p.set_confirm("ERASE " + disk);
    p.warn(fmt::format("A NEW {} PARTITION TABLE will be written: every existing partition on {} is lost.",
                       *new_table, disk))
        .extend_details(partition_lines(*entry))
        .add_step(Step::make("parted", {"-s", disk, "mklabel", *new_table}));
  }
  // -s keeps parted from stopping for questions, and -a optimal aligns the partition to the disk.
  // Start 1 and end 1025 are passed as 1MiB and 1025MiB, a partition of about 1024 MiB.
  p.add_step(Step::make("parted", {"-s", "-a", "optimal", disk, "mkpart", "primary", fstype,
                                   fmt::format("{}MiB", start_mib), fmt::format("{}MiB", end_mib)}))
      .detail(fmt::format("New partition {} MiB → {} MiB ({}); format it afterwards.", start_mib, end_mib, fstype));
  return std::move(p).finish();
}

AppResult<Plan> partition_delete(const std::string& disk, uint32_t number, const Machine& m) {
  auto entry = partition_disk(disk, m);
  if (!entry) return std::move(entry).error();
  // The result points into *entry, so entry has to stay alive and unchanged while part is in use.
  const core::json* part = find_partition(*entry, disk, number);
  if (!part) return AppError::invalid(fmt::format("Partition {} not found", number));
  if (!collect_mountpoints(*part).empty()) return AppError::invalid("Unmount the partition first");
  Plan p = Plan::make("storage", fmt::format("Delete partition {} on {}", number, disk), device_label(*entry));
  p.privileged = true;
  p.risk = Risk::Critical;
  // The text to type is the path of the partition, not of the disk, so the user confirms the very
  // item that disappears.
  p.set_confirm(text_of(*part, "path"))
      .detail(partition_label(*part))
      .warn("All data on this partition will be lost.")
      .add_step(Step::make("parted", {"-s", disk, "rm", std::to_string(number)}));
  return std::move(p).finish();
}

// Moves the end of a partition outward and leaves the filesystem inside at its old size, which is
// why the warning names a second action. The current end must be known before a plan is made.
AppResult<Plan> partition_grow(const std::string& disk, uint32_t number, uint64_t end_mib, const Machine& m) {
  auto entry = partition_disk(disk, m);
  if (!entry) return std::move(entry).error();
  const core::json* part = find_partition(*entry, disk, number);
  if (!part) return AppError::invalid(fmt::format("Partition {} not found", number));
  // A smaller end would shrink the partition under its filesystem.
  auto end = partition_end_bytes(m.host, *part);
  if (!end) return AppError::invalid(fmt::format("The current end of partition {} cannot be read", number));
  // Division rounds down, yet an accepted value still lies past the real end. An end at 11010048
  // bytes (10.5 MiB) gives 10, so 10 is refused and 11 is the smallest value accepted.
  if (end_mib <= *end / kMiB)
    return AppError::invalid(fmt::format("The new end must be after the partition's current end ({} MiB)", *end / kMiB));
  Plan p = Plan::make("storage", fmt::format("Grow partition {} on {} to {} MiB", number, disk, end_mib),
                      device_label(*entry));
  p.privileged = true;
  p.risk = Risk::High;
  p.set_confirm("GROW")
      .detail("Only growing into free space after the partition is supported. Shrinking is not offered because it "
              "requires filesystem-specific steps that risk data loss.")
      .warn("Back up important data first. After growing the partition, the filesystem must be grown (resize2fs for "
            "ext4).")
      .add_step(Step::make("parted", {"-s", disk, "resizepart", std::to_string(number), fmt::format("{}MiB", end_mib)}));
  return std::move(p).finish();
}

// Plans cryptsetup close for a mapping given by its bare name, not a /dev path; the pattern below
// admits no slash.
AppResult<Plan> luks_close(const std::string& mapper, const Machine& m) {
  // A leading letter or digit: the name is an operand, never an option.
  static const core::util::Regex re(R"(^[A-Za-z0-9][A-Za-z0-9_\-]*$)", core::util::Regex::kDollarEndOnly);
  if (auto r = core::util::ensure_valid(re.search(mapper), "mapper", mapper); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "cryptsetup"); !r) return std::move(r).error();
  Plan p = Plan::make("storage", fmt::format("Lock encrypted volume {}", mapper),
                      "Close the LUKS mapping (filesystem must be unmounted).");
  p.privileged = true;
  p.risk = Risk::Medium;
  p.add_step(Step::make("cryptsetup", {"close", mapper}));
  return std::move(p).finish();
}

// Plans the erasure of a whole unmounted disk, choosing between overwriting with shred and
// discarding with blkdiscard from what sysfs says about its queue.
AppResult<Plan> secure_erase_device(const std::string& device, const Machine& m) {
  if (auto r = core::util::validate_block_device(device); !r) return std::move(r).error();
  auto entry = check_not_system_disk(device);
  if (!entry) return std::move(entry).error();
  if (!collect_mountpoints(*entry).empty()) return AppError::invalid("Unmount all partitions first");
  if (text_of(*entry, "type") != "disk") return AppError::invalid("Secure erase applies to whole disks");
  std::string_view name = device;
  // /dev/sdb becomes sdb, which leads to /sys/block/sdb/queue.
  if (name.starts_with("/dev/")) name.remove_prefix(5);
  const auto queue = m.host.path("/sys/block") / std::string(name) / "queue";
  // The two fallbacks lean the same way: an unreadable rotational counts as 1 and an unreadable
  // discard_max_bytes as 0, and either one selects shred. Blkdiscard is planned just when the disk
  // reports itself non-rotational with a non-zero discard limit.
  const bool rotational = core::util::read_trimmed(queue / "rotational").value_or("1") == "1";
  const bool no_discard = core::util::read_trimmed(queue / "discard_max_bytes").value_or("0") == "0";
  const bool shred = rotational || no_discard;

  Plan p = Plan::make("storage", fmt::format("Securely erase {}", device), device_label(*entry));
  p.privileged = true;
  p.cancellable = true;
  p.risk = Risk::Critical;
  p.set_confirm(fmt::format("ERASE {}", device))
      .extend_details(partition_lines(*entry))
      .warn("EVERYTHING on this device is destroyed and cannot be recovered.");
  if (shred)
    p.detail("Rotational disk: one random overwrite pass followed by zeros (shred).")
        .add_step(Step::make("shred", {"-v", "-n", "1", "-z", device}));
  else
    p.detail("SSD/flash: full-device discard (TRIM). Effectiveness depends on the drive firmware; for certified "
             "sanitisation use the vendor's secure-erase/sanitize tool.")
        .add_step(Step::make("blkdiscard", {"-f", "-v", device}));
  return std::move(p).finish();
}

// Checks that the folder can hold the test file, then returns a plan without steps: native is set
// instead of naming a program to run.
AppResult<Plan> disk_benchmark(const std::string& dir, uint64_t size_mb, const Machine& m) {
  auto path = core::util::validate_path(dir);
  if (!path) return std::move(path).error();
  if (core::util::in_kernel_folders(dir)) return AppError::invalid(actions::native::kKernelFolderRefusal);
  std::error_code ec;
  if (!std::filesystem::is_directory(*path, ec)) return AppError::invalid("Choose an existing directory");
  // Has to precede the space test, as it bounds the multiplication there: 8192 * 2 * kMiB is
  // 17179869184, far below the 64-bit limit.
  if (size_mb < 16 || size_mb > 8192) return AppError::invalid("Test size must be 16–8192 MB");
  auto space = storage::space_of(m.host, dir);
  // Free space that cannot be read counts as 0 and therefore ends in a refusal. The test asks for
  // twice the file size, so 1024 MB needs 2147483648 free bytes.
  const uint64_t available = space ? space->available : 0;
  if (available < size_mb * 2 * kMiB)
    return AppError::invalid(
        fmt::format("Not enough free space (need {} MB, have {})", size_mb * 2, modules::fmt_bytes(available)));
  Plan p = Plan::make("storage", fmt::format("Benchmark {} ({} MB)", dir, size_mb),
                      "Sequential write/read and random 4K read test using a temporary file that is deleted afterwards.");
  p.native = true;
  p.cancellable = true;
  p.detail("Page cache is flushed for the test file (fdatasync + POSIX_FADV_DONTNEED) so results reflect the device.")
      .warn("Writing large test files causes SSD wear; keep the size reasonable.");
  return std::move(p).finish();
}

// Unlike the destructive plans there is no system disk or mount check, because a short self-test
// leaves the data alone. smartctl merely starts the test and returns; the drive carries on by
// itself.
AppResult<Plan> smart_self_test(const std::string& device, const Machine& m) {
  if (auto r = core::util::validate_block_device(device); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "smartctl"); !r) return std::move(r).error();
  Plan p = Plan::make("storage", fmt::format("Start SMART short self-test on {}", device),
                      "The drive runs an internal ~2 minute test; results appear in SMART data.");
  p.privileged = true;
  p.add_step(Step::make("smartctl", {"-t", "short", device}));
  return std::move(p).finish();
}

}  // namespace actions::plan
