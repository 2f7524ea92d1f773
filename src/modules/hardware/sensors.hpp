#pragma once
// Temperature and fan sensors: the hardware-monitoring readings, the kernel's
// thermal zones and, when installed, lm-sensors' own JSON.
#include <filesystem>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// {celsius, type, zone} of one zone folder; celsius keeps every decimal of
// the millidegrees and is null when unreadable or not a finite number.
core::json thermal_zone(const std::filesystem::path& folder);
core::json thermal_zones(const core::Host& host);
// A reading with a numeric "crit" whose "celsius" (0 when not a number) is
// above crit - 10.
bool is_near_critical(const core::json& reading);

// The reply from its parts: "available" when there is any temperature or
// zone; the fan reason whenever there is no fan, whatever the status.
core::Envelope sensors_reply(core::json temperatures, core::json fans, core::json lm_sensors, bool lm_installed,
                             core::json zones);
// "hardware.sensors".
core::Envelope sensors(const core::Host& host);

}  // namespace hardware
