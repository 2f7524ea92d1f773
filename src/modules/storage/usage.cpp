/*
 * Works out which mounted filesystems matter to a user, how full they are and which of them holds
 * a given path. parse_mounts filters the kernel's mount list, disks adds the space figures and
 * drive traits, and usage_rows turns the result into the JSON that usage returns and low_space
 * examines. Path lookups go through path_within, which compares whole components, and prefer the
 * longest matching mount point. The used, reserved and percentage figures come from usage_figures,
 * so rows and path lookups agree. Space is read through a callable that disks and space_of take as
 * a parameter.
 */
#include "modules/storage/usage.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace storage {
namespace fs = std::filesystem;

namespace {

// Pseudo and image filesystems that never hold the user's data.
constexpr std::array<std::string_view, 27> kExcluded = {
    "proc",       "sysfs",     "tmpfs",       "devtmpfs",    "devpts",      "cgroup2",
    "securityfs", "pstore",    "efivarfs",    "bpf",         "debugfs",     "tracefs",
    "configfs",   "fusectl",   "mqueue",      "hugetlbfs",   "autofs",      "squashfs",
    "overlay",    "nsfs",      "ramfs",       "binfmt_misc", "fuse.gvfsd-fuse",
    "fuse.portal", "rpc_pipefs", "nfsd",      "fuse.snapfuse"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// The views point into `line`, so its text must outlive the result.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The mount list writes a space as \040, as in "/media/My\040Disk". Other escapes are kept as
// written. Skipping 3 here plus the loop's own step passes the four characters.
std::string decode_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 4, "\\040") == 0) {
      out += ' ';
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Non-empty path components, so repeated and trailing separators do not count.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t slash = p.find('/', i);
    if (slash == std::string_view::npos) slash = p.size();
    if (slash > i) out.push_back(p.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

}  // namespace

std::vector<MountEntry> parse_mounts(std::string_view text) {
  std::vector<MountEntry> out;
  for (std::string_view line : core::util::split_lines(text)) {
    auto f = fields(line);
    if (f.size() < 3) continue;
    std::string_view dev = f[0], mnt = f[1], type = f[2];
    if (std::find(kExcluded.begin(), kExcluded.end(), type) != kExcluded.end()) continue;
    if (mnt.starts_with("/snap/") || mnt.starts_with("/var/snap")) continue;
    // Mounts below /run/user are session plumbing as a rule; the fuseblk type is kept because it
    // marks a real block device.
    if (mnt.starts_with("/run/user") && type != "fuseblk") continue;
    out.push_back({std::string(dev), decode_spaces(mnt), std::string(type)});
  }
  return out;
}

std::vector<MountEntry> real_mounts(const core::Host& host) {
  auto text = core::util::read_file(host.path("/proc/self/mounts"));
  // An unreadable list is treated as an empty one, so callers see no mounts rather than an error.
  return parse_mounts(text ? std::string_view(*text) : std::string_view());
}

bool path_within(std::string_view path, std::string_view mount) {
  if (mount.empty() || path.empty()) return false;
  // Only absolute paths are placed by mount points.
  if (mount.front() != '/' || path.front() != '/') return false;
  // Comparing components keeps "/home" from claiming "/homework", which a text prefix test would
  // do. "/" has no components, so it holds every absolute path.
  auto m = components(mount);
  auto p = components(path);
  return m.size() <= p.size() && std::equal(m.begin(), m.end(), p.begin());
}

std::optional<std::string> mount_for_path(std::string_view path, std::span<const MountEntry> mounts) {
  const MountEntry* best = nullptr;
  for (const auto& m : mounts) {
    if (!path_within(path, m.mount_point)) continue;
    // The matching mount points lie on one path, so the longest is the deepest: for "/data/x/f",
    // "/data/x" beats "/data" and "/".
    if (!best || m.mount_point.size() > best->mount_point.size()) best = &m;
  }
  if (!best) return std::nullopt;
  return best->fstype;
}

std::optional<std::string> mount_for_path(const core::Host& host, std::string_view path) {
  auto mounts = real_mounts(host);
  return mount_for_path(path, mounts);
}

std::optional<Space> statvfs_space(const std::string& mount_point) {
  struct statvfs st {};
  if (::statvfs(mount_point.c_str(), &st) != 0) return std::nullopt;
  // Block counts are in units of f_frsize, and f_bsize stands in when that is 0. f_bavail leaves
  // out the blocks reserved for root and f_bfree includes them, which is what lets usage_figures
  // tell the reserve apart.
  uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  return Space{static_cast<uint64_t>(st.f_blocks) * unit, static_cast<uint64_t>(st.f_bavail) * unit,
               static_cast<uint64_t>(st.f_bfree) * unit};
}

std::pair<bool, std::string> drive_traits(std::string_view device, const core::Host& host) {
  std::error_code ec;
  std::pair<bool, std::string> unknown{false, "Unknown(-1)"};
  if (!device.starts_with("/dev/")) return unknown;
  // /dev/mapper/x and /dev/disk/by-* are links to the kernel's name.
  fs::path dev = host.path(device);
  fs::path resolved = fs::canonical(dev, ec);
  // If the node cannot be resolved, the last part of the given name is used, so a plain
  // "/dev/sda1" can still be matched in sysfs.
  std::string name = (ec ? fs::path(std::string(device)) : resolved).filename().string();
  if (name.empty()) return unknown;

  const fs::path block = host.path("/sys/block");
  std::string disk;
  // /sys/block lists whole disks. A partition appears as a folder inside its disk, so "sda1" is
  // found as sda/sda1 and takes its traits from "sda".
  if (fs::exists(block / name, ec)) {
    disk = name;
  } else {
    for (const auto& e : fs::directory_iterator(block, ec)) {
      // A separate error code keeps a failed probe of one disk from overwriting the state of the
      // directory listing.
      std::error_code ec2;
      if (fs::exists(e.path() / name, ec2)) {
        disk = e.path().filename().string();
        break;
      }
    }
  }
  if (disk.empty()) return unknown;
  bool removable = core::util::read_trimmed(block / disk / "removable").value_or("") == "1";
  auto rot = core::util::read_trimmed(block / disk / "queue/rotational");
  std::string kind = "Unknown(-1)";
  if (rot == "1") {
    kind = "HDD";
  } else if (rot == "0") {
    kind = "SSD";
  } else if (rot) {
    long long n = 0;
    auto [p, e] = std::from_chars(rot->data(), rot->data() + rot->size(), n);
    // The whole text has to be a number: "2" gives "Unknown(2)", whereas "2x" leaves
    // "Unknown(-1)".
    if (e == std::errc() && p == rot->data() + rot->size()) kind = fmt::format("Unknown({})", n);
  }
  return {removable, kind};
}

std::vector<Disk> disks(const core::Host& host, const SpaceOf& space) {
  std::vector<Disk> out;
  for (auto& m : real_mounts(host)) {
    auto s = space(m.mount_point);
    // A mount whose space cannot be read is left out instead of being listed with zeros.
    if (!s) continue;
    // Must run before the next statement, which moves m.device away.
    auto [removable, kind] = drive_traits(m.device, host);
    out.push_back({std::move(m.device), std::move(m.mount_point), std::move(m.fstype), s->total,
                   s->available, removable, std::move(kind), s->free});
  }
  return out;
}

UsageFigures usage_figures(uint64_t total, uint64_t available, std::optional<uint64_t> free) {
  // Free is raised to at least `available`, so the reserve below cannot wrap under zero. With
  // total 100, available 40 and free 45, used is 55 and reserved is 5.
  uint64_t f = std::max(free.value_or(available), available);
  UsageFigures out;
  out.used = f > total ? 0 : total - f;
  out.reserved = f - available;
  // df rounds its Use% up; one decimal keeps the figure within a point of it.
  double base = static_cast<double>(out.used) + static_cast<double>(available);
  // The base leaves out the reserve, as df does: 55 / (55 + 40) is 57.89%, which is scaled to
  // 578.9, rounded to 579 and stored as 57.9.
  if (base > 0) out.used_pct = std::round(static_cast<double>(out.used) / base * 1000.0) / 10.0;
  return out;
}

std::optional<double> free_share(const core::json& row) {
  if (!row.is_object()) return std::nullopt;
  auto t = row.find("total");
  auto a = row.find("available");
  if (t == row.end() || a == row.end() || !t->is_number() || !a->is_number()) return std::nullopt;
  // The total serves as the base only when the row has no numeric "used". With used 55 and
  // available 40 the share is 40 / 95, about 42.1%; without "used" and with total 100 it is 40%.
  double base = t->get<double>();
  double available = a->get<double>();
  // Blocks reserved for root are neither: the share is of what users can fill.
  if (auto u = row.find("used"); u != row.end() && u->is_number()) base = u->get<double>() + available;
  // Written as a negation so that NaN is rejected along with zero and negative bases.
  if (!(base > 0)) return std::nullopt;
  return available / base * 100.0;
}

core::json usage_rows(std::span<const Disk> list) {
  core::json rows = core::json::array();
  for (const auto& d : list) {
    // Filesystems that report no blocks have no meaningful percentage and get no row.
    if (d.total == 0) continue;
    auto fig = usage_figures(d.total, d.available, d.free);
    uint64_t used = fig.used;
    double pct = fig.used_pct;
    rows.push_back({{"device", core::util::repair_utf8(d.name)},
                    {"mount", core::util::repair_utf8(d.mount_point)},
                    {"fstype", core::util::repair_utf8(d.fstype)},
                    {"total", d.total},
                    {"available", d.available},
                    {"used", used},
                    {"used_pct", pct},
                    {"reserved", fig.reserved},
                    {"removable", d.removable},
                    {"kind", d.kind}});
  }
  return rows;
}

core::Envelope usage(const core::Host& host) {
  auto list = disks(host);
  return core::envelope::ok(usage_rows(list));
}

std::vector<std::pair<std::string, double>> low_space(const core::json& rows, double threshold) {
  std::vector<std::pair<std::string, double>> out;
  if (!rows.is_array()) return out;
  for (const auto& row : rows) {
    auto share = free_share(row);
    if (!share) continue;
    // `at` cannot throw here, because free_share has already found a numeric "total". Filesystems
    // of 1 GB or less are skipped, as a small one being nearly full says little.
    if (!(row.at("total").get<double>() > 1'000'000'000.0)) continue;
    double free_pct = *share;
    // A share exactly at the threshold is not reported: with a threshold of 10, 9.9 is low and
    // 10.0 is not.
    if (!(threshold > free_pct)) continue;
    auto m = row.find("mount");
    std::string mount = m != row.end() && m->is_string() ? m->get<std::string>() : std::string();
    if (mount.starts_with("/boot/efi")) continue;
    out.emplace_back(std::move(mount), free_pct);
  }
  return out;
}

std::vector<std::pair<std::string, double>> low_space_mounts(const core::Host& host, double threshold) {
  auto env = usage(host);
  auto d = env.value.find("data");
  return d == env.value.end() ? std::vector<std::pair<std::string, double>>{} : low_space(*d, threshold);
}

std::string canonicalize(std::string_view path) {
  std::error_code ec;
  // Links are resolved so that a path is matched to the mount that really holds it. If that fails,
  // for example because the path does not exist, the text is used as given.
  fs::path canon = fs::canonical(fs::path(std::string(path)), ec);
  std::string text = ec ? std::string(path) : canon.string();
  while (text.starts_with("\\\\?\\")) text.erase(0, 4);
  return text;
}

std::optional<PathSpace> space_in(std::string_view path, std::span<const Disk> list) {
  const std::string text = canonicalize(path);
  const Disk* best = nullptr;
  for (const auto& d : list) {
    if (!path_within(text, d.mount_point)) continue;
    // ">=" lets the later of two mounts on the same point win, since a later mount covers the
    // earlier one.
    if (!best || d.mount_point.size() >= best->mount_point.size()) best = &d;
  }
  if (!best) return std::nullopt;
  return PathSpace{best->total, best->available, usage_figures(best->total, best->available, best->free).used};
}

std::optional<PathSpace> space_of(const core::Host& host, std::string_view path, const SpaceOf& space) {
  const std::string text = canonicalize(path);
  // The mounts holding the path, deepest first, the later of equal ones
  // first: as space_in chooses among the disks whose size could be read.
  std::vector<const MountEntry*> holding;
  // `holding` stores pointers into this vector, so it must stay alive and unchanged until the loop
  // below is done.
  const auto mounts = real_mounts(host);
  for (auto m = mounts.rbegin(); m != mounts.rend(); ++m)
    if (path_within(text, m->mount_point)) holding.push_back(&*m);
  // The reversed collection above and a stable sort together keep the later of equal mount points
  // in front; an unstable sort could swap them.
  std::stable_sort(holding.begin(), holding.end(), [](const MountEntry* a, const MountEntry* b) {
    return a->mount_point.size() > b->mount_point.size();
  });
  // Space is requested one mount at a time and stops at the first answer, so shallower mounts are
  // not queried needlessly. If "/data/x" cannot be read, "/data" is tried next.
  for (const MountEntry* m : holding)
    if (auto s = space(m->mount_point))
      return PathSpace{s->total, s->available, usage_figures(s->total, s->available, s->free).used};
  return std::nullopt;
}

}  // namespace storage
