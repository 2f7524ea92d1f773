#pragma once
// The pure pieces of the driver pages: line parsers, row builders over
// lspci, USB and fwupd records, and the taint table. Files and tools are the
// handlers' business (drivers.hpp, firmware.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json_fwd.hpp"

namespace core::util {
class Regex;
}

namespace drivers {

// The names of the set bits that have a row in the taint table, in bit order.
std::vector<std::string> taint_flags(uint64_t value);
// /proc/sys/kernel/tainted's text: digits with one optional "+"; 0 otherwise.
uint64_t parse_taint(std::optional<std::string_view> text);

// One to 64 of A-Z a-z 0-9 "_" "-", the whole text, not beginning with "-"
// (modinfo would read it as an option).
bool is_valid_module_name(std::string_view name);

// The rest of a trimmed "blacklist " line, unchanged.
std::optional<std::string> blacklisted_module(std::string_view line);
// {"package", "version"} of a "status\tname\tversion" line whose name matches.
std::optional<core::json> manifest_package_row(const core::util::Regex& pattern, std::string_view line);
// The driver-package name pattern.
inline constexpr std::string_view kDriverPackagePattern =
    "^(nvidia-|linux-modules-|linux-firmware|firmware-|.*-dkms$|xserver-xorg-video-|libnvidia-|intel-microcode|"
    "amd64-microcode|oem-|bcmwl|broadcom-sta)";

// The fields of one /proc/modules line, without the sysfs members
// ("taint", "version") and "protected".
core::json module_fields(std::string_view line);

// The PCI device kind of a class text and device value.
std::string pci_kind(std::string_view class_text, const core::json& device);
// A USB interface record's text "driver".
std::optional<std::string> interface_driver(const core::json& entry);
core::json usb_driver_row(const core::json& device);

// fwupd's objects as rows; anything but an object gives nulls and false.
core::json firmware_device_row(const core::json& device);
core::json firmware_history_row(const core::json& device);
core::json firmware_update_row(const core::json& device);
core::json release_info(const core::json& release);
// The "Devices" array of a fwupdmgr JSON document; empty for anything else.
core::json fwupd_devices(std::string_view output);
// History rows that count as failed.
uint64_t failed_history_rows(const core::json& rows);
// The lines of a text not beginning with "{", joined with nothing between.
std::string strip_brace_lines(std::string_view text);

// A "device for QUEUE: URI" line of lpstat -v: {queue, uri before redaction}.
struct PrinterLine {
  std::string queue;
  std::string uri;
};
std::optional<PrinterLine> lpstat_device_line(std::string_view line);
// The make and model of lpoptions -p output; nothing without the marker.
std::optional<std::string> printer_model(std::string_view lpoptions_output);
// "package version" of the installed lines of the NVIDIA listing.
std::vector<std::string> installed_nvidia_packages(std::string_view listing);

// The "available" rows of ubuntu-drivers list output.
core::json recommendation_rows(std::string_view list_output, std::string_view recommended_output,
                               const std::unordered_set<std::string>& installed);

}  // namespace drivers
