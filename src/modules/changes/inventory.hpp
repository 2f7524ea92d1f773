#pragma once
// The two inventories change tracking compares: hardware (processor, memory,
// firmware, internal disks, PCI devices, batteries) and permissions
// (privileged groups, accounts, set-user-ID programs, the user's authorized
// SSH keys, sudo and polkit drop-ins). Each fact is one text item; readers
// never fail, an unreadable source gives no items.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/changes/baseline.hpp"

namespace changes {

// /sys/devices/virtual/dmi/id/<name> trimmed; empty when unreadable.
std::string dmi_attr(std::string_view name, const core::Host& host);

// The "CPU" value from /proc/cpuinfo text: "<model> (<n> threads)".
std::string cpu_item(std::string_view cpuinfo);
// The "Memory" value from /proc/meminfo text: whole GiB, halves rounded up.
std::string memory_item(std::string_view meminfo);

// `pci` is the list of lspci records (anything but an array gives none).
Inventory hardware_inventory(const core::Host& host, const core::json& pci);
Inventory hardware_inventory(const core::Host& host);

// "<n> keys · fingerprint <first 12 hex digits of SHA-256>".
std::string authorized_keys_item(std::string_view content);

// /etc below `root`; the SSH key file below `home`.
Inventory permission_inventory(const core::Host& host, const std::filesystem::path& home);
Inventory permission_inventory(const core::Host& host);

}  // namespace changes
