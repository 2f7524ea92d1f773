#pragma once
// GNOME Settings panels: each is announced by a desktop entry named
// gnome-<id>-panel.desktop in /usr/share/applications.
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace settings {

// Whether the id is well formed (a lower-case letter, then 1 to 30 lower-case
// letters, digits or "-") and its panel file exists below `root`. Never fails.
bool panel_exists(std::string_view id, const core::Host& host);

// "settings.panels": every panel file with its Name, Comment, Icon and
// Keywords; panels without a name first, then by name in byte order.
// missing_dependency when gnome-control-center is not installed.
core::Envelope panels(const core::Host& host);

}  // namespace settings
