#pragma once
// How the disks are encrypted: LUKS containers and open crypt mappings from
// lsblk's tree, and the verdicts for root, home and swap
// ("storage.encryption"). Read only: nothing is ever unlocked here.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace storage {

// Appends the LUKS row and the crypt mapping row of one lsblk device, then
// walks its children, depth first.
void encryption_walk(const core::json& device, core::json& luks, core::json& mapped);

// Whether the device mounted at `mount` is a crypt device or lies below one
// (LUKS, then LVM, then the filesystem).
bool mount_encrypted(const core::json& lsblk, std::string_view mount);

// Active swap from /proc/swaps counts as encrypted only when it is zram, or a
// device-mapper device that is a crypt device or lies below one; a swap file
// never does. No swap at all: true.
bool swap_encrypted_or_none(std::string_view swaps, const core::json& lsblk);

// The reply data from lsblk's parsed output (-J -o
// NAME,PATH,TYPE,FSTYPE,MOUNTPOINTS,PKNAME), /proc/swaps and whether the
// user's eCryptfs folder exists.
core::json encryption_data(const core::json& lsblk, std::string_view swaps, bool ecryptfs_home,
                           bool cryptsetup_installed);

// Always "available"; `encryption` looks for the current user's eCryptfs folder.
core::Envelope encryption_for(const core::Host& host, const std::string& user);
core::Envelope encryption(const core::Host& host);

}  // namespace storage
