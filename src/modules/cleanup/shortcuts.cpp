/*
 * Finds launchers and symbolic links in the user's own folders that lead nowhere. broken_shortcuts
 * gathers the home folder, the program directories and the desktop folder, then shortcut_findings
 * walks each folder once. In launcher folders a .desktop file goes to launcher_problem, which
 * returns a reason or nothing; other entries are reported when they are links whose target cannot
 * be reached. The code only reads: it removes and changes nothing on disk.
 */
#include "modules/cleanup/shortcuts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/cleanup/leftovers.hpp"
#include "modules/mod.hpp"

namespace cleanup {
namespace fs = std::filesystem;
using core::json;

namespace {

// Sent with every reply, also when no item was found.
constexpr std::string_view kNote =
    "Only entries in your own folders are listed. System launchers belong to packages and are never touched. "
    "Removing moves the file to Trash.";

// Takes off every leading and trailing q, paired or not, so a lone opening quote goes too. A text
// made only of q comes back empty, which exec_program relies on.
std::string_view strip_all(std::string_view w, char q) {
  while (!w.empty() && w.front() == q) w.remove_prefix(1);
  while (!w.empty() && w.back() == q) w.remove_suffix(1);
  return w;
}

// Existence as the shell would see it: links followed, type and permission
// not looked at.
bool exists_followed(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Uses lstat, so a link counts as present even when its target is gone.
bool entry_exists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The Flatpak application a "flatpak run" line starts: its last dotted word
// that is neither a field code, an option nor a file-forwarding marker.
std::optional<std::string_view> flatpak_app_id(std::string_view exec) {
  // Each match overwrites the one before. In "flatpak run --command=tool org.example.App @@u %U
  // @@" only org.example.App has a dot and an allowed first character, so it is the result.
  std::optional<std::string_view> id;
  for (std::string_view w : core::util::split_words(exec))
    if (w.find('.') != std::string_view::npos && !w.starts_with('%') && !w.starts_with('-') && !w.starts_with('@'))
      id = w;
  return id;
}

// File names on Linux are arbitrary bytes, while the JSON library throws on invalid UTF-8 when it
// writes a text out, so paths are repaired before they enter a reply.
std::string lossy(const fs::path& p) { return core::util::repair_utf8(std::string_view(p.native())); }

// A link whose target cannot be reached: its target as text (empty when the
// link cannot be read).
std::optional<std::string> dangling_target(const fs::path& p) {
  // The link test must come before the stat call, which reuses the same buffer. stat follows the
  // link and fails for a missing target, a loop of links or a directory that may not be searched.
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  if (::stat(p.c_str(), &st) == 0) return std::nullopt;
  std::error_code ec;
  fs::path target = fs::read_symlink(p, ec);
  return ec ? std::string() : lossy(target);
}

}  // namespace

// For example, env LANG=C "/opt/tool/run" --fast gives /opt/tool/run: env and the assignment are
// passed over, the quotes trimmed, and the search stops at the first word left.
std::string exec_program(std::string_view exec) {
  for (std::string_view word : core::util::split_words(exec)) {
    std::string_view w = strip_all(strip_all(word, '"'), '\'');
    if (w.empty()) return {};
    if (w == "env") continue;
    if (w.find('=') != std::string_view::npos && w.find('/') == std::string_view::npos) continue;
    if (w.starts_with('-')) continue;
    return std::string(w);
  }
  return {};
}

// The checks run from cheap to specific: entry type, empty command, Flatpak, then the program
// itself. Whatever cannot be judged returns nothing, so a doubtful launcher is not reported as
// broken.
std::optional<std::string> launcher_problem(const core::Host& host, const software::DesktopEntry& entry,
                                            const fs::path& home, const std::vector<fs::path>& program_dirs) {
  auto value = [&](const char* key) -> const std::string* {
    auto it = entry.find(key);
    return it == entry.end() ? nullptr : &it->second;
  };
  // A missing Type is treated like Application; links and directories have no program to look for.
  if (const std::string* type = value("Type"); type && *type != "Application") return std::nullopt;
  const std::string* exec_value = value("Exec");
  const std::string exec = exec_value ? *exec_value : std::string();
  if (core::util::trim_view(exec).empty()) return std::string("No Exec= command");

  if (exec.find("flatpak run") != std::string::npos) {
    auto id = flatpak_app_id(exec);
    if (!id) return std::nullopt;
    const std::string name(*id);
    // A per-user or a system-wide installation is enough. Only the system path goes through
    // host.path.
    if (entry_exists(home / ".local/share/flatpak/app" / name) || entry_exists(host.path("/var/lib/flatpak/app") / name))
      return std::nullopt;
    return "Flatpak app " + name + " is not installed";
  }

  const std::string* try_exec = value("TryExec");
  // When TryExec is present it decides alone, and Exec is not searched.
  const std::string program = try_exec ? *try_exec : exec_program(exec);
  if (program.empty()) return std::nullopt;
  std::string p = program;
  if (size_t tilde = p.find('~'); tilde != std::string::npos) p.replace(tilde, 1, home.native());
  bool found = false;
  if (p.find('/') != std::string::npos) {
    // A path into the home folder is the account's; any other is the machine's.
    const fs::path path(p);
    // With home /home/u, /home/u/bin/x becomes bin/x, while /usr/bin/x becomes ../../usr/bin/x,
    // whose first part marks it as outside. The emptiness test has to precede the look at that
    // first part.
    const fs::path in_home = path.lexically_relative(home);
    const bool machines = path.is_absolute() && (home.empty() || in_home.empty() || *in_home.begin() == "..");
    found = exists_followed(machines ? host.path(p).native() : p);
  } else {
    for (const fs::path& dir : program_dirs)
      if (exists_followed((dir / p).native())) {
        found = true;
        break;
      }
  }
  if (found) return std::nullopt;
  return "Program not found: " + program;
}

std::vector<ShortcutFolder> shortcut_folders(const fs::path& home, const std::optional<fs::path>& desktop) {
  std::vector<ShortcutFolder> out;
  // Without a desktop folder its entry is left out and the other three remain.
  if (desktop) out.push_back({*desktop, "Desktop", true});
  out.push_back({home / ".local/share/applications", "Application menu (yours)", true});
  out.push_back({home / ".config/autostart", "Startup applications", true});
  out.push_back({home / ".local/bin", "~/.local/bin", false});
  return out;
}

json shortcut_findings(const core::Host& host, const std::vector<ShortcutFolder>& folders, const fs::path& home,
                       const std::vector<fs::path>& program_dirs) {
  json items = json::array();
  for (const ShortcutFolder& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder.dir, ec), end;
    // A folder that is missing or unreadable sets ec, so the loop does not start. An error midway
    // ends this folder only, since ec is fresh for the next one.
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& path = it->path();
      const std::string file_name = path.filename().native();
      // Such a file is judged as a launcher only and never reaches the link test below, so one
      // file gives at most one item.
      if (folder.launchers && path.extension() == ".desktop") {
        software::DesktopEntry entry = software::desktop_entry(path);
        auto reason = launcher_problem(host, entry, home, program_dirs);
        if (!reason) continue;
        auto name = entry.find("Name");
        items.push_back({{"path", lossy(path)},
                         {"name", name == entry.end() ? json(nullptr) : json(name->second)},
                         {"place", folder.place},
                         {"reason", *reason},
                         {"kind", "launcher"}});
        continue;
      }
      if (auto target = dangling_target(path))
        items.push_back({{"path", lossy(path)},
                         {"name", core::util::repair_utf8(std::string_view(file_name))},
                         {"place", folder.place},
                         {"reason", "Link target missing: " + *target},
                         {"kind", "symlink"}});
    }
  }
  return items;
}

core::Envelope broken_shortcuts(const core::Host& host) {
  const fs::path home = host.home_dir();
  const std::vector<fs::path> dirs = program_dirs(host);
  // This guess stands when xdg-user-dir cannot be run or exits with a failure; a successful run
  // replaces it, even with nothing.
  std::optional<fs::path> desktop = home / "Desktop";
  if (auto r = host.run("xdg-user-dir", {"DESKTOP"}, std::chrono::seconds(30)); r && r->code == 0) {
    std::string printed = core::util::trim(r->out);
    desktop = printed.empty() ? std::nullopt : std::optional<fs::path>(printed);
  }
  json data = {{"items", shortcut_findings(host, shortcut_folders(home, desktop), home, dirs)}, {"note", kNote}};
  return modules::ok(std::move(data));
}

}  // namespace cleanup
