#pragma once
// Launchers and links in the user's own folders that can no longer start
// anything. System launchers belong to packages and are never examined.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/software/desktop.hpp"

namespace cleanup {

// The first word of an Exec line that names a program: quotes trimmed from
// each word, "env", NAME=VALUE assignments and options passed over; the empty
// text when none is left or a word is only quotes.
std::string exec_program(std::string_view exec);

// What one desktop entry file lacks, or nothing when it can start: the
// program searched for in `program_dirs`, a leading "~" meaning `home`, and
// Flatpak applications looked up under ~/.local/share/flatpak/app and the
// host's /var/lib/flatpak/app.
std::optional<std::string> launcher_problem(const core::Host& host, const software::DesktopEntry& entry,
                                            const std::filesystem::path& home,
                                            const std::vector<std::filesystem::path>& program_dirs);

// One examined folder: its label and whether .desktop files in it are read as
// launchers (otherwise only dangling links count).
struct ShortcutFolder {
  std::filesystem::path dir;
  std::string place;
  bool launchers = true;
};
// The desktop folder (none when xdg-user-dir printed only white space), the
// user's menu and startup folders, then ~/.local/bin.
std::vector<ShortcutFolder> shortcut_folders(const std::filesystem::path& home,
                                             const std::optional<std::filesystem::path>& desktop);
// The findings in those folders, folder by folder in listing order.
core::json shortcut_findings(const core::Host& host, const std::vector<ShortcutFolder>& folders,
                             const std::filesystem::path& home, const std::vector<std::filesystem::path>& program_dirs);

// "cleanup.broken_shortcuts".
core::Envelope broken_shortcuts(const core::Host& host);

}  // namespace cleanup
