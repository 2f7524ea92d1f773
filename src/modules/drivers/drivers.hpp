#pragma once
// The driver queries: loaded kernel modules and taint, one module's details,
// the driver list, this boot's driver errors, the compatibility verdict, the
// driver manifest and the recommended proprietary drivers. Readers of /proc,
// /sys and /etc take the machine's root folder; tools come from the runner.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace drivers {

// <root>/sys/module/{name}/version, the name spelt as the kernel spells it
// ("-" as "_"); nothing when missing or blank.
std::optional<std::string> module_version(std::string_view name, const std::filesystem::path& root = "/");
// One /proc/modules line with its sysfs members and "protected".
core::json module_row(std::string_view line, const std::filesystem::path& root = "/");
// Blacklisted names of every regular file in <root>/etc/modprobe.d, by file name.
core::json blacklisted_modules(const std::filesystem::path& root = "/");

// "drivers.modules".
core::Envelope modules_at(const std::filesystem::path& root);
core::Envelope modules();

// modinfo (and dpkg -S when asked) of one module; null for an invalid name.
core::json module_details(std::string_view name, bool with_package, const std::filesystem::path& root = "/");
// "drivers.module_info".
core::Envelope module_info(std::string_view name);

// Who provides a PCI driver's module.
core::json driver_provider(std::string_view driver, const std::filesystem::path& root = "/");
core::json pci_driver_row(core::json record, const std::filesystem::path& root = "/");

// "drivers.list" from lspci's records, the USB rows, the adapters' data and
// the graphics data given; and from the machine.
core::json driver_list_data(const core::json& pci_records, const core::json& usb_rows, const core::json& adapters,
                            const core::json& gpu_data, const std::filesystem::path& root = "/");
core::Envelope drivers_at(const std::filesystem::path& root);
core::Envelope drivers();

// "drivers.errors".
core::Envelope errors_at(const std::filesystem::path& root);
core::Envelope errors();

// "drivers.compat" from the other readings' data.
core::json compat_data(const core::json& list, const core::json& modules, const core::json& secure_boot,
                       const core::json& errors, std::optional<std::string> kernel, bool hwe);
core::Envelope compatibility_at(const std::filesystem::path& root);
core::Envelope compatibility();

// "drivers.backup" (save false) and "drivers.backup_save" (save true).
core::json manifest_packages(std::string_view listing);
core::AppResult<core::Envelope> backup_manifest(bool save);
core::AppResult<core::Envelope> backup();
core::AppResult<core::Envelope> backup_save();

// "drivers.recommendations" and "updates.drivers".
core::Envelope driver_recommendations();

}  // namespace drivers
