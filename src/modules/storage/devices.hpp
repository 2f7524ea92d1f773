#pragma once
// Block devices as lsblk lists them, each top-level disk with a plain class,
// an external flag, the drive temperature and the I/O scheduler; loop devices
// only counted; the swap table. Sysfs and procfs of the host.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace storage {

// "NVMe SSD", "USB flash/SSD", "Virtual disk", ... from "tran", "rota" and
// "name" of one lsblk device object.
std::string disk_class(const core::json& device);

// The drive's hwmon temperature in °C: temp1_input two levels below its
// device folder, else (NVMe) one level below its controller's folder.
std::optional<double> disk_temperature(const std::string& name, const core::Host& host);

// The controller of an NVMe namespace: the name up to its second "n"
// (nvme0n1 gives nvme0, nvme12n3p1 gives nvme12).
std::string nvme_controller(const std::string& name);

// One top-level lsblk object with "class", "external", "temperature_c" and
// "scheduler" added.
core::json disk_entry(core::json device, const core::Host& host);

// The reply data from lsblk's parsed output and the text of /proc/swaps.
core::json devices_data(const core::json& lsblk, std::string swaps, const core::Host& host);

// The query "storage.devices"; tools from the runner's folders.
core::Envelope devices(const core::Host& host);

}  // namespace storage
