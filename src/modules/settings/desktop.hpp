#pragma once
// The graphical desktop of the user running the program: session, GNOME
// Shell, theme, extensions, display manager and accessibility.
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace settings {

// Whether the login screen offers Wayland by custom.conf: false only when an
// active line (not "#" once trimmed) holds "WaylandEnable=false". The stock
// file ships that text commented out.
bool gdm_wayland(std::string_view custom_conf);
// Whether a line, trimmed, begins with "AutomaticLoginEnable" and holds "true".
bool gdm_autologin(std::string_view custom_conf);

// "settings.desktop"; /etc below `root`.
core::Envelope desktop(const core::Host& host);

}  // namespace settings
