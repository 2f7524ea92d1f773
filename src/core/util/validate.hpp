#pragma once
// Checks for values from outside before they reach a command or a file
// operation. Every validator fails with the "invalid_input" error of
// ensure_valid; none of them accepts a value that a tool could read as an
// option where the value becomes an operand.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace core::util {

// Success, or invalid_input "Invalid {what}: {first 80 characters of value}".
AppResult<void> ensure_valid(bool ok, std::string_view what, std::string_view value);

AppResult<void> validate_hostname(std::string_view value);
// Also requires /usr/share/zoneinfo/<value> to be a regular file.
AppResult<void> validate_timezone(std::string_view value);
// The form of a block device path, "/dev/sda" and kin; nothing is looked at.
bool block_device_path(std::string_view value);
// Also requires the device path to exist.
AppResult<void> validate_block_device(std::string_view value);
AppResult<void> validate_container_id(std::string_view value);
AppResult<void> validate_host(std::string_view value);
AppResult<void> validate_fs_label(std::string_view value);
AppResult<void> validate_snap_channel(std::string_view value);
AppResult<void> validate_ip(std::string_view value);
AppResult<void> validate_package(std::string_view value);
// An absolute path without ".." pieces or NUL, returned unchanged.
AppResult<std::filesystem::path> validate_path(std::string_view value);
// A folder the user chose to save a file into: a valid path to an existing
// folder that is not protected, by its name or by where its links lead. The
// folder as the file system resolves it; otherwise invalid_input "Choose a
// folder in your home or on removable media" (or validate_path's error).
AppResult<std::filesystem::path> validate_save_folder(std::string_view value);
AppResult<void> validate_snap_name(std::string_view value);
AppResult<void> validate_ssid(std::string_view value);
AppResult<void> validate_unit(std::string_view value);
AppResult<void> validate_user_name(std::string_view value);
AppResult<void> validate_connection_uuid(std::string_view value);
AppResult<void> validate_group_name(std::string_view value);
AppResult<void> validate_interface(std::string_view value);
AppResult<void> validate_kernel_module(std::string_view value);
AppResult<void> validate_bluetooth_address(std::string_view value);
AppResult<void> validate_flatpak_id(std::string_view value);

// Whether the system must not write into, move or delete this path: system
// folders and everything outside the home folder, /media, /mnt, /tmp and
// /run/media. The answer for destination folders (the home folder and "/tmp"
// themselves are fine).
bool is_protected_path(const std::filesystem::path& path);
// The same over a path's text, without building a path (asked per entry).
bool is_protected_path_text(std::string_view path);
// The rule for destructive use (delete, move, trash, restore target): as
// above, and the home folder, /tmp, /mnt, /media and /run/media themselves
// are protected too; only what lies strictly below them is allowed.
bool is_protected_for_removal(const std::filesystem::path& path);
// The same rules applied to the path as the file system resolves it now
// (symbolic links followed), for callers about to act on it. For removal
// the last component is not followed (the link itself is what goes); any
// failure to resolve counts as protected.
bool canonical_protected(const std::filesystem::path& path, bool for_removal);

// Whether a variable or key name looks as if it holds a secret.
bool is_secret_name(std::string_view name);

}  // namespace core::util
