/*
 * Reads two sets of facts about the machine into Inventory maps: its hardware from /proc, /sys and
 * PCI records, and who holds privileges from the account files, program folders, SSH keys and
 * drop-in folders. Helpers add one group of items each, and the two inventory functions put the
 * groups together. System paths go through host.path, while the SSH key file is looked up below
 * the given home. Keys and values are what a baseline stores, so a changed text format here shows
 * up as a change of the machine at the next comparison.
 */
#include "modules/changes/inventory.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/numbers.hpp"
#include "core/util/plural.hpp"
#include "core/util/sha256.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/mod.hpp"
#include "modules/security/dir.hpp"

namespace changes {

namespace fs = std::filesystem;
using core::json;
using core::util::split_lines;
using core::util::trim;
using core::util::trim_view;

namespace {

std::string attr(const fs::path& p) { return core::util::read_trimmed(p).value_or(""); }

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [s](std::string_view p) { return s.starts_with(p); });
}

// A missing member, a member of another type and a record that is no object all give an empty
// text, so a malformed record cannot throw.
std::string text_member(const json& o, const char* key) {
  auto it = o.is_object() ? o.find(key) : o.end();
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keys a disk by model and serial instead of its kernel name, so a disk that moves from sda to sdb
// keeps its item.
void add_disks(Inventory& inv, const core::Host& host) {
  const fs::path block = host.path("/sys/block");
  auto entries = security::list_folder(block);
  if (!entries) return;
  for (const auto& e : *entries) {
    const std::string& name = e.name;
    if (starts_with_any(name, {"loop", "ram", "zram", "dm-", "md", "sr"})) continue;
    const fs::path dev = block / name;
    if (attr(dev / "removable") == "1") continue;
    std::error_code ec;
    // The /sys/block entry is a link, and only its resolved path shows the bus. This catches USB
    // disks that do not report themselves as removable; a path that cannot be resolved keeps the
    // disk in.
    const fs::path resolved = fs::canonical(dev, ec);
    if (!ec && resolved.string().find("/usb") != std::string::npos) continue;
    const std::string model = attr(dev / "device/model"), serial = attr(dev / "device/serial");
    // The kernel counts this size in 512-byte units whatever the disk's own block size:
    // 1,000,215,216 units are 512,110,190,592 bytes.
    const uint64_t sectors = core::util::parse_u64(attr(dev / "size")).value_or(0);
    // A hostile size must not wrap into a small one.
    const uint64_t bytes =
        sectors > std::numeric_limits<uint64_t>::max() / 512 ? std::numeric_limits<uint64_t>::max() : sectors * 512;
    inv[trim(fmt::format("Disk {} {}", model, serial))] = modules::fmt_bytes(bytes);
  }
}

void add_batteries(Inventory& inv, const core::Host& host) {
  const fs::path supplies = host.path("/sys/class/power_supply");
  auto entries = security::list_folder(supplies);
  if (!entries) return;
  for (const auto& e : *entries) {
    const fs::path dir = supplies / e.name;
    // Scope "Device" marks the battery of a peripheral such as a wireless mouse, which would come
    // and go with it.
    if (attr(dir / "type") != "Battery" || attr(dir / "scope") == "Device") continue;
    // Some batteries report energy, others charge. The design value is used because the current
    // full capacity shrinks with wear and would keep reading as a change.
    std::string design = attr(dir / "energy_full_design");
    if (design.empty()) design = attr(dir / "charge_full_design");
    inv[fmt::format("Battery {}", security::name_text(e.name))] =
        trim(fmt::format("{} {} (design {})", attr(dir / "manufacturer"), attr(dir / "model_name"), design));
  }
}

constexpr std::array<std::string_view, 12> kPrivilegedGroups = {
    "sudo", "admin", "wheel", "adm", "lpadmin", "docker", "libvirt", "kvm", "lxd", "disk", "shadow", "systemd-journal"};

// Ubuntu 24.04 and Debian 12 keep polkit's set-uid helper in polkit-1; the
// older folder name may only hold a link to it.
constexpr std::array<std::string_view, 9> kSetIdFolders = {
    "/usr/bin",          "/usr/sbin",         "/usr/local/bin",       "/usr/local/sbin", "/usr/lib/openssh",
    "/usr/lib/dbus-1.0", "/usr/lib/policykit-1", "/usr/lib/polkit-1", "/usr/libexec"};

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// The limit is 64 MiB (64 << 20 bytes); a failed read gives an empty text and therefore no items.
std::string file_text(const fs::path& p) { return core::util::read_regular_file(p, 64u << 20).value_or(""); }

}  // namespace

std::string dmi_attr(std::string_view name, const core::Host& host) {
  return attr(host.path("/sys/devices/virtual/dmi/id") / std::string(name));
}

// The first "model name" line gives the model, and each "processor" line counts as one thread, so
// eight blocks give "<model> (8 threads)".
std::string cpu_item(std::string_view cpuinfo) {
  std::string model;
  bool found = false;
  size_t threads = 0;
  for (auto line : split_lines(cpuinfo)) {
    if (!found && line.starts_with("model name")) {
      auto rest = line.substr(10);
      // A line with nothing after the separators makes the search return npos; the minimum keeps
      // remove_prefix within the text and leaves the model empty.
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t:"), rest.size()));
      model = std::string(rest);
      found = true;
    }
    if (line.starts_with("processor")) ++threads;
  }
  return fmt::format("{} ({} threads)", model, threads);
}

std::string memory_item(std::string_view meminfo) {
  uint64_t kb = 0;
  for (auto line : split_lines(meminfo)) {
    if (!line.starts_with("MemTotal:")) continue;
    auto rest = trim_view(line.substr(9));
    while (rest.ends_with("kB")) rest.remove_suffix(2);
    // A MemTotal line that does not parse is passed over, and with no usable line the result is "0
    // GiB".
    if (auto v = core::util::parse_u64(trim_view(rest))) {
      kb = *v;
      break;
    }
  }
  // 1,048,576 kB are one GiB, so 16,303,428 kB is about 15.55 and reads "16 GiB". Rounding also
  // hides small shifts in what the kernel reserves.
  return fmt::format("{} GiB", static_cast<uint64_t>(std::llround(static_cast<double>(kb) / 1048576.0)));
}

Inventory hardware_inventory(const core::Host& host, const json& pci) {
  Inventory inv;
  inv["CPU"] = cpu_item(core::util::read_file(host.path("/proc/cpuinfo")).value_or(""));
  inv["Memory"] = memory_item(core::util::read_file(host.path("/proc/meminfo")).value_or(""));
  auto dmi = [&host](std::string_view n) { return dmi_attr(n, host); };
  inv["System"] = trim(fmt::format("{} {}", dmi("sys_vendor"), dmi("product_name")));
  inv["Motherboard"] = trim(fmt::format("{} {}", dmi("board_vendor"), dmi("board_name")));
  const std::string bios_date = dmi("bios_date");
  inv["BIOS/UEFI"] = trim(fmt::format("{} {}{}", dmi("bios_vendor"), dmi("bios_version"),
                                      bios_date.empty() ? "" : fmt::format(" ({})", bios_date)));
  add_disks(inv, host);
  // PCI items are keyed by slot, so a card moved to another slot reads as one removed and one
  // added.
  if (pci.is_array())
    for (const json& r : pci)
      inv[fmt::format("PCI {}", text_member(r, "slot"))] =
          trim(fmt::format("{} {}", text_member(r, "vendor"), text_member(r, "device")));
  add_batteries(inv, host);
  return inv;
}

Inventory hardware_inventory(const core::Host& host) { return hardware_inventory(host, hardware::lspci_records(host)); }

std::string authorized_keys_item(std::string_view content) {
  size_t keys = 0;
  for (auto line : split_lines(content))
    if (!trim_view(line).empty() && line.front() != '#') ++keys;
  // The hash covers the whole text, comments included, so swapping one key for another shows even
  // though the count stays the same.
  return fmt::format("{} · fingerprint {}", core::util::count_of(keys, "key"), core::util::sha256_hex(content).substr(0, 12));
}

Inventory permission_inventory(const core::Host& host, const fs::path& home) {
  Inventory inv;
  const std::string groups = file_text(host.path("/etc/group"));
  for (auto line : split_lines(groups)) {
    auto f = core::util::split_fields(line, ':');
    // A group line is name:password:gid:members; a shorter one is skipped before its fields are
    // indexed.
    if (f.size() < 4) continue;
    if (std::find(kPrivilegedGroups.begin(), kPrivilegedGroups.end(), f[0]) == kPrivilegedGroups.end()) continue;
    std::vector<std::string> members;
    for (auto m : core::util::split_fields(f[3], ','))
      if (!m.empty()) members.emplace_back(m);
    // Sorted so that a mere reordering in /etc/group is no change.
    std::sort(members.begin(), members.end());
    inv[fmt::format("Group {}", f[0])] = members.empty() ? std::string("(no members)") : join(members);
  }
  const std::string passwd = file_text(host.path("/etc/passwd"));
  for (auto line : split_lines(passwd)) {
    auto f = core::util::split_fields(line, ':');
    if (f.size() < 7) continue;
    auto parsed = core::util::parse_u64(f[2]);
    // An id that does not parse or exceeds 32 bits becomes 65534, which the range test below then
    // drops.
    const uint64_t uid = parsed && *parsed <= 0xFFFFFFFFu ? *parsed : 65534;
    // Keeps uid 0, under whatever name, and 1000 to 59999; service accounts in between are left
    // out.
    if (uid != 0 && (uid < 1000 || uid > 59999)) continue;
    inv[fmt::format("Account {}", f[0])] = fmt::format("uid {} · shell {}", uid, f[6]);
  }
  for (auto folder : kSetIdFolders) {
    auto fd = security::open_folder(host.path(folder));
    if (!fd) continue;
    for (const auto& e : security::list_folder_fd(fd.get())) {
      if (e.type != DT_REG) continue;
      auto st = security::stat_entry(fd.get(), e.name);
      // The entry is looked at again through the open folder, since it may have been replaced
      // after listing. Set-group-ID alone does not qualify.
      if (!st || !S_ISREG(st->st_mode) || !(st->st_mode & S_ISUID)) continue;
      // The mask 07777 keeps the special bits, so a usual set-user-ID program reads "mode 4755".
      inv[fmt::format("Set-ID {}/{}", folder, security::name_text(e.name))] =
          fmt::format("mode {:o} · owner {}", st->st_mode & 07777, st->st_uid);
    }
  }
  if (auto keys = core::util::read_regular_file(home / ".ssh/authorized_keys", 64u << 20))
    inv["SSH authorized_keys (you)"] = authorized_keys_item(*keys);
  // Only names are recorded, so editing a drop-in file in place is not a change. An empty folder
  // gives an item with no text, an unreadable one no item.
  for (std::string_view folder : {"/etc/sudoers.d", "/etc/polkit-1/rules.d"}) {
    auto entries = security::list_folder(host.path(folder));
    if (!entries) continue;
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(security::name_text(e.name));
    std::sort(names.begin(), names.end());
    inv[fmt::format("Files in {}", folder)] = join(names);
  }
  return inv;
}

Inventory permission_inventory(const core::Host& host) { return permission_inventory(host, host.home_dir()); }

}  // namespace changes
