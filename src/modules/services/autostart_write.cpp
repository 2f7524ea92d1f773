/*
 * Changes autostart entries by rewriting the user's copy. autostart_toggle and autostart_delay
 * each supply a function from old lines to new ones, and rewrite_user_copy does the file work
 * around it: create the folder, copy the entry if needed, read, split, rewrite, replace. Lines
 * that are not concerned pass through with their original text, so comments, translations and
 * other groups survive.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/services/autostart.hpp"

namespace services {
namespace {

namespace fs = std::filesystem;

// The key of a line as the desktop-entry reader sees it; empty for headers,
// comments and lines without "=".
std::string_view key_of(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.starts_with('#') || trimmed.starts_with('[')) return {};
  size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return {};
  return core::util::trim_view(trimmed.substr(0, eq));
}

// The views point into the text held by rewrite_user_copy and are valid only while the rewrite
// function runs, which is why that function returns strings of its own.
struct Line {
  std::string_view text;     // as written
  std::string_view trimmed;  // white space removed at both ends
  std::string_view key;
};

// The user copy, made from the entry when missing, its text and its mode;
// then `rewrite` maps its lines to the new ones, which replace it.
core::AppResult<std::string> rewrite_user_copy(
    const core::Host& host, std::string_view entry, const std::function<std::vector<std::string>(const std::vector<Line>&)>& rewrite) {
  const fs::path source{std::string(entry)};
  const fs::path copy = user_copy_of(host, entry);
  std::error_code ec;
  fs::create_directories(copy.parent_path(), ec);
  if (ec) return core::AppError::from_io(ec);
  // symlink_status looks at the link itself, so a dangling link counts as present and nothing is
  // copied through it; the open below then reports the error.
  if (!fs::exists(fs::symlink_status(copy, ec))) {
    fs::copy_file(source, copy, fs::copy_options::none, ec);
    if (ec) return core::AppError::from_io(ec);
  }
  // Opened only to learn the reason for a failure: read_file says no more than that it failed, and
  // a failure there becomes a plain EIO.
  if (int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC); fd < 0)
    return core::AppError::from_errno(errno);
  else
    ::close(fd);
  auto text = core::util::read_file(copy);
  if (!text) return core::AppError::from_errno(EIO);
  // Text that is not UTF-8 is refused here, before anything is replaced.
  if (!core::util::is_valid_utf8(*text)) return core::AppError::from_errno(EILSEQ);
  struct stat st {};
  // The replacement gets the permission bits of the copy; 0644 stands in when they cannot be read.
  mode_t mode = ::stat(copy.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;

  std::vector<Line> lines;
  for (auto l : core::util::split_lines(*text)) {
    auto t = core::util::trim_view(l);
    lines.push_back({l, t, key_of(t)});
  }
  std::string out;
  for (const auto& l : rewrite(lines)) {
    out += l;
    out.push_back('\n');
  }
  // Reached only with the complete new text in hand, so any earlier failure leaves the copy's
  // contents as they were.
  if (auto r = core::store::replace_file(copy, out, mode); !r) return std::move(r).error();
  return copy.string();
}

}  // namespace

core::AppResult<std::string> autostart_toggle(const core::Host& host, std::string_view entry, bool enabled) {
  const std::string setting = fmt::format("X-GNOME-Autostart-enabled={}", enabled ? "true" : "false");
  return rewrite_user_copy(host, entry, [&](const std::vector<Line>& lines) {
    std::vector<std::string> out;
    bool in_group = false, written = false;
    for (const auto& l : lines) {
      if (l.trimmed.starts_with('[')) {
        // The group is ending without the setting, so it goes in before the next header. Given
        // "[Desktop Entry]", "Name=a", "[Desktop Action x]", it lands after "Name=a"; one line
        // later it would belong to the action.
        if (in_group && !written) {
          out.push_back(setting);
          written = true;
        }
        in_group = l.trimmed == "[Desktop Entry]";
        out.emplace_back(l.text);
      } else if (in_group && (l.key == "X-GNOME-Autostart-enabled" || l.key == "Hidden")) {
        // The first such line is replaced in place; no later one survives.
        if (!written) out.push_back(setting);
        // Set for "Hidden" as well: an entry with only "Hidden=true" gets the setting in that
        // line's place, and the group's later enabled and Hidden lines are dropped.
        written = true;
      } else {
        out.emplace_back(l.text);
      }
    }
    // Covers a [Desktop Entry] group that runs to the end of the file, where no further header
    // triggers the insertion.
    if (!written) out.push_back(setting);
    return out;
  });
}

core::AppResult<std::string> autostart_delay(const core::Host& host, std::string_view entry, uint32_t seconds) {
  return rewrite_user_copy(host, entry, [&](const std::vector<Line>& lines) {
    std::vector<std::string> out;
    bool in_group = false;
    for (const auto& l : lines) {
      if (l.trimmed.starts_with('[')) {
        in_group = l.trimmed == "[Desktop Entry]";
        out.emplace_back(l.text);
        // The new value is written at the header and old ones are dropped further down, so no
        // duplicate remains. With 0 seconds only the dropping takes place.
        if (in_group && seconds > 0) out.push_back(fmt::format("X-GNOME-Autostart-Delay={}", seconds));
      } else if (!(in_group && l.key == "X-GNOME-Autostart-Delay")) {
        out.emplace_back(l.text);
      }
    }
    return out;
  });
}

}  // namespace services
