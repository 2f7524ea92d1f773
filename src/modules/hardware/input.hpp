#pragma once
// Input devices as the kernel registers them (/proc/bus/input/devices): one
// block per device, each given a readable kind.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// The first line of the block beginning with `prefix`, without it, trimmed
// and without surrounding double quotes; nothing when no line begins so.
std::optional<std::string> input_field(std::string_view block, std::string_view prefix);
// "Keyboard", "Touchpad", "Mouse / pointer", "Joystick" or "Other input".
std::string input_kind(std::string_view block);
// {bus, handlers, kind, name, phys} of one block; never fails.
core::json parse_input_device(std::string_view block);
// Every block of the file's text, in file order.
core::json parse_input_devices(std::string_view text);
core::json read_input_devices(const core::Host& host);

// "hardware.input".
core::Envelope input_devices(const core::Host& host);

}  // namespace hardware
