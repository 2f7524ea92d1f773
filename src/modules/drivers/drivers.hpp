#pragma once
// The driver queries: loaded kernel modules and taint, one module's details,
// the driver list, this boot's driver errors, the compatibility verdict, the
// driver manifest and the recommended proprietary drivers. /proc, /sys, /etc
// and the tools are the host's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace drivers {

// /sys/module/{name}/version, the name spelt as the kernel spells it
// ("-" as "_"); nothing when missing or blank.
std::optional<std::string> module_version(std::string_view name, const core::Host& host);
// One /proc/modules line with its sysfs members and "protected".
core::json module_row(std::string_view line, const core::Host& host);
// Whether modprobe reads this file of /etc/modprobe.d: "*.conf" only, so a
// package manager's backup beside them configures nothing.
bool modprobe_reads(std::string_view file_name);
// Blacklisted names of every file modprobe reads in /etc/modprobe.d, by file name.
core::json blacklisted_modules(const core::Host& host);

// "drivers.modules".
core::Envelope modules(const core::Host& host);

// modinfo (and dpkg -S when asked) of one module; null for an invalid name.
core::json module_details(std::string_view name, bool with_package, const core::Host& host);
// "drivers.module_info".
core::Envelope module_info(const core::Host& host, std::string_view name);

// Who provides a PCI driver's module.
core::json driver_provider(std::string_view driver, const core::Host& host);
core::json pci_driver_row(core::json record, const core::Host& host);

// "drivers.list" from lspci's records, the USB rows, the adapters' data and
// the graphics data given; and from the machine.
core::json driver_list_data(const core::json& pci_records, const core::json& usb_rows, const core::json& adapters,
                            const core::json& gpu_data, const core::Host& host);
core::Envelope drivers(const core::Host& host);

// "drivers.errors".
core::Envelope errors(const core::Host& host);

// "drivers.compat" from the other readings' data.
core::json compat_data(const core::json& list, const core::json& modules, const core::json& secure_boot,
                       const core::json& errors, std::optional<std::string> kernel, bool hwe);
core::Envelope compatibility(const core::Host& host);

// "drivers.backup" (save false) and "drivers.backup_save" (save true).
core::json manifest_packages(std::string_view listing);
core::AppResult<core::Envelope> backup_manifest(const core::Host& host, bool save);
core::AppResult<core::Envelope> backup(const core::Host& host);
core::AppResult<core::Envelope> backup_save(const core::Host& host);

// "drivers.recommendations" and "updates.drivers".
core::Envelope driver_recommendations(const core::Host& host);

}  // namespace drivers
