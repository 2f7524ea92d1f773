/*
 * Empties the user's trash and moves trashed items back to where they came from. Emptying tries
 * gio first and deletes the folder contents directly when gio is absent, exits with an error code
 * or leaves items behind. Restoring takes the original path from each item's info record, checks
 * it as written, again with links resolved and once more through the opened parent folder, and
 * then renames the item into place. Bad ids, unusable records and failure to create the parent
 * folder end the whole call, while other obstacles are collected per item and reported beside the
 * successes.
 */
#include "actions/native/trash.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/native/cleanup_run.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/files/desk.hpp"

namespace actions::native {
namespace fs = std::filesystem;
using core::json;
using files::parse_trash_info;
using files::trash_dir;
using files::trash_summary;
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

// An id is joined to the trash paths and passed to renameat2, so it must be a single path
// component. A slash or ".." would lead out of the folder, and a NUL would cut the name short at
// the system call.
bool plain_name(std::string_view id) {
  return !id.empty() && id.size() <= 255 && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::optional<std::string> read_info(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging if a FIFO carries this name; the fstat below then
  // rejects everything but regular files.
  core::util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() < (1u << 20)) text.append(buf, size_t(n));
  // The loop ends at end of file, on an error or once 1 MiB has been collected. Only a read error
  // or invalid UTF-8 discards the text.
  if (n < 0 || !core::util::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Uses lstat so that a dangling link counts as present.
bool lexists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The folder of `dir_fd` as the file system resolves it.
std::optional<fs::path> real_path_of(int dir_fd) {
  std::error_code ec;
  // The kernel keeps this link pointing at the opened folder, so the answer concerns the
  // descriptor itself and not whatever now sits at the path it was opened by.
  fs::path p = fs::read_symlink(fmt::format("/proc/self/fd/{}", dir_fd), ec);
  if (ec) return std::nullopt;
  return p;
}

}  // namespace

core::AppResult<json> empty_home_trash() {
  const fs::path trash = trash_dir(core::host());
  // The info records go after the files: if deleting a file fails, the call returns with the
  // records intact, and what remains can still be restored.
  for (const char* sub : {"files", "info", "expunged"}) {
    const fs::path dir = trash / sub;
    core::util::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      if (errno == ENOENT) continue;
      return core::AppError::from_errno(errno);
    }
    // Names are collected before anything is removed, so deletions do not disturb a listing in
    // progress.
    std::vector<std::string> names;
    if (int e = core::util::folder_names(fd.get(), names)) return core::AppError::from_errno(e);
    for (const auto& name : names) {
      int r = remove_tree_at(fd.get(), name.c_str());
      // ENOENT means the entry vanished in the meantime, which is the wanted outcome.
      if (r != 0 && r != ENOENT) return core::AppError::from_errno(r);
    }
  }
  return json::object();
}

core::AppResult<json> empty_trash(const core::Host& host) {
  if (host.has_tool("gio")) {
    auto r = host.run("gio", {"trash", "--empty"}, kToolTimeout);
    if (!r) return std::move(r).error();
    // Without a trash backend gio exits 0 and empties nothing.
    if (r->code == 0 && trash_summary(host).first == 0) return json::object();
  }
  return empty_home_trash();
}

core::AppResult<json> restore_from_trash(const std::vector<std::string>& ids) {
  const fs::path trash = trash_dir(core::host());
  json restored = json::array(), problems = json::array();
  std::vector<std::string> restored_paths;
  for (const auto& id : ids) {
    if (!plain_name(id)) return core::AppError::invalid(fmt::format("{} not in Trash", id));
    const fs::path info = trash / "info" / (id + ".trashinfo");
    auto text = read_info(info);
    if (!text) return core::AppError::invalid(fmt::format("{} not in Trash", id));
    auto original = parse_trash_info(*text).path;
    if (!original) return core::AppError::invalid("bad trashinfo");
    const std::string& orig = *original;
    auto problem = [&](std::string text) { problems.push_back(std::move(text)); };
    auto valid = core::util::validate_path(orig);
    const fs::path target0 = valid ? *valid : fs::path();
    // A path ending in a slash has no file name and is refused too, as the rename needs one.
    if (!valid || core::util::is_protected_path(target0) || core::util::is_protected_for_removal(target0) ||
        !target0.has_filename()) {
      problem(fmt::format("{}: protected location", orig));
      continue;
    }
    const fs::path parent = target0.parent_path();
    fs::path ancestor = parent;
    while (!lexists(ancestor) && ancestor.has_relative_path()) ancestor = ancestor.parent_path();
    // The rest of the path as it would lie below the ancestor resolved now.
    std::error_code rec;
    // If /home/u/docs links to /srv/d and the target is /home/u/docs/old/a.txt with old missing,
    // the ancestor is /home/u/docs and resolved becomes /srv/d/old/a.txt. A dangling link stops
    // the search above but makes canonical fail, so the item is refused. This has to precede
    // create_directories, which would otherwise make folders behind the link.
    const fs::path real_ancestor = fs::canonical(ancestor, rec);
    const fs::path resolved = real_ancestor / target0.lexically_relative(ancestor);
    if (rec || core::util::is_protected_path(resolved) || core::util::is_protected_for_removal(resolved)) {
      problem(fmt::format("{}: protected location", orig));
      continue;
    }
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return core::AppError::from_io(ec);
    // Links are followed here, so the folder actually reached is checked again below. The rename
    // uses this same descriptor, so a later swap of the path cannot redirect it.
    core::util::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    core::util::UniqueFd files_fd(::open((trash / "files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    auto real = parent_fd ? real_path_of(parent_fd.get()) : std::nullopt;
    if (!parent_fd || !real || core::util::is_protected_path(*real / target0.filename())) {
      problem(fmt::format("{}: protected location", orig));
      continue;
    }
    if (!files_fd) {
      problem(fmt::format("{}: {}", orig, std::strerror(errno)));
      continue;
    }
    // Never replace what is there, also when it appeared a moment ago.
    std::string name = target0.filename().string();
    fs::path target = target0;
    // RENAME_NOREPLACE makes the existence check and the move one step; testing first and renaming
    // afterwards would leave a gap.
    int rc = ::renameat2(files_fd.get(), id.c_str(), parent_fd.get(), name.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EEXIST) {
      // A taken name a.txt becomes a.txt.restored- plus fourteen digits of local time. If that is
      // taken as well, the item is reported as a problem.
      name += ".restored-" + core::util::local_format(std::time(nullptr), "%Y%m%d%H%M%S");
      target = parent / name;
      rc = ::renameat2(files_fd.get(), id.c_str(), parent_fd.get(), name.c_str(), RENAME_NOREPLACE);
    }
    // The info record is removed only after a successful move, so an item that fails here stays in
    // the trash and can be tried again.
    if (rc != 0) {
      problem(fmt::format("{}: {}", orig, std::strerror(errno)));
      continue;
    }
    ::unlink(info.c_str());
    restored.push_back(target.string());
    restored_paths.push_back(target.string());
  }
  // The status is verified only if no item had a problem and each restored path is still there. An
  // empty id list therefore gives "0 restored" and verified.
  bool all = problems.empty();
  for (const auto& p : restored_paths) all = all && lexists(p);
  std::string detail = fmt::format("{} restored", restored_paths.size());
  if (!problems.empty()) {
    detail += "; ";
    // Reads problems, so it must come before the array is moved into the result. One success and
    // one refusal give "1 restored; /etc/x: protected location".
    for (size_t i = 0; i < problems.size(); ++i) detail += (i ? "; " : "") + problems[i].get<std::string>();
  }
  return json{{"restored", std::move(restored)},
              {"problems", std::move(problems)},
              {"verification", json{{"status", all ? "verified" : "failed"}, {"detail", detail}}}};
}

}  // namespace actions::native
