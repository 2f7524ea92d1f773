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

namespace services {

// ~/.config/autostart (the user's) and /etc/xdg/autostart below `root`.
std::vector<std::filesystem::path> autostart_dirs(const std::filesystem::path& root = "/");

// The file of the same name in the user's autostart folder.
std::filesystem::path user_copy_of(std::string_view entry);

// Whether the entry starts at login: false for Hidden=true or
// X-GNOME-Autostart-enabled=false (exact texts) in the user copy when there is
// one, else in the entry itself.
bool autostart_enabled(std::string_view entry);

// X-GNOME-Autostart-Delay in whole seconds (an optional "+", digits only),
// read like autostart_enabled; nothing when unset or not such a number.
std::optional<uint32_t> autostart_delay_of(std::string_view entry);

// A valid absolute path of a ".desktop" file directly in one of the autostart
// folders, that exists: the path validator's error, else invalid_input "Not
// an autostart entry" or "Entry not found".
core::AppResult<void> validate_autostart_entry(std::string_view path, const std::filesystem::path& root = "/");

// Whether `path`'s folder is `dir`, piece by piece (doubled or trailing
// slashes aside).
bool is_directly_in(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace services
