#pragma once
// The desktop's Night Light settings (org.gnome.settings-daemon.plugins.color),
// as gsettings prints them.
#include <optional>
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace peripherals {

// One key of the colour schema: gsettings' output trimmed when it ran and
// exited 0; nothing otherwise.
std::optional<std::string> color_setting(const core::Host& host, const std::string& key);

// The query "peripherals.nightlight": "unsupported" when the first key cannot
// be read, otherwise the five texts (null for a key that cannot be read).
core::Envelope night_light(const core::Host& host);

}  // namespace peripherals
