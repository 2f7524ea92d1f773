#pragma once
// "hardware.memory": the memory modules udev publishes for the DMI device,
// readable without administrator rights.
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// udevadm's property lines: {"array": MEMORY_ARRAY_* fields, "modules":
// MEMORY_DEVICE_<n>_* fields per module, ascending n}; field names
// lower-cased, values as given, serial numbers still present.
core::json parse_udev_memory(std::string_view text);
// The reply for udevadm's output and the sample's memory total; "partial"
// when udev holds no module. Serial numbers are hidden here.
core::Envelope memory_report(std::string_view udev_text, const core::json& total_bytes);
core::Envelope memory_modules(const core::Host& host);

}  // namespace hardware
