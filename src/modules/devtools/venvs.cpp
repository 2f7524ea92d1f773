/*
 * Finds Python virtual environments by their pyvenv.cfg and lists conda environments from their
 * usual folders. venvs() runs search_root() for each entry of VENV_ROOTS; the walk hands folders
 * and links to add_if_venv(), which parses the file and appends to one shared array. Conda entries
 * go into a second array without a walk.
 */
#include "modules/devtools/venvs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/devtools/tables.hpp"
#include "modules/mod.hpp"

namespace devtools {
namespace fs = std::filesystem;
using core::json;
using core::util::WalkControl;
using core::util::WalkEntry;
using core::util::WalkType;

namespace {

// pyvenv.cfg is a handful of lines; a FIFO or an endless file in its place
// must not hang the query.
constexpr size_t kCfgCap = 64 * 1024;

// Without a slash the whole text is the name.
std::string_view last_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

void add_if_venv(std::string_view path, json& rows) {
  const fs::path dir(path);
  const fs::path cfg = dir / "pyvenv.cfg";
  std::error_code ec;
  // Follows links, and also turns away a folder or a FIFO of that name before anything is opened.
  if (!fs::is_regular_file(cfg, ec)) return;
  std::string text;
  // When the read gives nothing, the text stays empty and the environment is still listed, with
  // null version and home.
  if (auto read = core::util::read_regular_file(cfg, kCfgCap)) text = core::util::repair_utf8(*read);
  auto parsed = parse_pyvenv_cfg(text);
  rows.push_back({{"path", core::util::repair_utf8(path)},
                  {"version", optional_text(parsed.version)},
                  {"home", optional_text(parsed.home)},
                  {"size", modules::dir_size_fast(dir)}});
}

// Depth first, links not followed, down to `deepest`, leaving out the
// folders no search enters.
void search_root(const fs::path& root, int deepest, bool is_home, json& rows) {
  core::util::WalkOptions opt;
  opt.follow_start_link = true;  // a home folder reached through a link is still searched
  opt.same_filesystem = false;
  opt.metadata = false;
  core::util::walk(root.native(), opt, [&](const WalkEntry& e) {
    // An entry that can't be read is passed over, so one closed folder doesn't end the search.
    if (e.is_error()) return WalkControl::Continue;
    if (e.depth > 0) {
      // The root at depth 0 is exempt, so a home folder that happens to be called "snap" is still
      // searched.
      const std::string_view name = last_name(e.path);
      // ".local" is left out only directly below home; its share/virtualenvs folder is a root of
      // its own in VENV_ROOTS.
      const bool skipped = std::find(VENV_SKIP.begin(), VENV_SKIP.end(), name) != VENV_SKIP.end() ||
                           (is_home && e.depth == 1 && name == ".local");
      if (skipped) return WalkControl::SkipChildren;
    }
    // Only folders and links (a link to an environment counts) hold one.
    if (e.type == WalkType::Directory || e.type == WalkType::Symlink) add_if_venv(e.path, rows);
    // Comes after the test above, so entries at the deepest level are still checked but not
    // entered.
    return e.depth >= deepest ? WalkControl::SkipChildren : WalkControl::Continue;
  });
}

}  // namespace

// The first matching line wins for each key, and the spacing must be exactly " = ". "version =
// 3.12.3" gives "3.12.3", and "version_info = 3.11.4.final.0" gives "3.11.4.final.0".
PyvenvCfg parse_pyvenv_cfg(std::string_view text) {
  PyvenvCfg out;
  for (std::string_view line : core::util::split_lines(text)) {
    if (!out.version) {
      for (std::string_view prefix : {"version = ", "version_info = "})
        if (line.starts_with(prefix)) {
          out.version = std::string(line.substr(prefix.size()));
          break;
        }
    }
    // 7 is the length of "home = ".
    if (!out.home && line.starts_with("home = ")) out.home = std::string(line.substr(7));
  }
  return out;
}

core::Envelope venvs(const core::Host& host) {
  const fs::path home = host.home_dir();
  json rows = json::array();
  for (const auto& root : VENV_ROOTS) {
    // An empty folder means home itself and also switches on the ".local" rule in search_root.
    search_root(root.folder.empty() ? home : home / root.folder, root.deepest, root.folder.empty(), rows);
  }

  json conda = json::array();
  for (std::string_view rel : CONDA_DIRS) {
    std::error_code ec;
    // A conda folder that doesn't exist sets `ec` at once and adds nothing.
    for (fs::directory_iterator it(home / rel, ec), end; !ec && it != end; it.increment(ec))
      conda.push_back({{"path", core::util::repair_utf8(it->path().native())}, {"conda", true}});
  }
  return core::envelope::ok({{"venvs", std::move(rows)}, {"conda", std::move(conda)}});
}

}  // namespace devtools
