#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace core::util {

std::string current_user();
std::filesystem::path home_dir();
// Created (with parents) on every call; failures to create are left to the
// caller's own read or write.
std::filesystem::path config_dir();
std::filesystem::path data_dir();
std::filesystem::path data_subdir(const std::string& name);
// Whole file as trimmed UTF-8 text; nothing when unreadable, not UTF-8 or blank.
std::optional<std::string> read_trimmed(const std::filesystem::path& path);
// Reads a descriptor to its end into out (appending); 0, or the errno of a
// failed read with what came before kept.
int read_all(int fd, std::string& out);
// Writes all of text to a descriptor (retrying short writes and EINTR); 0, or
// the errno of the failed write.
int write_all(int fd, std::string_view text);
// Whole file as bytes; nothing when unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);
bool is_valid_utf8(std::string_view s);
// Trim ASCII and Unicode white space at both ends.
std::string trim(std::string_view s);

}  // namespace core::util

namespace core::compat {
// Permission bits for a Unix mode such as 0600.
std::filesystem::perms permissions_from_mode(unsigned mode);
}  // namespace core::compat
