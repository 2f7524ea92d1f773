#include "modules/software/desktop.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/util/folders.hpp"
#include "core/util/text.hpp"

namespace software {
namespace fs = std::filesystem;

namespace {

template <class Keep>
DesktopEntry parse_entry(std::string_view text, Keep&& keep) {
  DesktopEntry out;
  bool main_group = false;
  // Lines end at "\n"; a "\r" before it goes with the trimming.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = core::util::trim_view(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('[')) {
      main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!main_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = core::util::trim_view(line.substr(0, eq));
    if (!keep(key)) continue;
    out.try_emplace(std::string(key), std::string(core::util::trim_view(line.substr(eq + 1))));
  }
  return out;
}

}  // namespace

DesktopEntry parse_desktop_entry(std::string_view text) {
  return parse_entry(text, [](std::string_view) { return true; });
}

DesktopEntry parse_desktop_entry(std::string_view text, std::span<const std::string_view> keys) {
  return parse_entry(text, [&](std::string_view key) {
    for (std::string_view k : keys)
      if (k == key) return true;
    return false;
  });
}

namespace {

// The bytes of a regular file of at most kDesktopFileCap bytes. Launcher
// lists read thousands of small files, so this costs four system calls a file
// where it can: the open is relative to the folder, a size read from fstat
// sizes the one read, and the folder listing's type spares the check before
// opening (which keeps devices, whose open alone can act, unopened).
// The text goes to `text`, whose buffer the caller reuses from file to file.
bool read_regular(int dirfd, const char* name, bool known_regular, std::string& text) {
  struct stat st;
  if (!known_regular && (::fstatat(dirfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))) return false;
  int fd = ::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kDesktopFileCap) {
    size_t len = 0, want = static_cast<size_t>(st.st_size) + 1;  // a shorter read is the end
    ok = true;
    for (;;) {
      text.resize(len + want);
      ssize_t n = ::read(fd, text.data() + len, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      len += static_cast<size_t>(n);
      if (len > kDesktopFileCap) {
        ok = false;
        break;
      }
      if (static_cast<size_t>(n) < want) break;
      want = 4096;  // it grew since fstat
    }
    text.resize(ok ? len : 0);
  }
  ::close(fd);
  return ok;
}

DesktopEntry entry_of(int dirfd, const char* name, bool known_regular, std::span<const std::string_view> keys) {
  thread_local std::string text;
  DesktopEntry out;
  if (read_regular(dirfd, name, known_regular, text) && core::util::is_valid_utf8(text))
    out = keys.empty() ? parse_desktop_entry(text) : parse_desktop_entry(text, keys);
  // One odd large file should not keep its buffer for the thread's life.
  if (text.capacity() > (64 << 10)) std::string().swap(text);
  return out;
}

}  // namespace

DesktopEntry desktop_entry(const fs::path& path) { return entry_of(AT_FDCWD, path.c_str(), false, {}); }

DesktopEntry desktop_entry_at(int dirfd, const char* name, bool known_regular,
                              std::span<const std::string_view> keys) {
  return entry_of(dirfd, name, known_regular, keys);
}

std::vector<fs::path> app_dirs(const core::Host& host) {
  const fs::path home = host.home_dir();
  return {home / ".local/share/applications",
          host.path("/usr/share/applications"),
          host.path("/usr/local/share/applications"),
          host.path("/var/lib/snapd/desktop/applications"),
          host.path("/var/lib/flatpak/exports/share/applications"),
          home / ".local/share/flatpak/exports/share/applications"};
}

std::optional<fs::path> first_existing_path(const std::vector<fs::path>& folders, std::string_view name) {
  for (const auto& dir : folders) {
    fs::path p = dir / std::string(name);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::optional<std::string> find_desktop_file(const core::Host& host, std::string_view id) {
  // A NUL would cut the name short at the system call.
  if (id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos) return std::nullopt;
  auto p = first_existing_path(app_dirs(host), id);
  if (!p) return std::nullopt;
  return core::util::repair_utf8(p->native());
}

}  // namespace software
