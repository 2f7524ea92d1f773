#pragma once
// Settings, data and cache folders that removed software left behind: folder
// names under ~/.config, ~/.local/share and ~/.cache that match nothing
// installed. A heuristic on names; it only reports.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace cleanup {

// Folders of the desktop itself, of common tools and of this program; only
// ever compared exactly, after normalising.
extern const std::array<std::string_view, 107> KNOWN_FOLDERS;

// Full Unicode lower case, then only the alphabetic and numeric characters
// kept: "Code - OSS" is "codeoss", "gtk-3.0" is "gtk30".
std::string normalize_name(std::string_view text);

// Where programs are looked up, under the host's root: PATH's entries (none when unset or not
// UTF-8), the eight system folders, then ~/.local/bin. Duplicates kept;
// nothing is checked on disk.
std::vector<std::filesystem::path> program_dirs(const core::Host& host);

using NameSet = std::unordered_set<std::string>;

// The pieces of the installed-name set, each adding the names of one source.
// A "${Package}" listing: each name, and its "-" pieces of 4 bytes or more.
void add_package_names(NameSet& set, std::string_view listing);
// One entry of a language package folder (node_modules, site-packages,
// ~/.cargo/bin): its leading word without "@" and "cargo-" when longer than
// 3 bytes, and the whole name.
void add_language_entry(NameSet& set, std::string_view file_name);
// One Flatpak application folder: the whole id and its last dotted part.
void add_flatpak_entry(NameSet& set, std::string_view file_name);
// The names of snapd's installed snaps (an array of snap objects).
void add_snap_names(NameSet& set, const core::json& snaps);
// The "id", "name" and "exec" of launcher rows, whole and in pieces of 4
// bytes or more.
void add_launcher_names(NameSet& set, const core::json& rows);

// The language package folders, in the order they are read (the nvm and
// ~/.local/lib ones as listed); the system ones are the host's.
std::vector<std::filesystem::path> language_folders(const core::Host& host, const std::filesystem::path& home);
// Everything installed on the host, read afresh, with the package names of
// `dpkg-query -W -f='${Package}\n'`; another source that fails adds nothing.
NameSet installed_names(const core::Host& host, std::string_view package_listing);

// A normalised folder name that an installed name of 4 bytes or more
// contains or is contained in (the latter only for names over 3 bytes).
bool related_to_installed(std::string_view name, const NameSet& installed);

// "likely" past 180 idle days, "possible" past 60, else "low"; "low" too
// when the newest change lies in the future (idle unknown).
std::string_view confidence(std::optional<uint64_t> idle_days);

// {"items", "total"} of the three roots under `home`, largest first.
core::json leftover_data(const std::filesystem::path& home, const NameSet& installed, int64_t now);

// "cleanup.orphaned_data": always "partial", the reason saying it is a guess.
core::Envelope orphaned_data(const core::Host& host);

}  // namespace cleanup
