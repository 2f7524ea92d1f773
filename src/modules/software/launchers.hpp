#pragma once
// The application launchers of the six application folders: one row per
// desktop file id, the first folder's copy hiding later ones.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/software/desktop.hpp"

namespace software {

// "snap", "flatpak", "user" (under the home folder) or "system", from the
// folder's path text in that order of tests.
std::string_view launcher_source(std::string_view folder, const std::filesystem::path& home);

// The row of one Application entry: id, name, comment, categories, icon,
// terminal, hidden, path, source and exec (secrets masked).
core::json launcher_row(const DesktopEntry& entry, std::string_view id, std::string_view path,
                        std::string_view source);

// The rows of the application folders (the system ones the host's), sorted
// by lower-cased name.
std::vector<core::json> launcher_rows(const core::Host& host);

// "software.launchers".
core::Envelope launchers(const core::Host& host);

}  // namespace software
