#pragma once
// What fwupd knows: firmware devices, update history, available updates, and
// the checks made before one device's firmware is flashed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace drivers {

core::Envelope firmware_devices(const core::Host& host);
core::Envelope firmware_history(const core::Host& host);
// LVFS metadata is looked for on the host.
core::Envelope firmware_updates(const core::Host& host);

struct FirmwareUpdateChecks {
  std::string name;
  std::string current;
  std::string version;
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
  std::vector<std::string> blockers;
};

// The mains state of power.battery's data: any "Mains" or "USB" input
// online is AC (true), inputs all offline is battery (false), none known
// is unknown.
std::optional<bool> ac_state(const core::json& battery_data);

// The checks over an "updates" array and the power reading given.
core::AppResult<FirmwareUpdateChecks> checks_from(const core::json& updates, std::string_view device_id,
                                                  std::optional<bool> on_ac, const core::json& battery);
// The update on offer for a device id; power supplies read on the host.
core::AppResult<FirmwareUpdateChecks> firmware_update_checks(std::string_view device_id,
                                                             const core::Host& host);

}  // namespace drivers
