#pragma once
// How the machine treats new USB devices ("security.usb"): each bus's
// default authorisation, USBGuard, a usb-storage block in modprobe.d, the
// USB storage attached now and recent input-device connections.
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// Whether one modprobe.d file's text blocks the usb-storage module.
bool blocks_usb_storage(std::string_view text);

// `usb_reply` is the "hardware.usb" reply, `events` the device-event list.
core::json usb_security_data(const core::Host& host, const core::json& usb_reply, const core::json& events);
core::Envelope usb_security(const core::Host& host);

}  // namespace security
