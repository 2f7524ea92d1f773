#pragma once
// Filesystem usage and the mount helpers the rest of the system asks where a
// path lives and which filesystems run short of space. Every call reads the
// mount table afresh; nothing is kept between calls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace storage {

// One line of the kernel's mount table that names a real filesystem.
struct MountEntry {
  std::string device;
  std::string mount_point;  // "\040" decoded to a blank
  std::string fstype;
  bool operator==(const MountEntry&) const = default;
};

// Mount table text (the form of /proc/self/mounts) filtered to real
// filesystems, in table order.
std::vector<MountEntry> parse_mounts(std::string_view text);
// The table of /proc/self/mounts; empty when unreadable.
std::vector<MountEntry> real_mounts(const core::Host& host);

// Whether `path` lies at or below `mount`, whole components compared
// ("/home" holds "/home/ann" and "/home", not "/homework").
bool path_within(std::string_view path, std::string_view mount);

// Filesystem type of the longest matching mount point (the first one on equal
// length); the path is compared as given.
std::optional<std::string> mount_for_path(std::string_view path, std::span<const MountEntry> mounts);
std::optional<std::string> mount_for_path(const core::Host& host, std::string_view path);

// Sizes of one filesystem as the kernel reports them.
// `free` counts the blocks reserved for root too; none means nothing is
// reserved (free equals available).
struct Space {
  uint64_t total = 0;
  uint64_t available = 0;
  std::optional<uint64_t> free = std::nullopt;
};

// One entry of the disk list: a mounted filesystem with its figures.
struct Disk {
  std::string name;
  std::string mount_point;
  std::string fstype;
  uint64_t total = 0;
  uint64_t available = 0;
  bool removable = false;
  std::string kind;  // "HDD", "SSD" or "Unknown(n)"
  std::optional<uint64_t> free = std::nullopt;  // as in Space
};

// df's figures: used is total - free, the share is used / (used + available),
// and what is neither used nor available is reserved for the system.
struct UsageFigures {
  uint64_t used = 0;
  uint64_t reserved = 0;
  double used_pct = 0;  // one decimal
};
UsageFigures usage_figures(uint64_t total, uint64_t available, std::optional<uint64_t> free);

// The free share of a usage row in percent as df counts it (available of
// used + available); none when the row lacks its numbers.
std::optional<double> free_share(const core::json& row);

// How the disk list learns sizes; the default asks statvfs of the mount point.
using SpaceOf = std::function<std::optional<Space>(const std::string& mount_point)>;
std::optional<Space> statvfs_space(const std::string& mount_point);

// The underlying drive's removable flag and kind, from <root>/sys/block.
std::pair<bool, std::string> drive_traits(std::string_view device, const core::Host& host);

// real_mounts with their sizes; a mount whose size cannot be read is left out.
std::vector<Disk> disks(const core::Host& host, const SpaceOf& space = statvfs_space);

// The usage rows of a disk list (a JSON array); disks of total 0 are skipped.
core::json usage_rows(std::span<const Disk> list);
// "storage.usage": always available.
core::Envelope usage(const core::Host& host);

// Mount points whose free share is below `threshold` percent, with that share.
std::vector<std::pair<std::string, double>> low_space(const core::json& rows, double threshold);
std::vector<std::pair<std::string, double>> low_space_mounts(const core::Host& host, double threshold);

// Total, available and used bytes of the filesystem holding a path.
struct PathSpace {
  uint64_t total = 0;
  uint64_t available = 0;
  uint64_t used = 0;
  bool operator==(const PathSpace&) const = default;
};
// The canonical form of a path, or the path as given when it cannot be resolved.
std::string canonicalize(std::string_view path);
// The space of the disk whose mount point holds the path's canonical form;
// the later of equally long mount points.
std::optional<PathSpace> space_in(std::string_view path, std::span<const Disk> list);
// The same over the host's mounts, asking `space` of that one mount only.
std::optional<PathSpace> space_of(const core::Host& host, std::string_view path, const SpaceOf& space = statvfs_space);

}  // namespace storage
