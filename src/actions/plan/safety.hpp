#pragma once
// The rules with which the planner refuses requests that could leave the
// machine unusable, or raises their risk: essential packages, important
// units and kernel modules, system mount points, and the descriptions of
// block devices that disk plans show. No state; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/plan.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/hardware/risk.hpp"
#include "modules/services/risk.hpp"

namespace actions::plan {

// ---- packages ----

// Names that dpkg reports as Essential "yes" or Priority "required", in
// dpkg-query's output order. Empty without asking when `names` is empty, and
// empty when dpkg-query cannot be run: this rule alone never blocks a plan.
std::vector<std::string> essential_packages(const std::vector<std::string>& names);
// The counting lines of dpkg-query's "${Package} ${Essential} ${Priority}" listing.
std::vector<std::string> essential_from_listing(std::string_view listing);

// The core desktop and system packages, in their fixed order.
std::span<const std::string_view> essential_package_list();
bool is_essential_package(std::string_view name);

// ---- units and kernel modules: their tables live with their modules ----

using hardware::is_critical_module;
using hardware::module_name;
using services::service_risk;

// ---- block devices (lsblk records) ----

// lsblk's arguments for one device: JSON, bytes, the fixed columns.
std::vector<std::string> lsblk_args(std::string_view device);
// The first device of lsblk's answer; invalid_input "{device} not found".
core::AppResult<core::json> first_device(const core::json& lsblk_output, std::string_view device);
// Runs lsblk for one device.
core::AppResult<core::json> lsblk_device(std::string_view device);

// Mount points of a device and of all its descendants, depth first.
std::vector<std::string> collect_mountpoints(const core::json& node);
// One of "/", "/boot", "/boot/efi", "/home", "/usr", "/var", "[SWAP]" exactly.
bool has_system_mount(std::span<const std::string> mounts);
// The entry unchanged, or protected "{device} contains system mount points
// ({all of them}); destructive operations are blocked".
core::AppResult<core::json> refuse_system_disk(std::string_view device, core::json entry);
// lsblk_device, then refuse_system_disk.
core::AppResult<core::json> check_not_system_disk(std::string_view device);

// "{path} — {model} {tran} {type}, {size}".
std::string device_label(const core::json& node);
// "Partition {path} ({fstype or no fs}, {size}, label '{label}')".
std::string partition_label(const core::json& node);
// partition_label of every child, in order.
std::vector<std::string> partition_lines(const core::json& node);
// "{Type} {Destination}" of one entry of a container's "Mounts".
std::string container_mount_label(const core::json& mount);

// The child of a disk entry that is partition `number`: its path is the
// disk's path, an optional "p" and exactly that number (sda1, never sda11;
// nvme0n1p1). The disk's path is `device` when the entry has none. Null when
// no child matches.
const core::json* find_partition(const core::json& disk, std::string_view device, uint32_t number);
// Where a partition ends now, in bytes: (start + size) × 512 from the
// host's /sys/class/block/{name}/start and size. Nothing when unreadable.
std::optional<uint64_t> partition_end_bytes(const core::Host& host, const core::json& partition);

}  // namespace actions::plan
