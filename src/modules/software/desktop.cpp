#include "modules/software/desktop.hpp"

#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"

namespace software {
namespace fs = std::filesystem;

DesktopEntry parse_desktop_entry(std::string_view text) {
  DesktopEntry out;
  bool main_group = false;
  for (std::string_view raw : core::util::split_lines(text)) {
    std::string_view line = core::util::trim_view(raw);
    if (line.starts_with('[')) {
      main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!main_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.try_emplace(std::string(core::util::trim_view(line.substr(0, eq))),
                    std::string(core::util::trim_view(line.substr(eq + 1))));
  }
  return out;
}

DesktopEntry desktop_entry(const fs::path& path) {
  auto r = core::util::read_own_file(path, kDesktopFileCap);
  if (r.state != core::util::OwnRead::State::Text || !core::util::is_valid_utf8(r.text)) return {};
  return parse_desktop_entry(r.text);
}

std::vector<fs::path> app_dirs(const fs::path& root) {
  const fs::path home = core::util::home_dir();
  return {home / ".local/share/applications",
          root / "usr/share/applications",
          root / "usr/local/share/applications",
          root / "var/lib/snapd/desktop/applications",
          root / "var/lib/flatpak/exports/share/applications",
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

std::optional<std::string> find_desktop_file(std::string_view id, const fs::path& root) {
  // A NUL would cut the name short at the system call.
  if (id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos) return std::nullopt;
  auto p = first_existing_path(app_dirs(root), id);
  if (!p) return std::nullopt;
  return core::util::repair_utf8(p->native());
}

}  // namespace software
