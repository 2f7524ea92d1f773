// File browser plans: copy, move, rename, trash, delete, shred, folders,
// permissions, owners, links and Trash restore.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "actions/plan/arms.hpp"
#include "core/util/plural.hpp"
#include "actions/plan/routines.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"
#include "modules/storage/usage.hpp"

namespace actions::plan {
namespace fs = std::filesystem;

namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;

// Upper limit for the paths first_paths() puts in a plan's details. Titles still count the full
// selection: with 120 paths the title says 120 and the details list 50.
constexpr size_t kListedPaths = 50;

AppError refused(std::string_view message) { return AppError::make(ErrorCode::Protected, message); }

// Exists as the arms mean it: metadata readable through links, so a
// dangling link does not exist.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder. A path that cannot be read counts
// as none.
bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the last piece itself, so a dangling link is still recognised, though exists()
// reports it as absent. Links in the folders before it are followed as usual.
bool is_link(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Adds a slash unless the folder already ends in one: "/" and "a" give "/a", not "//a". An empty
// folder is treated as the root.
std::string joined_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The path with links resolved; the text itself when it cannot be.
std::string resolved(const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and tidies the rest as text, so a
  // destination not yet created still gets a comparable form.
  fs::path r = fs::weakly_canonical(path, ec);
  return ec ? path : r.string();
}

// Links resolved in the folders, the last piece kept: what a copy or move
// takes hold of (a link is carried as a link).
std::string resolved_entry(const std::string& path) {
  auto name = final_name(path);
  // Without a last piece, as for "/", there is no entry to keep apart and the whole path is
  // resolved.
  if (!name) return resolved(path);
  return joined_path(resolved(parent_text(path)), *name);
}

// Device and inode must both match, since inode numbers repeat across file systems. Two hard links
// to one file therefore count as the same entry.
bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether replacing `target` would take `source` with it: the target is the
// source itself (also reached through other links), the object a linked
// source points to, or a folder the source lies in.
bool target_holds_source(const std::string& target, const std::string& source) {
  // Compares texts alone and covers a target equal to the source or above it without touching the
  // disk.
  if (within_path(source, target)) return true;
  struct stat t, s;
  // Nothing at the target means nothing gets replaced, so the source cannot be lost.
  if (::lstat(target.c_str(), &t) != 0) return false;
  // Both sides are taken without following a final link, which finds the same entry reached by two
  // different routes.
  if (::lstat(source.c_str(), &s) == 0 && same_entry(t, s)) return true;
  // Removing a link at the target removes the link alone.
  if (S_ISLNK(t.st_mode)) return false;
  // Now the source is followed: if it is a link to the target, replacing the target would leave
  // the link pointing at its own copy.
  if (::stat(source.c_str(), &s) == 0 && same_entry(t, s)) return true;
  // Last case: the target is a real folder and the source lies somewhere inside it by a route the
  // text comparison could not see.
  return within_path(resolved_entry(source), resolved(target));
}

std::vector<std::string> first_paths(const std::vector<std::string>& paths) {
  // The smaller of the two counts keeps the end iterator inside the vector for short selections.
  return {paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(std::min(kListedPaths, paths.size()))};
}

}  // namespace

// ---- path texts ----

std::vector<std::string_view> path_pieces(std::string_view path) {
  // Splits at slashes and drops empty pieces and ".", so "/a//./b/" gives "a" and "b". ".." is
  // kept as a piece, and a leading slash leaves no trace. The views point into the caller's text,
  // which must outlive them.
  std::vector<std::string_view> out;
  size_t start = 0;
  // <= lets the loop handle the text after the final slash, even when it is empty. Without a
  // further slash, start becomes size + 1 and the loop ends.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(start, slash - start);
    if (!piece.empty() && piece != ".") out.push_back(piece);
    start = slash + 1;
  }
  return out;
}

// The last piece as a view into path, ignoring trailing slashes; empty for "/" and similar texts,
// so callers have to test it.
std::optional<std::string_view> final_name(std::string_view path) {
  auto pieces = path_pieces(path);
  if (pieces.empty()) return std::nullopt;
  return pieces.back();
}

// Works on the text without asking the disk and returns a tidied absolute path: "/a/b/" gives
// "/a", while "/a" and "/" both give "/".
std::string parent_text(std::string_view path) {
  auto pieces = path_pieces(path);
  if (!pieces.empty()) pieces.pop_back();
  std::string out;
  for (auto p : pieces) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

// Compares whole pieces, so "/a/bc" is not inside "/a/b" as a plain prefix test would claim. A
// path is within itself, and "/" contains every path because it has no pieces.
bool within_path(std::string_view inner, std::string_view outer) {
  auto in = path_pieces(inner), out = path_pieces(outer);
  // The size test must come first; it keeps std::equal from reading past the end of a shorter
  // inner path.
  return in.size() >= out.size() && std::equal(out.begin(), out.end(), in.begin());
}

// "/a/b/c" against "/a" gives "b/c", and equal paths give ".". A path outside the base comes back
// unchanged, so a result is not necessarily relative.
std::string relative_to(std::string_view path, std::string_view base) {
  auto in = path_pieces(path), b = path_pieces(base);
  if (in.size() < b.size() || !std::equal(b.begin(), b.end(), in.begin())) return std::string(path);
  if (in.size() == b.size()) return ".";
  std::string out;
  for (size_t i = b.size(); i < in.size(); ++i) {
    if (!out.empty()) out += '/';
    out += in[i];
  }
  return out;
}

// ---- arms ----

AppResult<Plan> file_transfer(const std::vector<std::string>& sources, const std::string& dest, bool overwrite,
                              bool move, const Machine& m) {
  // A move takes the sources away from where they are, so it is held to the removal guard; a copy
  // leaves them in place.
  auto checked = check_paths(sources, move ? PathGuard::Removal : PathGuard::None);
  if (!checked) return std::move(checked).error();
  if (auto r = require_dir(dest); !r) return std::move(r).error();

  // Compared as written and as the links resolve, so a folder reached
  // through a link to itself is caught too.
  const std::string dest_real = resolved(dest);
  // Copying /a to /a/b is refused here, since dest lies within the source. A source of "/" fails
  // here as well, because every destination is inside it.
  for (const auto& s : sources)
    if (within_path(dest, s) || within_path(dest_real, resolved_entry(s)))
      return AppError::invalid("Cannot copy/move a folder into itself");
  // Replacing the target would remove the source before it is carried over.
  for (const auto& s : sources) {
    auto name = final_name(s);
    // Tested even when overwrite is off: a source copied into its own folder is refused, not
    // reported as a name conflict.
    if (name && target_holds_source(joined_path(dest, *name), s)) return AppError::invalid("Source and destination are the same");
  }

  const uint64_t total = paths_total_size(*checked);
  std::vector<std::string> conflicts;
  for (const auto& s : sources) {
    auto name = final_name(s);
    // Names are repaired to valid UTF-8 for display only; the lookup on disk uses the original
    // bytes.
    if (name && exists(joined_path(dest, *name))) conflicts.push_back(core::util::repair_utf8(*name));
  }

  Plan p = Plan::make("files", fmt::format("{} {} to {}", move ? "Move" : "Copy", core::util::count_of(sources.size(), "item"), dest),
                      fmt::format("Total size {}", modules::fmt_bytes(total)));
  p.cancellable = true;
  p.native = true;
  if (!conflicts.empty()) {
    p.risk = Risk::Medium;
    const bool one = conflicts.size() == 1;
    p.warn(fmt::format("{}: {} — {}", core::util::count_of(conflicts.size(), "name conflict"),
                       fmt::join(conflicts, ", "),
                       overwrite ? (one ? "the existing item will be REPLACED" : "existing items will be REPLACED")
                                 : (one ? "it will be skipped" : "these will be skipped")));
  }
  if (!move) {
    // Copies are refused when the known free space is below the total. If the space cannot be
    // read, the plan goes ahead without this test.
    auto space = storage::space_of(m.host, dest);
    if (space && space->available < total) return AppError::invalid("Not enough free space at destination");
  }
  return std::move(p).finish();
}

// Plans a rename inside the same folder, taken from the path's text. Giving an existing item its
// present name is refused too, as that name is already taken.
AppResult<Plan> file_rename(const std::string& path, const std::string& new_name) {
  std::vector<std::string> one{path};
  if (auto r = check_paths(one, PathGuard::Removal); !r) return std::move(r).error();
  if (auto r = check_file_name(new_name); !r) return std::move(r).error();
  if (exists(joined_path(parent_text(path), new_name))) return AppError::invalid("An item with that name already exists");
  Plan p = Plan::make("files", fmt::format("Rename to {}", new_name), path);
  p.native = true;
  p.set_undo("Rename back");
  return std::move(p).finish();
}

// Applies one find and replace to the last piece of each path and lists the results. Names that
// stay the same are left out of the list and the count, and one unacceptable new name refuses the
// whole plan.
AppResult<Plan> bulk_rename(const std::vector<std::string>& paths, const std::string& find,
                            const std::string& replace) {
  if (auto r = check_paths(paths, PathGuard::Removal); !r) return std::move(r).error();
  // An empty search text would match at every position without moving forward, so the loop below
  // would never end.
  if (find.empty()) return AppError::invalid("Search text required");
  if (replace.find('/') != std::string::npos) return AppError::invalid("Replacement cannot contain '/'");
  std::vector<std::string> lines;
  for (const auto& path : paths) {
    auto name = final_name(path);
    if (!name) continue;
    const std::string old = core::util::repair_utf8(*name);
    std::string renamed;
    size_t at = 0;
    // Each search starts after the previous match in the old name, so replaced text is not
    // searched again. "aaa" with "aa" replaced by "b" matches at 0, continues at 2 and ends as
    // "ba".
    for (size_t hit; (hit = old.find(find, at)) != std::string::npos; at = hit + find.size())
      renamed.append(old, at, hit - at).append(replace);
    renamed.append(old, at);
    if (renamed == old) continue;
    if (auto r = check_file_name(renamed); !r) return std::move(r).error();
    lines.push_back(fmt::format("{} → {}", old, renamed));
  }
  Plan p = Plan::make("files", fmt::format("Bulk rename {}", core::util::count_of(lines.size(), "item")),
                      "Rename by find/replace in file names.");
  p.native = true;
  p.extend_details(std::move(lines));
  p.set_undo("Run bulk rename with find/replace swapped");
  return std::move(p).finish();
}

AppResult<Plan> file_trash(const std::vector<std::string>& paths) {
  auto checked = check_paths(paths, PathGuard::Removal);
  if (!checked) return std::move(checked).error();
  const uint64_t total = paths_total_size(*checked);
  Plan p = Plan::make("files", fmt::format("Move {} to Trash", core::util::count_of(paths.size(), "item")),
                      fmt::format("{} — can be restored from Trash", modules::fmt_bytes(total)));
  p.native = true;
  p.extend_details(first_paths(paths));
  p.set_undo("Restore from Trash");
  return std::move(p).finish();
}

// Differs from file_trash by offering no undo; it carries a high risk and asks for a typed word
// instead.
AppResult<Plan> file_delete(const std::vector<std::string>& paths) {
  auto checked = check_paths(paths, PathGuard::Removal);
  if (!checked) return std::move(checked).error();
  const uint64_t total = paths_total_size(*checked);
  Plan p = Plan::make("files", fmt::format("Permanently delete {}", core::util::count_of(paths.size(), "item")), modules::fmt_bytes(total));
  p.native = true;
  p.risk = Risk::High;
  p.extend_details(first_paths(paths));
  p.warn("Permanent deletion bypasses the Trash and cannot be undone.");
  p.set_confirm("DELETE");
  return std::move(p).finish();
}

// Plans a run of the external shred program over single files. All paths pass the checks before a
// step is built, so one folder or link refuses the whole selection.
AppResult<Plan> file_shred(const std::vector<std::string>& paths, const Machine& m) {
  if (auto r = check_paths(paths, PathGuard::Removal); !r) return std::move(r).error();
  for (const auto& path : paths)
    if (is_folder(path)) return AppError::invalid("Secure deletion works on individual files");
  // shred overwrites what a link points to, a file the user never selected.
  for (const auto& path : paths)
    if (is_link(path)) return refused(fmt::format("{} is a symbolic link", path));
  // An unknown mount gives an empty type, which leaves out the extra warning below.
  const std::string fstype = storage::mount_for_path(m.host, paths.front()).value_or("");
  Plan p = Plan::make("files", fmt::format("Securely delete {}", core::util::count_of(paths.size(), "file")),
                      "Overwrite file contents 3× then delete (shred -u).");
  p.risk = Risk::High;
  // -z adds a final pass of zeros and -u removes the file after overwriting.
  std::vector<Arg> args{"-u", "-z"};
  args.insert(args.end(), paths.begin(), paths.end());
  p.add_step(Step::make("shred", std::move(args)));
  p.extend_details(paths);
  p.warn("Cannot be undone.");
  if (fstype == "btrfs" || fstype == "zfs" || fstype == "f2fs")
    p.warn(fmt::format("On SSDs and copy-on-write filesystems ({}) overwriting is NOT guaranteed to remove the original "
                       "data blocks. Use full-disk encryption or a device-level secure erase for guaranteed "
                       "sanitisation.",
                       fstype));
  p.set_confirm("SHRED");
  return std::move(p).finish();
}

AppResult<Plan> make_folder(const std::string& path) {
  auto v = core::util::validate_path(path);
  if (!v) return std::move(v).error();
  if (core::util::is_protected_path(*v)) return refused("Protected location");
  if (exists(path)) return AppError::invalid("Already exists");
  Plan p = Plan::make("files", "Create folder", path);
  p.native = true;
  return std::move(p).finish();
}

// Plans a chmod given as three or four octal digits, showing the current mode beside the new one.
// Risk is raised by the bits requested and by recursion.
AppResult<Plan> change_mode(const std::string& path, const std::string& mode, bool recursive) {
  std::vector<std::string> one{path};
  if (auto r = check_paths(one, PathGuard::Protected); !r) return std::move(r).error();
  // The home takes entries like any folder, but its own mode is not changed
  // from here: a wrong one locks the user out or opens every file to others.
  if (core::util::is_protected_for_removal(path) && storage::path_within(path, core::util::home_dir().native()) &&
      storage::path_within(core::util::home_dir().native(), path))
    return AppError::make(ErrorCode::Protected,
                          fmt::format("{} is a protected location; modification is not allowed here", path));
  const bool octal = (mode.size() == 3 || mode.size() == 4) &&
                     std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '7'; });
  if (auto r = core::util::ensure_valid(octal, "mode", mode); !r) return std::move(r).error();
  // The digit check above has to run first: stoul throws on text without digits and would silently
  // stop at a stray character.
  const unsigned bits = static_cast<unsigned>(std::stoul(mode, nullptr, 8));

  std::string current;
  struct stat st;
  // The mask drops the file type bits, so a regular file stored as 0100644 is shown as 644.
  if (::stat(path.c_str(), &st) == 0) current = fmt::format("{:o}", st.st_mode & 07777);

  Plan p = Plan::make("files", fmt::format("Set permissions {}", mode), path);
  p.native = true;
  p.detail(fmt::format("Current: {} → new: {}{}", current, mode, recursive ? " (recursive)" : ""));
  // 02 is the write bit for others: 666 and 777 contain it, 775 does not.
  if (bits & 02) {
    p.risk = Risk::High;
    p.warn("World-writable permissions let any user on this computer modify the file.");
  }
  // 06000 covers setuid (4000) and setgid (2000), so 4755 is flagged. The sticky bit in 1755 is
  // not.
  if (bits & 06000) {
    p.risk = Risk::High;
    p.warn("setuid/setgid bits are security sensitive.");
  }
  // Raises a low risk only, so a high one set by the bits above is not lowered to medium.
  if (recursive && p.risk == Risk::Low) p.risk = Risk::Medium;
  p.set_undo(fmt::format("chmod {}", current));
  return std::move(p).finish();
}

AppResult<Plan> change_owner(const std::string& path, const std::string& owner, const std::optional<std::string>& group,
                             bool recursive) {
  std::vector<std::string> one{path};
  if (auto r = check_paths(one, PathGuard::RemovalAsWritten); !r) return std::move(r).error();
  // chown runs as root: a link would hand over whatever it points to, and a
  // linked folder on the way may lead into the system.
  if (is_link(path)) return refused(fmt::format("{} is a symbolic link", path));
  // The guard above judges the path as written; this test is on the canonical path, which catches
  // a protected place reached through a linked folder.
  if (core::util::canonical_protected(path, true))
    return refused(fmt::format("{} is a protected location; modification is not allowed here", path));
  if (auto r = core::util::validate_user_name(owner); !r) return std::move(r).error();
  if (group) {
    if (auto r = core::util::validate_group_name(*group); !r) return std::move(r).error();
  }
  // Uses chown's own form, so alice with group staff becomes "alice:staff"; without a group the
  // owner stands alone.
  const std::string spec = group ? fmt::format("{}:{}", owner, *group) : owner;

  Plan p = Plan::make("files", fmt::format("Change owner to {}", spec), path);
  p.privileged = true;
  // Done in the helper through descriptors (no link at any component), not
  // by a program given a path that could change after this check.
  p.native = true;
  p.risk = Risk::Medium;
  // Another file system mounted inside is not entered.
  if (recursive) p.detail("Recursive: everything inside on the same file system");
  p.warn("Changing ownership requires administrator rights and can lock you out of your own files.");
  return std::move(p).finish();
}

// The target is validated as a path but need not exist, so a plan for a dangling link is possible.
// Protection and the existence test apply to the place where the link is created.
AppResult<Plan> make_symlink(const std::string& target, const std::string& link) {
  if (auto r = core::util::validate_path(target); !r) return std::move(r).error();
  auto v = core::util::validate_path(link);
  if (!v) return std::move(v).error();
  if (core::util::is_protected_path(*v)) return refused("Protected location");
  if (exists(link)) return AppError::invalid("Link path already exists");
  Plan p = Plan::make("files", "Create symbolic link", fmt::format("{} → {}", link, target));
  p.native = true;
  p.set_undo("Delete the link");
  return std::move(p).finish();
}

// Ids are held to the rules for file names before a plan is made, and one bad id refuses the whole
// selection. No original location is looked up here.
AppResult<Plan> trash_restore(const std::vector<std::string>& ids) {
  if (ids.empty()) return AppError::invalid("Nothing selected");
  for (const auto& id : ids)
    if (auto r = check_file_name(id); !r) return std::move(r).error();
  Plan p = Plan::make("files", fmt::format("Restore {} from Trash", core::util::count_of(ids.size(), "item")),
                      "Move items back to their original location.");
  p.native = true;
  return std::move(p).finish();
}

}  // namespace actions::plan
