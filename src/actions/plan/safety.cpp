/*
 * Answers what a plan may touch: which packages are essential, and which block devices carry
 * system mounts. Device questions start from one lsblk entry in JSON, which the functions search
 * for mounts, turn into labels or look through for a partition. The parsing is kept apart from the
 * commands that supply the text, so listings and entries can be passed in directly. Missing or
 * mistyped JSON members become empty text or 0 instead of throwing.
 */
#include "actions/plan/safety.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace actions::plan {
namespace {

// The size must match the number of names. A shorter list would leave empty entries at the end,
// and listed would then accept an empty name.
constexpr std::array<std::string_view, 11> kCorePackages = {
    "ubuntu-desktop", "ubuntu-desktop-minimal", "gnome-shell", "network-manager",
    "sudo",           "systemd",                "linux-generic", "grub-efi-amd64-signed",
    "shim-signed",    "gdm3",                   "snapd"};

// Compared as whole strings, so "/home" matches but "/home/data" does not. "[SWAP]" is what lsblk
// prints in place of a mount point for active swap.
constexpr std::array<std::string_view, 7> kSystemMounts = {"/",    "/boot", "/boot/efi", "/home",
                                                           "/usr", "/var",  "[SWAP]"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A member's text, or the empty text when absent or not text.
std::string text_of(const core::json& node, const char* key) {
  if (!node.is_object()) return {};
  auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

uint64_t size_of(const core::json& node) {
  if (!node.is_object()) return 0;
  auto it = node.find("size");
  if (it == node.end()) return 0;
  // The unsigned case comes first because is_number_integer is true for both kinds, and a value
  // above the signed range must not pass through int64_t. Negative numbers end as 0.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return 0;
}

std::optional<uint64_t> read_number(const std::filesystem::path& file) {
  auto t = core::util::read_trimmed(file);
  if (!t) return std::nullopt;
  uint64_t n = 0;
  auto [p, e] = std::from_chars(t->data(), t->data() + t->size(), n);
  // The whole text has to be digits: "2048" passes, while "2048x", "-1", an empty text or an
  // overflowing number gives no value.
  if (e != std::errc() || p != t->data() + t->size()) return std::nullopt;
  return n;
}

}  // namespace

// ---- packages ----

std::vector<std::string> essential_from_listing(std::string_view listing) {
  std::vector<std::string> out;
  for (std::string_view line : core::util::split_lines(listing)) {
    // A row is name, essential flag, priority. "bash yes required" counts by its flag, and "mount
    // no required" still counts by its priority; "vim no optional" is skipped.
    if (line.find(" yes ") == std::string_view::npos && !line.ends_with(" required")) continue;
    size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) continue;
    size_t end = line.find(' ', start);
    out.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
  }
  return out;
}

std::vector<std::string> essential_packages(const std::vector<std::string>& names) {
  // dpkg-query -W without names would list every installed package, so an empty request must stop
  // here.
  if (names.empty()) return {};
  // The "--" keeps a name that begins with a dash from being read as an option.
  std::vector<std::string> args = {"-W", "-f=${Package} ${Essential} ${Priority}\n", "--"};
  args.insert(args.end(), names.begin(), names.end());
  auto r = core::exec::run("dpkg-query", args, std::chrono::seconds(30));
  // 1 is "some names not found": the rows of the others are printed. Past
  // that the listing is no answer.
  if (!r || r->code > 1) return {};
  return essential_from_listing(r->out);
}

std::span<const std::string_view> essential_package_list() { return kCorePackages; }

bool is_essential_package(std::string_view name) { return listed(kCorePackages, name); }

// ---- block devices ----

std::vector<std::string> lsblk_args(std::string_view device) {
  // The columns appear as lower-case keys in the JSON, and the functions below read them by those
  // names; a dropped column would silently read as empty. -b gives sizes in bytes, as size_of
  // expects.
  return {"-J", "-b", "-o", "NAME,PATH,TYPE,SIZE,FSTYPE,MOUNTPOINTS,RM,HOTPLUG,LABEL,MODEL,TRAN,PKNAME",
          std::string(device)};
}

core::AppResult<core::json> first_device(const core::json& out, std::string_view device) {
  const auto ptr = core::json::json_pointer("/blockdevices/0");
  // The entry is copied out, so it does not depend on the parsed output staying alive.
  if (out.is_object() && out.contains(ptr)) return out.at(ptr);
  return core::AppError::make(core::ErrorCode::InvalidInput, fmt::format("{} not found", device));
}

core::AppResult<core::json> lsblk_device(std::string_view device) {
  auto out = core::exec::run_json("lsblk", lsblk_args(device));
  if (!out) return std::move(out).error();
  return first_device(*out, device);
}

std::vector<std::string> collect_mountpoints(const core::json& node) {
  std::vector<std::string> out;
  // Visits a node's own mounts first, then its children, so file systems on encrypted or LVM
  // volumes inside a partition are found too. Null entries, which mark something unmounted, are
  // skipped. The lambda receives itself as an argument because it cannot call itself by name.
  auto walk = [&out](const core::json& n, auto&& self) -> void {
    if (!n.is_object()) return;
    if (auto m = n.find("mountpoints"); m != n.end() && m->is_array())
      for (const auto& p : *m)
        if (p.is_string()) out.push_back(p.get<std::string>());
    if (auto c = n.find("children"); c != n.end() && c->is_array())
      for (const auto& child : *c) self(child, self);
  };
  walk(node, walk);
  return out;
}

bool has_system_mount(std::span<const std::string> mounts) {
  return std::any_of(mounts.begin(), mounts.end(), [](const std::string& m) { return listed(kSystemMounts, m); });
}

// One system mount anywhere below the device blocks all of it, and the message lists every mount
// found. The search only goes down: an entry for a partition says nothing about its siblings. On
// success the entry is handed back for further use.
core::AppResult<core::json> refuse_system_disk(std::string_view device, core::json entry) {
  auto mounts = collect_mountpoints(entry);
  if (has_system_mount(mounts))
    return core::AppError::make(
        core::ErrorCode::Protected,
        fmt::format("{} contains system mount points ({}); destructive operations are blocked", device,
                    fmt::join(mounts, ", ")));
  return entry;
}

core::AppResult<core::json> check_not_system_disk(std::string_view device) {
  auto entry = lsblk_device(device);
  // If lsblk fails, the error is returned, so a device that cannot be inspected does not pass the
  // check.
  if (!entry) return std::move(entry).error();
  return refuse_system_disk(device, std::move(entry).value());
}

std::string device_label(const core::json& node) {
  std::string path = node.is_object() && node.contains("path") && node["path"].is_string()
                         ? node["path"].get<std::string>()
                         : std::string("?");
  return fmt::format("{} — {} {} {}, {}", path, text_of(node, "model"), text_of(node, "tran"),
                     text_of(node, "type"), modules::fmt_bytes(size_of(node)));
}

std::string partition_label(const core::json& node) {
  // lsblk gives null for a partition without a file system, so this default stays in place.
  std::string fstype = "no fs";
  if (node.is_object())
    if (auto f = node.find("fstype"); f != node.end() && f->is_string()) fstype = f->get<std::string>();
  return fmt::format("Partition {} ({}, {}, label '{}')", text_of(node, "path"), fstype,
                     modules::fmt_bytes(size_of(node)), text_of(node, "label"));
}

std::vector<std::string> partition_lines(const core::json& node) {
  std::vector<std::string> out;
  if (!node.is_object()) return out;
  // Only direct children are listed; volumes nested inside a partition get no line.
  if (auto c = node.find("children"); c != node.end() && c->is_array())
    for (const auto& child : *c) out.push_back(partition_label(child));
  return out;
}

std::string container_mount_label(const core::json& mount) {
  return fmt::format("{} {}", text_of(mount, "Type"), text_of(mount, "Destination"));
}

// Strips the disk's path and an optional "p", then compares the rest with the number as text: for
// /dev/nvme0n1 and 2, "/dev/nvme0n1p2" leaves "2". The full comparison keeps /dev/sda10 from
// matching 1. The pointer refers into disk and is valid only as long as that object is neither
// changed nor destroyed.
const core::json* find_partition(const core::json& disk, std::string_view device, uint32_t number) {
  if (!disk.is_object()) return nullptr;
  auto c = disk.find("children");
  if (c == disk.end() || !c->is_array()) return nullptr;
  std::string base = text_of(disk, "path");
  if (base.empty()) base = std::string(device);
  const std::string wanted = std::to_string(number);
  for (const auto& child : *c) {
    // A named string is needed because the view below points into it.
    const std::string held = text_of(child, "path");
    std::string_view path = held;
    if (base.empty() || !path.starts_with(base)) continue;
    path.remove_prefix(base.size());
    if (path.starts_with('p')) path.remove_prefix(1);
    if (path == wanted) return &child;
  }
  return nullptr;
}

std::optional<uint64_t> partition_end_bytes(const core::json& partition, const std::filesystem::path& root) {
  std::string name = text_of(partition, "name");
  if (name.empty()) name = std::filesystem::path(text_of(partition, "path")).filename().string();
  // A name is one folder of sysfs, never a way out of it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  // The part after root has no leading slash, since joining an absolute path would discard root.
  const auto dir = root / "sys/class/block" / name;
  auto start = read_number(dir / "start");
  auto size = read_number(dir / "size");
  if (!start || !size) return std::nullopt;
  // sysfs counts start and size in 512-byte units whatever the drive's sector size. The result is
  // the first byte past the partition: start 2048 and size 204800 give 206848 * 512 = 105906176,
  // which is 101 MiB.
  return (*start + *size) * 512;
}

}  // namespace actions::plan
