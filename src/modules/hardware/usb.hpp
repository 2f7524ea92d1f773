#pragma once
// USB devices as sysfs lists them (/sys/bus/usb/devices): ids, names, speed,
// class, a readable kind and the interfaces with their drivers. Runs no tool.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// {class, driver} of one interface folder.
core::json usb_interface(const std::filesystem::path& folder);
// The text "class" of a value; nothing for anything else.
std::optional<std::string> device_class(const core::json& value);
// The present classes of a list of interfaces, in order.
std::vector<std::string> interface_classes(const core::json& interfaces);
// The kind table: the device class first, then interface classes by rank.
std::string usb_kind(std::string_view device_class, const std::vector<std::string>& interface_classes);
// One row per device with an idVendor, in bus-path byte order.
core::json usb_devices(const core::Host& host);

// "hardware.usb".
core::Envelope usb(const core::Host& host);

}  // namespace hardware
