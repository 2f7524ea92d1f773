/*
 * Searches a chosen folder for software projects and measures each one along with its rebuildable
 * subfolders. projects first refuses paths that are invalid, not folders, or inside kernel file
 * systems, then walks the tree from the descriptor it checked. A folder holding one of the
 * PROJECT_MARKERS becomes a row through project_row. Rows are sorted by size at the end, and
 * entries that could not be read make the reply partial.
 */
#include "modules/devtools/projects.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/util/collections.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "core/util/walk_skips.hpp"
#include "modules/devtools/tables.hpp"
#include "modules/mod.hpp"
#include "modules/storage/scan.hpp"

namespace devtools {
namespace fs = std::filesystem;
using core::json;
using core::util::WalkControl;
using core::util::WalkEntry;
using core::util::WalkType;

namespace {

constexpr std::string_view kNote =
    "Regenerable folders (node_modules, target, .venv …) can be deleted from the file manager and rebuilt by the "
    "project's build tool.";
// Folders at this depth are still tested for a marker, but not entered.
constexpr int kDeepest = 4;
constexpr size_t kMaxRows = 300;  // the walk stops once the list holds more

core::Envelope choose_a_folder() {
  return core::envelope::avail(core::envelope::Status::Unsupported, "Choose a folder", nullptr);
}

bool in_kernel_tree(std::string_view real) {
  // The character after the prefix must be a slash or the end: /proc and /proc/1 match, /process
  // does not.
  for (std::string_view top : {"/proc", "/sys", "/dev"})
    if (real.starts_with(top) && (real.size() == top.size() || real[top.size()] == '/')) return true;
  return false;
}

// The final component, trailing slashes ignored.
std::string_view last_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/a/b/" gives b, a name without a slash gives itself, and "/" gives an empty name because the
  // loop above keeps its last character.
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<std::string_view> marker_of(const fs::path& dir) {
  // The table's order decides the kind when a folder holds several markers.
  for (std::string_view marker : PROJECT_MARKERS) {
    std::error_code ec;
    if (fs::exists(dir / marker, ec)) return marker;
  }
  return std::nullopt;
}

json project_row(std::string_view path, std::string_view kind) {
  const fs::path dir(path);
  json regenerable = json::array();
  uint64_t total = 0;
  // Only direct children of the project are looked at.
  for (std::string_view name : REGENERABLE_DIRS) {
    std::error_code ec;
    if (!fs::exists(dir / name, ec)) continue;
    const uint64_t size = modules::dir_size_fast(dir / name);
    total += size;
    regenerable.push_back({{"dir", name}, {"size", size}});
  }
  return {{"path", core::util::repair_utf8(path)},
          {"kind", kind},
          {"size", modules::dir_size_fast(dir)},
          {"regenerable", std::move(regenerable)},
          {"regenerable_total", total}};
}

}  // namespace

core::Envelope projects(std::string_view path) {
  if (!core::util::validate_path(path)) return choose_a_folder();
  const std::string given(path);
  // The folder checked is the folder walked: one descriptor for both.
  core::util::UniqueFd fd(::open(given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return choose_a_folder();
  std::error_code ec;
  const fs::path real = fs::canonical(given, ec);
  const std::set<dev_t> kernel_devices = storage::virtual_devices();
  // Three tests, as each misses cases the others catch: the path as typed, the path with links
  // resolved, and the device, which also finds a kernel file system mounted somewhere else. If
  // canonical fails, its test is skipped and the other two still decide.
  if (in_kernel_tree(given) || (!ec && in_kernel_tree(real.native())) || kernel_devices.count(st.st_dev))
    return choose_a_folder();

  json rows = json::array();
  core::util::WalkOptions opt;
  // Projects on other disks mounted below the folder are included, which is why the callback has
  // to check devices itself.
  opt.same_filesystem = false;
  opt.metadata = false;  // folders' metadata is always read
  core::util::WalkSkips skips;
  core::util::walk_fd(fd.get(), given, opt, [&](const WalkEntry& e) {
    if (e.is_error()) {
      // An unreadable entry is noted and the walk goes on; the notes become the partial reply's
      // reason.
      skips.add(e.path, e.error);
      return WalkControl::Continue;
    }
    // Comes before the marker test, so a skipped folder is neither listed as a project nor
    // entered.
    if (listed(WALK_SKIP, last_name(e.path))) return WalkControl::SkipChildren;
    if (e.type != WalkType::Directory) return WalkControl::Continue;
    // procfs, sysfs or devtmpfs mounted below the folder is never entered.
    if (e.st && kernel_devices.count(static_cast<dev_t>(e.st->dev))) return WalkControl::SkipChildren;
    if (auto kind = marker_of(fs::path(e.path))) {
      rows.push_back(project_row(e.path, *kind));
      // Tested after adding, so row 301 is kept and ends the walk. Sorting happens later, so a cut
      // list holds the projects found first, not the largest.
      if (rows.size() > kMaxRows) return WalkControl::Stop;
    }
    // The walk continues below a project, so a project nested in another gets its own row.
    return e.depth >= kDeepest ? WalkControl::SkipChildren : WalkControl::Continue;
  });
  core::util::sort_by_size_desc(rows);
  json data{{"projects", std::move(rows)}, {"note", kNote}};
  if (!skips.empty()) return core::envelope::avail(core::envelope::Status::Partial, skips.reason(), std::move(data));
  return core::envelope::ok(std::move(data));
}

}  // namespace devtools
