#pragma once
// Bluetooth adapters and devices as BlueZ knows them (one GetManagedObjects
// call through busctl), and the kernel's Bluetooth radio switches.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace peripherals {

// busctl's output to {"adapters", "devices"}: nothing when it is not JSON;
// empty lists for JSON of another shape. Devices paired first, then by name.
std::optional<core::json> bluez_records(std::string_view busctl_output);
// One record per entry of /sys/class/rfkill of type "bluetooth".
core::json bluetooth_switches(const core::Host& host);

// The query "peripherals.bluetooth".
core::Envelope bluetooth(const core::Host& host);

}  // namespace peripherals
