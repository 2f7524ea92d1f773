/*
 * Builds the encryption reply from lsblk's device tree, /proc/swaps and a look for the user's
 * eCryptfs folder. encryption_for gathers these and encryption_data turns them into the reply
 * without touching the system itself. The tree is read in two ways: encryption_walk collects the
 * LUKS and mapping rows, while walk_crypt hands a flag down from parent to child to decide about
 * mounts and swap. Nodes that are not objects are passed over.
 */
#include "modules/storage/encryption.hpp"

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"

namespace storage {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr const char* kNote =
    "Unlocking LUKS volumes is done via the desktop (Files/Disks) password prompt so passphrases never pass "
    "through this application.";

bool text_is(const json& device, const char* key, std::string_view want) {
  auto it = device.find(key);
  return it != device.end() && it->is_string() && it->get_ref<const std::string&>() == want;
}

using core::util::member_or_null;

// The pointer leads into v itself, so it holds only while v lives unchanged. Null stands for both
// a missing key and a value that is no array.
const json* list_at(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_array() ? &*it : nullptr;
}

bool lists(const json& mounts, std::string_view mount) {
  if (!mounts.is_array()) return false;
  // lsblk can write null as the mount point of an unmounted device, so entries that are no string
  // are passed over.
  for (const json& m : mounts)
    if (m.is_string() && m.get_ref<const std::string&>() == mount) return true;
  return false;
}

// Visits every device of the tree with whether it is or lies below a crypt
// device; the visitor answers true to stop.
template <typename Visit>
bool walk_crypt(const json& device, bool below, const Visit& visit) {
  if (!device.is_object()) return false;
  // The flag sticks on the way down but siblings do not share it: in a chain of disk, partition,
  // crypt and lvm the first two get false, the last two true.
  const bool crypt = below || text_is(device, "type", "crypt");
  if (visit(device, crypt)) return true;
  if (const json* kids = list_at(device, "children"))
    for (const json& k : *kids)
      if (walk_crypt(k, crypt, visit)) return true;
  return false;
}

template <typename Visit>
bool any_device(const json& lsblk, const Visit& visit) {
  if (const json* list = list_at(lsblk, "blockdevices"))
    for (const json& d : *list)
      if (walk_crypt(d, false, visit)) return true;
  return false;
}

// The swap device is encrypted when an encrypted device of the tree carries
// it, named by its path or its kernel name (/proc/swaps writes /dev/dm-1).
bool swap_below_crypt(const json& lsblk, std::string_view swap) {
  return any_device(lsblk, [&](const json& d, bool crypt) {
    if (!crypt || !lists(member_or_null(d, "mountpoints"), "[SWAP]")) return false;
    if (text_is(d, "path", swap)) return true;
    auto k = d.find("kname");
    return k != d.end() && k->is_string() && "/dev/" + k->get<std::string>() == swap;
  });
}
}  // namespace

void encryption_walk(const json& device, json& luks, json& mapped) {
  if (!device.is_object()) return;
  const json* kids = list_at(device, "children");
  if (text_is(device, "fstype", "crypto_LUKS")) {
    // An open container has its mapping as a child in lsblk's tree, so having a child is what
    // counts as unlocked. A locked one has none and gives mapping null, unlocked false.
    json mapping = nullptr;
    if (kids && !kids->empty() && kids->front().is_object()) mapping = member_or_null(kids->front(), "path");
    luks.push_back(json{{"device", member_or_null(device, "path")}, {"mapping", mapping}, {"unlocked", kids && !kids->empty()}});
  }
  if (text_is(device, "type", "crypt"))
    mapped.push_back(
        json{{"mapper", member_or_null(device, "path")}, {"mounts", member_or_null(device, "mountpoints")}, {"name", member_or_null(device, "name")}});
  if (kids)
    for (const json& k : *kids) encryption_walk(k, luks, mapped);
}

bool mount_encrypted(const json& lsblk, std::string_view mount) {
  return any_device(lsblk, [&](const json& d, bool crypt) { return crypt && lists(member_or_null(d, "mountpoints"), mount); });
}

bool swap_encrypted_or_none(std::string_view swaps, const json& lsblk) {
  auto lines = core::util::split_lines(swaps);
  for (size_t i = 1; i < lines.size(); ++i) {
    auto line = core::util::trim_view(lines[i]);
    if (line.empty()) continue;
    if (line.find("zram") != std::string_view::npos) continue;
    auto words = core::util::split_words(line);
    std::string_view dev = words.empty() ? std::string_view() : words.front();
    // /proc/swaps writes a blank in a name as \040; a device path has none.
    if ((dev.starts_with("/dev/dm-") || dev.starts_with("/dev/mapper")) && swap_below_crypt(lsblk, dev)) continue;
    // One failing entry decides for all: an encrypted /dev/dm-1 beside a plain /swapfile gives
    // false.
    return false;
  }
  return true;
}

json encryption_data(const json& lsblk, std::string_view swaps, bool ecryptfs_home, bool cryptsetup_installed) {
  json luks = json::array();
  json mapped = json::array();
  if (const json* list = list_at(lsblk, "blockdevices"))
    for (const json& d : *list) encryption_walk(d, luks, mapped);
  // Relies on encryption_walk putting a mounts key in every row, as a const lookup of a missing
  // key is undefined. It refers to mapped, so it must run before mapped is moved into the reply.
  auto mapped_at = [&](std::string_view mount) {
    for (const json& m : mapped)
      if (lists(m["mounts"], mount)) return true;
    return false;
  };
  const bool root = mapped_at("/") || mount_encrypted(lsblk, "/");
  const bool home = ecryptfs_home || mapped_at("/home") || mount_encrypted(lsblk, "/home") || root;
  return json{{"cryptsetup_installed", cryptsetup_installed},
              {"ecryptfs_home", ecryptfs_home},
              {"home_encrypted", home},
              {"luks_devices", std::move(luks)},
              {"mapped", std::move(mapped)},
              {"note", kNote},
              {"root_encrypted", root},
              {"swap_encrypted_or_none", swap_encrypted_or_none(swaps, lsblk)}};
}

core::Envelope encryption_for(const core::Host& host, const std::string& user) {
  auto lsblk = host.run_json("lsblk", {"-J", "-o", "NAME,PATH,KNAME,TYPE,FSTYPE,MOUNTPOINTS,PKNAME"});
  std::string swaps = core::util::read_file(host.path("/proc/swaps")).value_or("");
  std::error_code ec;
  // A user name is one path component; anything else has no such folder.
  const bool plain = !user.empty() && user != "." && user != ".." && user.find('/') == std::string::npos;
  // An absolute name would replace the whole path when joined, and an empty one would name the
  // shared folder itself, so plain is tested first. With ec a failed lookup reads as absent
  // instead of throwing.
  const bool ecryptfs = plain && fs::exists(host.path("/home/.ecryptfs") / user, ec);
  return core::envelope::ok(
      encryption_data(lsblk ? *lsblk : json(nullptr), swaps, ecryptfs, host.has_tool("cryptsetup")));
}

core::Envelope encryption(const core::Host& host) { return encryption_for(host, host.user_name()); }

}  // namespace storage
