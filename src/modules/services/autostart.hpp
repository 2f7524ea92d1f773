#pragma once
// Login autostart entries: the user's folder and the system-wide one. The
// system's entries are never changed; a user copy of the same file name takes
// their place, so every reader looks at that copy first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"

namespace services {

// ~/.config/autostart of the host's account and /etc/xdg/autostart below its root.
std::vector<std::filesystem::path> autostart_dirs(const core::Host& host);

// The file of the same name in the user's autostart folder.
std::filesystem::path user_copy_of(const core::Host& host, std::string_view entry);

// Whether the entry starts at login: false for Hidden=true or
// X-GNOME-Autostart-enabled=false (exact texts) in the user copy when there is
// one, else in the entry itself.
bool autostart_enabled(const core::Host& host, std::string_view entry);

// X-GNOME-Autostart-Delay in whole seconds (an optional "+", digits only),
// read like autostart_enabled; nothing when unset or not such a number.
std::optional<uint32_t> autostart_delay_of(const core::Host& host, std::string_view entry);

// The writers: the user copy (made from the entry, contents and permission
// bits, when missing) is rewritten through a temporary file renamed over it;
// the system entry is never written. Lines are classified as the readers see
// them: trimmed, the key is the trimmed text before the first "=". The path
// of the user copy.
// Sets "X-GNOME-Autostart-enabled" in the [Desktop Entry] group and drops
// every "Hidden" key there.
core::AppResult<std::string> autostart_toggle(const core::Host& host, std::string_view entry, bool enabled);
// Sets "X-GNOME-Autostart-Delay" right after the [Desktop Entry] header (0:
// removes it).
core::AppResult<std::string> autostart_delay(const core::Host& host, std::string_view entry, uint32_t seconds);

// A valid absolute path of a ".desktop" file directly in one of the autostart
// folders, that exists: the path validator's error, else invalid_input "Not
// an autostart entry" or "Entry not found".
core::AppResult<void> validate_autostart_entry(std::string_view path, const core::Host& host);

// Whether `path`'s folder is `dir`, piece by piece (doubled or trailing
// slashes aside).
bool is_directly_in(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace services
