#pragma once
// "services.startup": the login autostart entries of both folders and the
// user manager's enabled services.
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/software/desktop.hpp"

namespace services {

// Whether an entry with these keys starts in the desktop named by
// `current_desktop` (XDG_CURRENT_DESKTOP's text: names split at ":"): some
// name must occur in OnlyShowIn's raw text and none in NotShowIn's.
bool applies_to_session(const software::DesktopEntry& keys, std::string_view current_desktop);

// The autostart rows, the user folder's first; a user copy hides the system
// entry of the same file name. The system folder lies below `root`.
core::json autostart_rows(const core::Host& host, std::string_view current_desktop);

core::Envelope startup_apps(const core::Host& host);

}  // namespace services
