#pragma once
// A quick hardware self-check: temperatures, machine checks, ECC counters,
// PCI devices without a driver, storage and USB errors in this boot's kernel
// log, battery health and firmware load errors. A check that could not look
// says so ("unsupported") rather than passing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_box.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// The kernel-log searches' patterns (journalctl -g).
inline constexpr std::string_view kMachineCheckPattern = "mce:|Machine check|Hardware Error";
inline constexpr std::string_view kStoragePattern =
    "I/O error|blk_update_request|ata[0-9.]+: (failed|exception)|nvme.*(timeout|reset)";
inline constexpr std::string_view kUsbPattern = "usb.*(error|over-current|device descriptor read)";

// journalctl's output for a search of this boot's kernel log (priority 3 and
// worse when `errors_only`), or why it could not run.
core::AppResult<std::string> kernel_log_search(const core::Host& host, std::string_view pattern,
                                               bool errors_only = false);

// What the checks look at, gathered by the handler in check order.
struct SelfCheckSources {
  core::JsonBox temperatures;  // readings {chip, label, celsius, crit, max}
  core::AppResult<std::string> machine_checks = std::string();
  std::vector<std::string> edac_counts;  // "mc0: 0 corrected"
  std::optional<core::JsonBox> pci_records;  // absent when lspci is not installed
  core::AppResult<std::string> storage_errors = std::string();
  core::AppResult<std::string> usb_errors = std::string();
  core::JsonBox battery;  // the data of "power.battery"
  core::AppResult<std::string> firmware_errors = std::string();
};

// Appends {check, detail, status}.
void push_check(core::json& checks, std::string_view check, std::string_view status, std::string_view detail);
// "{label} {celsius}°C" of each near-critical reading, in order.
std::vector<std::string> hot_sensor_texts(const core::json& temperatures);
// "{class} {device}" of each record without a "driver", in order.
std::vector<std::string> drivers_missing_texts(const core::json& records);
// The counter lines of <root>/sys/devices/system/edac/mc, in listing order.
std::vector<std::string> edac_counts(const core::Host& host);

// The checks, in their fixed order.
core::json self_checks(const SelfCheckSources& sources);

// "hardware.diagnostics".
core::Envelope diagnostics(const core::Host& host);

}  // namespace hardware
