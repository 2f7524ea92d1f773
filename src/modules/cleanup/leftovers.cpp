/*
 * Guesses which folders in three per-user places belong to software that is gone. orphaned_data
 * asks dpkg-query for the packages, installed_names joins them with commands, language packages,
 * snaps, flatpaks and launchers into one set, and leftover_data lists the folders that match
 * nothing in it, with size and idle time. Folder names and installed names both pass through
 * normalize_name; if one side were normalised differently, matches would be lost. Extra names in
 * the set only hide folders, while a missing source makes installed software look left over.
 */
#include "modules/cleanup/leftovers.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/collections.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/mod.hpp"
#include "modules/software/launchers.hpp"
#include "modules/software/snapd_list.hpp"

namespace cleanup {
namespace fs = std::filesystem;
using core::json;

// The count is part of the type, here and in the header. One name too many fails to compile; one
// too few leaves an empty view, which does no harm because leftover_data drops names under 3 bytes
// first.
const std::array<std::string_view, 107> KNOWN_FOLDERS = {
    "autostart", "dconf", "gtk-2.0", "gtk-3.0", "gtk-4.0", "pulse", "systemd", "fontconfig", "fonts", "ibus",
    "user-dirs.dirs", "user-dirs.locale", "mimeapps.list", "menus", "environment.d", "gnome-session", "nautilus",
    "goa-1.0", "evolution", "keyrings", "applications", "icons", "themes", "Trash", "recently-used.xbel",
    "sounds", "mime", "flatpak", "gvfs-metadata", "tracker", "tracker3", "session", "xdg-desktop-portal",
    "desktop-directories", "backgrounds", "zerlap-orvan", "zorq", "pip", "pypoetry", "npm", "yarn", "pnpm",
    "ubuntu-advantage", "update-notifier", "ibus-table", "gnome-shell", "gnome-control-center",
    "gnome-settings-daemon", "dbus-1", "containers", "wireplumber", "pipewire", "speech-dispatcher", "kwalletd",
    "Code - OSS", "matplotlib", "fish", "zsh", "nvim", "vim", "git", "gh", "htop", "procps", "enchant",
    "gstreamer-1.0", "mesa_shader_cache", "mesa_shader_cache_db", "thumbnails", "babl-0.1", "gegl-0.4", "pki",
    "nano", "less", "bash", "lesshst", "go-build", "jedi", "typescript", "node-gyp", "vscode-cpptools",
    "ms-playwright", "ms-playwright-go", "Microsoft", "JetBrains", "Google", "mozilla", "chromium",
    "BraveSoftware", "org.zerlap.orvan", "doc", "icc", "color", "vulkan", "nvidia", "kioxia", "xorg", "keyboxd",
    "gnupg", "Electron", "ibus-anthy", "cups", "evince", "totem", "eog", "gnome-calculator", "gnome-text-editor",
};

namespace {

constexpr std::string_view kReason =
    "Heuristic: folder names are compared with installed packages, snaps, flatpaks, launchers and commands. Some "
    "apps use unrelated folder names, so review each entry. Nothing is removed automatically; removal moves "
    "folders to Trash.";

struct Root {
  const char* rel;
  const char* label;
};
constexpr Root kRoots[] = {{".config", "~/.config"}, {".local/share", "~/.local/share"}, {".cache", "~/.cache"}};

// File names are plain bytes, and nlohmann::json throws by default when it serialises text that is
// not valid UTF-8.
std::string lossy(std::string_view bytes) { return core::util::repair_utf8(bytes); }

// The file names of a folder in listing order; nothing when it cannot be listed.
template <class F>
void each_name(const fs::path& dir, F&& f) {
  // The error_code forms end the loop where the others would throw; an error halfway keeps the
  // names already passed to f.
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) f(it->path());
}

// Pieces of `text` between any of `seps`, each piece's bytes counted as written.
template <class F>
void each_piece(std::string_view text, std::string_view seps, F&& f) {
  size_t start = 0;
  // The bound is inclusive so the text after the last separator is always passed on, even when
  // empty: "a-" gives "a" and "". The callers here drop empty pieces themselves.
  while (start <= text.size()) {
    size_t cut = text.find_first_of(seps, start);
    if (cut == std::string_view::npos) cut = text.size();
    f(text.substr(start, cut - start));
    start = cut + 1;
  }
}

// The newest modification time in the folder: at most 3000 entries down to
// depth 3, links not followed below it; the folder's own time when none
// gives one.
std::optional<int64_t> newest_change(const fs::path& dir) {
  std::optional<int64_t> newest;
  core::util::WalkOptions opt;
  opt.follow_start_link = true;  // a linked folder is aged by its target, as it is sized
  opt.max_entries = 3000;
  core::util::walk(dir.native(), opt, [&](const core::util::WalkEntry& e) {
    // The time is taken before the depth is looked at, so a folder at depth 3 counts with its own
    // time although its contents are not read.
    if (e.st && (!newest || e.st->mtime > *newest)) newest = e.st->mtime;
    return e.depth >= 3 ? core::util::WalkControl::SkipChildren : core::util::WalkControl::Continue;
  });
  if (!newest) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) newest = st.st_mtime;
  }
  return newest;
}

NameSet known_folder_names() {
  NameSet out;
  for (std::string_view k : KNOWN_FOLDERS) out.insert(normalize_name(k));
  return out;
}

}  // namespace

std::string normalize_name(std::string_view text) {
  const std::string low = core::util::lower_utf8(text);
  std::string out;
  out.reserve(low.size());
  for (size_t i = 0; i < low.size();) {
    const size_t start = i;
    // next_code_point moves i past the character it reads, so the bytes from start to i are that
    // character, and a multi-byte letter is copied whole.
    if (core::util::is_alphanumeric(core::util::next_code_point(low, i))) out.append(low, start, i - start);
  }
  return out;
}

std::vector<fs::path> program_dirs(const core::Host& host) {
  std::vector<fs::path> out;
  if (auto path = host.env_text("PATH"))
    each_piece(*path, ":", [&](std::string_view p) {
      if (!p.empty()) out.push_back(host.path(p));
    });
  for (const char* d : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin", "/snap/bin",
                        "/usr/games"})
    out.push_back(host.path(d));
  out.push_back(host.home_dir() / ".local/bin");
  return out;
}

void add_package_names(NameSet& set, std::string_view listing) {
  for (std::string_view line : core::util::split_lines(listing)) {
    // "libreoffice-core" adds "libreofficecore", "libreoffice" and "core", while "gtk-3" adds only
    // "gtk3". A piece is measured before normalising, so "1.10" passes with 4 bytes and is stored
    // as "110", which can then match only exactly.
    set.insert(normalize_name(line));
    each_piece(line, "-", [&](std::string_view piece) {
      if (piece.size() >= 4) set.insert(normalize_name(piece));
    });
  }
}

void add_language_entry(NameSet& set, std::string_view file_name) {
  std::string_view bare = file_name;
  while (bare.starts_with('@')) bare.remove_prefix(1);
  while (bare.starts_with("cargo-")) bare.remove_prefix(6);
  // Without "-" or "_" the search gives npos and substr keeps the whole word. "cargo-edit" thus
  // adds "edit" and "cargoedit"; "npm" is too short as a word and goes in only as the whole name.
  std::string_view first = bare.substr(0, bare.find_first_of("-_"));
  if (first.size() > 3) set.insert(normalize_name(first));
  set.insert(normalize_name(file_name));
}

void add_flatpak_entry(NameSet& set, std::string_view file_name) {
  set.insert(normalize_name(file_name));
  // "org.gimp.GIMP" adds "orggimpgimp" and "gimp". An id without a dot is inserted twice, which
  // the set absorbs.
  size_t dot = file_name.rfind('.');
  set.insert(normalize_name(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1)));
}

// Members of another shape are skipped, so an odd reply costs names from this source and does not
// throw.
void add_snap_names(NameSet& set, const json& snaps) {
  if (!snaps.is_array()) return;
  for (const json& s : snaps)
    if (s.is_object())
      if (auto it = s.find("name"); it != s.end() && it->is_string())
        set.insert(normalize_name(it->get_ref<const std::string&>()));
}

void add_launcher_names(NameSet& set, const json& rows) {
  if (!rows.is_array()) return;
  for (const json& row : rows) {
    if (!row.is_object()) continue;
    for (const char* key : {"id", "name", "exec"}) {
      auto it = row.find(key);
      if (it == row.end() || !it->is_string()) continue;
      std::string_view v = it->get_ref<const std::string&>();
      while (v.ends_with(".desktop")) v.remove_suffix(8);
      set.insert(normalize_name(v));
      // "org.gnome.Maps.desktop" adds "orggnomemaps", "gnome" and "maps". Common words get in this
      // way as well: once "gnome" is in the set, related_to_installed takes every folder name
      // containing it as installed.
      each_piece(v, ". -_/", [&](std::string_view piece) {
        if (piece.size() >= 4) set.insert(normalize_name(piece));
      });
    }
  }
}

std::vector<fs::path> language_folders(const core::Host& host, const fs::path& home) {
  std::vector<fs::path> out = {host.path("/usr/lib/node_modules"), host.path("/usr/local/lib/node_modules"),
                               home / ".npm-global/lib/node_modules", home / ".cargo/bin",
                               home / ".local/share/pnpm/global/5/node_modules"};
  // nvm keeps a folder for each Node version and ~/.local/lib one for each Python version, so
  // these have to be listed. The paths are not checked here; one that does not exist simply lists
  // nothing later.
  each_name(home / ".nvm/versions/node", [&](const fs::path& p) { out.push_back(p / "lib/node_modules"); });
  each_name(home / ".local/lib", [&](const fs::path& p) { out.push_back(p / "site-packages"); });
  return out;
}

NameSet installed_names(const core::Host& host, std::string_view package_listing) {
  NameSet set;
  const fs::path home = host.home_dir();
  add_package_names(set, package_listing);
  // Commands are added whole, not in pieces, but one of 4 bytes or more still matches longer
  // folder names through related_to_installed.
  for (const fs::path& dir : program_dirs(host))
    each_name(dir, [&](const fs::path& p) { set.insert(normalize_name(lossy(p.filename().native()))); });
  for (const fs::path& dir : language_folders(host, home))
    each_name(dir, [&](const fs::path& p) { add_language_entry(set, lossy(p.filename().native())); });
  if (auto snaps = software::snapd_snaps(host)) add_snap_names(set, snaps.value());
  for (const fs::path& dir : {home / ".local/share/flatpak/app", host.path("/var/lib/flatpak/app")})
    each_name(dir, [&](const fs::path& p) { add_flatpak_entry(set, lossy(p.filename().native())); });
  add_launcher_names(set, software::launchers(host).value["data"]);
  return set;
}

bool related_to_installed(std::string_view name, const NameSet& installed) {
  // A substring test cannot use the hash, so the set is walked until something matches. With
  // "firefox" installed the folder "firefoxesr" is related, and with "codeoss" installed so is
  // "code".
  for (const std::string& k : installed) {
    // Short names occur by chance inside unrelated words, as "git" does in "digitalclock"; an
    // empty name would be found in everything.
    if (k.size() < 4) continue;
    if (name.find(k) != std::string_view::npos) return true;
    if (name.size() > 3 && k.find(name) != std::string::npos) return true;
  }
  return false;
}

std::string_view confidence(std::optional<uint64_t> idle_days) {
  if (!idle_days) return "low";
  // The limits are strict: 181 days is "likely", 180 is "possible" and 60 is "low".
  if (*idle_days > 180) return "likely";
  if (*idle_days > 60) return "possible";
  return "low";
}

json leftover_data(const fs::path& home, const NameSet& installed, int64_t now) {
  const NameSet known = known_folder_names();
  std::vector<json> rows;
  for (const Root& root : kRoots) {
    each_name(home / root.rel, [&](const fs::path& path) {
      const std::string name = lossy(path.filename().native());
      if (name.starts_with('.')) return;
      // stat follows links, so a link to a folder counts as a folder, while a dangling link fails
      // here and is skipped.
      struct stat st;
      if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
      const std::string n = normalize_name(name);
      // The exact lookups are not made redundant by the substring test, which ignores installed
      // names under 4 bytes: a folder "vlc" is recognised only by installed.count. The walk
      // through the whole set comes last because it costs most.
      if (n.size() < 3 || known.count(n) || installed.count(n) || related_to_installed(n, installed)) return;
      std::optional<int64_t> newest = newest_change(path);
      std::optional<uint64_t> idle;
      // A change later than now leaves idle unset; subtracting anyway would give a negative number
      // that turns huge as unsigned and reads as "likely". Days are truncated, so 86399 seconds
      // count as 0.
      if (newest && now >= *newest) idle = static_cast<uint64_t>(now - *newest) / 86400;
      rows.push_back({{"path", lossy(path.native())},
                      {"name", name},
                      {"location", root.label},
                      {"size", modules::dir_size_fast(path)},
                      {"idle_days", idle ? json(*idle) : json(nullptr)},
                      {"confidence", confidence(idle)}});
    });
  }
  core::util::sort_by_size_desc(rows);
  uint64_t total = 0;
  for (const json& r : rows) total += r["size"].get<uint64_t>();
  return {{"items", std::move(rows)}, {"total", total}};
}

core::Envelope orphaned_data(const core::Host& host) {
  // Without the package list every package's folder would read as left over.
  const json none{{"items", json::array()}, {"total", 0}};
  auto listing = host.run("dpkg-query", {"-W", "-f=${Package}\n"}, std::chrono::seconds(30));
  if (!listing) return core::envelope::tool_failure(listing.error(), none);
  // A run that ends with an error may have printed only part of the list, so its output is not
  // used, just as when the tool could not be started.
  if (listing->code != 0) return core::envelope::tool_failure(core::exec::classify_failure("dpkg-query", *listing), none);
  NameSet installed = installed_names(host, listing->out);
  // File times are in seconds and the host's clock in milliseconds.
  const int64_t now = host.wall_ms() / 1000;
  return modules::avail(modules::Status::Partial, kReason, leftover_data(host.home_dir(), installed, now));
}

}  // namespace cleanup

