/*
 * Reads login autostart entries and checks that a path names one. Both readers, autostart_enabled
 * and autostart_delay_of, go through effective_keys, so they agree on which file counts.
 * validate_autostart_entry builds on autostart_dirs and is_directly_in to accept only files placed
 * directly in a known folder.
 */
#include "modules/services/autostart.hpp"

#include <charconv>

#include "core/util/folders.hpp"
#include "core/util/validate.hpp"
#include "modules/software/desktop.hpp"

namespace services {
namespace fs = std::filesystem;

namespace {
// The pieces of a path without the empty ones that doubled and trailing
// slashes leave.
std::vector<fs::path> pieces(const fs::path& p) {
  // Iterating "/a//b/" ends with an empty piece for the trailing slash; without it the path
  // compares equal to "/a/b".
  std::vector<fs::path> out;
  for (const auto& piece : p)
    if (!piece.empty()) out.push_back(piece);
  return out;
}

// The user copy when it exists, else the entry.
software::DesktopEntry effective_keys(const core::Host& host, std::string_view entry) {
  fs::path copy = user_copy_of(host, entry);
  std::error_code ec;
  // The copy replaces the entry as a whole. A key missing from the copy counts as unset, even if
  // the system entry has it.
  if (fs::exists(copy, ec)) return software::desktop_entry(copy);
  return software::desktop_entry(fs::path(std::string(entry)));
}
}  // namespace

namespace {
fs::path user_autostart_dir(const core::Host& host) { return host.home_dir() / ".config/autostart"; }
}  // namespace

std::vector<fs::path> autostart_dirs(const core::Host& host) {
  return {user_autostart_dir(host), host.path("/etc/xdg/autostart")};
}

fs::path user_copy_of(const core::Host& host, std::string_view entry) {
  return user_autostart_dir(host) / fs::path(std::string(entry)).filename();
}

bool autostart_enabled(const core::Host& host, std::string_view entry) {
  auto keys = effective_keys(host, entry);
  if (auto h = keys.find("Hidden"); h != keys.end() && h->second == "true") return false;
  if (auto e = keys.find("X-GNOME-Autostart-enabled"); e != keys.end() && e->second == "false") return false;
  return true;
}

std::optional<uint32_t> autostart_delay_of(const core::Host& host, std::string_view entry) {
  // A path ending in a slash has no file name, and the user copy's path would then be the
  // autostart folder itself.
  if (fs::path(std::string(entry)).filename().empty()) return std::nullopt;
  auto keys = effective_keys(host, entry);
  auto it = keys.find("X-GNOME-Autostart-Delay");
  if (it == keys.end()) return std::nullopt;
  std::string_view s = it->second;
  if (s.starts_with('+')) s.remove_prefix(1);
  // Checked before the conversion, so "-5", "1.5" and "10s" are all refused, while "+30" has lost
  // its sign by now and gives 30.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits alone can still overflow: 4294967296 is one more than 32 bits hold and gives nothing.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_directly_in(const fs::path& path, const fs::path& dir) {
  auto a = pieces(path.parent_path()), b = pieces(dir);
  // A trailing slash leaves the name empty and its folder as the "parent".
  if (path.filename().empty()) return false;
  // The comparison is on the text of the path; links and ".." are not resolved, so
  // "/etc/xdg/autostart/../x.desktop" does not match.
  return a == b;
}

core::AppResult<void> validate_autostart_entry(std::string_view path, const core::Host& host) {
  auto v = core::util::validate_path(path);
  if (!v) return std::move(v).error();
  const fs::path& p = *v;
  bool placed = false;
  for (const auto& dir : autostart_dirs(host)) placed = placed || is_directly_in(p, dir);
  // A file named just ".desktop" has no extension by the rules of std::filesystem and is refused
  // too.
  if (!placed || p.extension() != ".desktop")
    return core::AppError::make(core::ErrorCode::InvalidInput, "Not an autostart entry");
  std::error_code ec;
  if (!fs::exists(p, ec)) return core::AppError::make(core::ErrorCode::InvalidInput, "Entry not found");
  return {};
}

}  // namespace services
