#pragma once
// Desktop entry files (.desktop launchers): the keys of their main group, the
// folders launchers are looked up in, and the lookup of one launcher by id.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/host.hpp"

namespace software {

// Keys exactly as written (Name and Name[de] are two keys) to raw, trimmed
// values; only the "[Desktop Entry]" group, first occurrence of a key wins.
using DesktopEntry = std::unordered_map<std::string, std::string>;

DesktopEntry parse_desktop_entry(std::string_view text);
// Only the given keys kept, for readers of many files that need few keys.
DesktopEntry parse_desktop_entry(std::string_view text, std::span<const std::string_view> keys);
// Empty when the file cannot be read or is not UTF-8 text. Launcher folders
// are outside input: anything but a regular file (a FIFO would block, a
// device never end) and files over kDesktopFileCap bytes read as empty.
inline constexpr size_t kDesktopFileCap = 4 << 20;
DesktopEntry desktop_entry(const std::filesystem::path& path);
// The same for a name in an open folder; `known_regular` when the listing
// already said it is a regular file (not a link), so it is not checked twice.
// Given `keys`, only those are kept.
DesktopEntry desktop_entry_at(int dirfd, const char* name, bool known_regular = false,
                              std::span<const std::string_view> keys = {});

// The six application folders, the user's own first (so a user's copy hides
// the system's): ~/.local/share/applications, /usr/share/applications,
// /usr/local/share/applications, /var/lib/snapd/desktop/applications,
// /var/lib/flatpak/exports/share/applications and
// ~/.local/share/flatpak/exports/share/applications. The system folders
// are the host's; the home folder is the user's.
std::vector<std::filesystem::path> app_dirs(const core::Host& host);

// The first of the folders, in order, holding a regular file (links
// followed) named `name`, as the joined path.
std::optional<std::filesystem::path> first_existing_path(const std::vector<std::filesystem::path>& folders,
                                                         std::string_view name);

// The full path of the first folder's regular file (links followed) named
// `id`; nothing for an id holding "/" or NUL, without looking.
std::optional<std::string> find_desktop_file(const core::Host& host, std::string_view id);

}  // namespace software
