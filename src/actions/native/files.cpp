/*
 * Copies, moves, deletes, renames, trashes and creates files and folders, and changes their modes.
 * Operations first ask whether the location is protected, then act and turn failures into an
 * AppError. Copying runs through copy_tree, which recurses over folders and gives regular files to
 * copy_file_content, while a CopyProgress travels along to carry the bytes done. A move tries a
 * plain rename and, if that fails, copies, flushes the file system and only then removes the
 * source. Operations that take a sink look for cancellation between items, never in the middle of
 * a regular file's content.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "actions/native/executors.hpp"
#include "actions/plan/routines.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace actions::native {
namespace fs = std::filesystem;

namespace {

core::AppError cancelled() { return core::AppError::make(core::ErrorCode::Cancelled, "Cancelled"); }

// Refused when the path, as the file system resolves it now, is protected.
core::AppResult<void> check_path(const fs::path& p, bool for_removal) {
  // Callers pass true when the item will vanish from its place (delete, trash, rename, the source
  // of a move) and false when it is only read, changed or created.
  if (core::util::canonical_protected(p, for_removal))
    return core::AppError::make(core::ErrorCode::Protected,
                                fmt::format("{} is a protected location; modification is not allowed here",
                                            p.string()));
  return {};
}

// The item a path names: its folder resolved, its own name kept, so that a
// link stands for itself.
fs::path item_identity(const fs::path& p) {
  std::error_code ec;
  fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) parent = p.parent_path();
  return parent / p.filename();
}

bool under_or_same(const fs::path& inner, const fs::path& outer) {
  // Compared by whole components, not as text: /a/bc is not under /a/b, while /a/b is under
  // itself.
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Whether removing `target` would remove a source or something inside one.
bool target_holds_source(const fs::path& target, const std::vector<std::string>& sources) {
  std::error_code ec;
  // Deleting a link takes away the link alone, so for one only an identical item counts; the
  // containment tests are for real folders. With source /d/x/x and destination /d, the target /d/x
  // holds the source and the answer is true.
  const bool link = fs::is_symlink(fs::symlink_status(target, ec));
  fs::path t = link ? item_identity(target) : fs::weakly_canonical(target, ec);
  if (ec) t = item_identity(target);
  for (const auto& s : sources) {
    fs::path id = item_identity(s);
    if (id == t || (!link && under_or_same(id, t))) return true;
    // A source reached through a link inside the target is inside it too.
    fs::path resolved = fs::weakly_canonical(s, ec);
    if (!ec && !link && under_or_same(resolved, t)) return true;
  }
  return false;
}

// A folder with everything in it, anything else (a link included) by itself.
core::AppResult<void> remove_item(const fs::path& p) {
  std::error_code ec;
  // Read without following a link, so that a link to a folder goes to fs::remove and the folder
  // behind it keeps its contents.
  auto st = fs::symlink_status(p, ec);
  if (ec) return core::AppError::from_io(ec);
  if (fs::is_directory(st)) fs::remove_all(p, ec);
  else fs::remove(p, ec);
  if (ec) return core::AppError::from_io(ec);
  return {};
}

void report(core::tasks::ProgressSink& sink, const CopyProgress& progress, bool capped, std::string text) {
  // total has to be above zero; file_copy_or_move sets it to at least 1. The cap holds a running
  // copy at 99, since total was measured beforehand and files may have grown: 250 of 200 bytes
  // would be 125 percent.
  double pct = static_cast<double>(progress.done) / static_cast<double>(progress.total) * 100.0;
  if (capped) pct = std::min(pct, 99.0);
  sink.progress(pct, text);
}

// Returns 0 or an errno value. On a failed copy the partly written target is left behind for the
// caller to remove.
int copy_file_content(const fs::path& source, const fs::path& target, mode_t mode) {
  int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  // O_EXCL refuses a target that already exists, and 0600 keeps the content private until fchmod
  // sets the real mode at the end.
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  int err = 0;
  bool plain = false;
  for (;;) {
    ssize_t n;
    if (!plain) {
      // With null offsets the kernel advances both file positions, so after a switch to read and
      // write the loop goes on where the last call stopped. The four error codes below are taken
      // to mean that this way of copying is not available here, not that the copy has failed.
      n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        plain = true;
        continue;
      }
    } else {
      char buf[1 << 16];
      n = ::read(in, buf, sizeof buf);
      if (n > 0) {
        ssize_t off = 0;
        while (off < n) {
          ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) {
            err = errno;
            break;
          }
          off += w;
        }
        // The break above leaves only the inner write loop; this one ends the copy.
        if (err) break;
      }
    }
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
  }
  if (!err && ::fchmod(out, mode & 07777) != 0) err = errno;
  ::close(in);
  // Some file systems report a failed write only on close, so its result counts unless an earlier
  // error is already held.
  if (::close(out) != 0 && !err) err = errno;
  return err;
}

// Everything written to the file system holding `folder` reaches the disk.
core::AppResult<void> flush_file_system(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return core::AppError::from_errno(errno);
  int rc = ::syncfs(fd);
  int e = errno;
  ::close(fd);
  if (rc != 0) return core::AppError::from_errno(e);
  return {};
}

std::string lossy_name(const fs::path& p) { return core::util::repair_utf8(p.filename().string()); }

}  // namespace

core::AppResult<void> copy_tree(const fs::path& source, const fs::path& target, core::tasks::ProgressSink& sink,
                                CopyProgress& progress) {
  struct stat st{};
  if (::lstat(source.c_str(), &st) != 0) return core::AppError::from_errno(errno);
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::path to = fs::read_symlink(source, ec);
    if (!ec) fs::create_symlink(to, target, ec);
    if (ec) return core::AppError::from_io(ec);
    return {};
  }
  if (S_ISREG(st.st_mode)) {
    if (int e = copy_file_content(source, target, st.st_mode)) return core::AppError::from_errno(e);
    progress.done += static_cast<uint64_t>(st.st_size);
    report(sink, progress, true, fmt::format("Copying {}", lossy_name(source)));
    return {};
  }
  if (S_ISFIFO(st.st_mode)) {
    // Opening a FIFO for reading would wait for a writer for good.
    if (::mkfifo(target.c_str(), st.st_mode & 07777) != 0) return core::AppError::from_errno(errno);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    sink.log(fmt::format("Skipped {}: not a regular file, folder, link or FIFO", source.string()));
    return {};
  }
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) return core::AppError::from_io(ec);
  // Private until its contents are in; the source's bits come last.
  if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) return core::AppError::from_errno(errno);
  DIR* dir = ::opendir(source.c_str());
  if (!dir) return core::AppError::from_errno(errno);
  // Names are collected and the folder closed before going deeper, so that a deep tree does not
  // keep one descriptor open per level.
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) {
        int err = errno;
        ::closedir(dir);
        return core::AppError::from_errno(err);
      }
      break;
    }
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(dir);
  for (const auto& n : names) {
    if (sink.cancelled()) return cancelled();
    if (auto r = copy_tree(source / n, target / n, sink, progress); !r) return r;
  }
  // Doing this earlier would break folders without write permission: with 0555 set at once, an
  // ordinary user could not create the entries inside.
  if (::chmod(target.c_str(), st.st_mode & 07777) != 0) return core::AppError::from_errno(errno);
  return {};
}

// Sources are taken in order and the first error ends the run; those finished before it stay
// copied or moved. Sources whose target exists are listed in "skipped" unless overwrite is set.
core::AppResult<core::json> file_copy_or_move(const std::vector<std::string>& sources, const std::string& dest,
                                              bool overwrite, bool move, core::tasks::ProgressSink& sink) {
  std::vector<fs::path> paths(sources.begin(), sources.end());
  CopyProgress progress;
  progress.total = std::max<uint64_t>(plan::paths_total_size(paths), 1);
  core::json skipped = core::json::array();
  for (const auto& source_text : sources) {
    if (sink.cancelled()) return cancelled();
    const fs::path source(source_text);
    if (auto c = check_path(source, move); !c) return std::move(c).error();
    if (auto c = check_path(dest, false); !c) return std::move(c).error();
    const fs::path target = fs::path(dest) / source.filename();
    std::error_code ec;
    // The second test catches a link whose destination is missing: exists follows links and would
    // call the place free.
    if (fs::exists(fs::status(target, ec)) || fs::is_symlink(fs::symlink_status(target, ec))) {
      if (!overwrite) {
        skipped.push_back(source_text);
        continue;
      }
      // Replacing a source (or a folder holding one) with its own copy would
      // delete it before it is copied.
      if (target_holds_source(target, sources))
        return core::AppError::make(core::ErrorCode::InvalidInput,
                                    fmt::format("{} is or contains a source; it cannot be overwritten", target.string()));
      if (auto r = remove_item(target); !r) return std::move(r).error();
    }
    if (move) {
      // rename cannot cross file systems; any failure falls through to the copy below. The size is
      // taken at the target, since the source path is gone by then.
      if (::rename(source.c_str(), target.c_str()) == 0) {
        progress.done += modules::dir_size(target);
        report(sink, progress, false, fmt::format("Moved {}", source_text));
        continue;
      }
    }
    if (auto r = copy_tree(source, target, sink, progress); !r) {
      // A failed copy leaves no half of itself behind (the target was free
      // before it began); a cancelled plain copy keeps what it copied.
      if (move || r.error().code != core::ErrorCode::Cancelled) (void)remove_item(target);
      return std::move(r).error();
    }
    if (move) {
      // The copy is on the disk before the only other one goes; a move
      // stopped here leaves the source as it was and no copy.
      auto flushed = flush_file_system(dest);
      if (!flushed || sink.cancelled()) {
        (void)remove_item(target);
        return flushed ? cancelled() : std::move(flushed).error();
      }
      // If this fails, the complete copy stays at the target next to whatever is left of the
      // source.
      if (auto r = remove_item(source); !r) return std::move(r).error();
    }
  }
  core::json result = core::json::object();
  result["skipped"] = std::move(skipped);
  return result;
}

core::AppResult<core::json> file_delete(const std::vector<std::string>& paths, core::tasks::ProgressSink& sink) {
  // An error or a cancellation stops the run where it is; paths handled earlier stay deleted.
  for (const auto& p : paths) {
    if (sink.cancelled()) return cancelled();
    if (auto c = check_path(p, true); !c) return std::move(c).error();
    if (auto r = remove_item(p); !r) return std::move(r).error();
  }
  return core::json::object();
}

core::AppResult<core::json> file_rename(const FileRename& a) {
  fs::path from(a.path);
  if (auto c = check_path(from, true); !c) return std::move(c).error();
  std::error_code ec;
  fs::rename(from, from.parent_path() / a.new_name, ec);
  if (ec) return core::AppError::from_io(ec);
  return core::json::object();
}

core::AppResult<core::json> bulk_rename(const BulkRename& a) {
  size_t count = 0;
  std::vector<std::string> problems;
  for (const auto& p : a.paths) {
    fs::path path(p);
    std::string old = lossy_name(path);
    std::string renamed;
    if (a.find.empty()) {
      renamed = old;
    } else {
      // Replaces matches from left to right without looking into text just inserted: find "aa" and
      // replace "b" turn "aaa" into "ba". pos marks the end of the last match, and the remaining
      // tail is appended after the loop.
      size_t pos = 0;
      for (size_t at; (at = old.find(a.find, pos)) != std::string::npos; pos = at + a.find.size()) {
        renamed.append(old, pos, at - pos);
        renamed += a.replace;
      }
      renamed.append(old, pos);
    }
    if (renamed == old) continue;
    fs::path target = path.parent_path() / renamed;
    std::error_code ec;
    // symlink_status also sees a dangling link. The test matters because rename would replace an
    // existing file without asking.
    if (fs::exists(fs::symlink_status(target, ec))) {
      problems.push_back(fmt::format("{} exists", renamed));
      continue;
    }
    if (core::util::canonical_protected(path, true)) {
      problems.push_back(fmt::format("{}: protected location", old));
      continue;
    }
    fs::rename(path, target, ec);
    if (ec) problems.push_back(fmt::format("{}: {}", old, ec.message()));
    else ++count;
  }
  std::string suffix;
  if (!problems.empty()) {
    suffix = "; problems: ";
    for (size_t i = 0; i < problems.size(); ++i) suffix += (i ? "; " : "") + problems[i];
  }
  core::json v = core::json::object();
  v["status"] = problems.empty() ? "verified" : "failed";
  v["detail"] = fmt::format("{} renamed{}", count, suffix);
  core::json r = core::json::object();
  r["verification"] = std::move(v);
  return r;
}

core::AppResult<core::json> file_trash(const FileTrash& a, core::tasks::ProgressSink& sink) {
  for (const auto& p : a.paths) {
    if (sink.cancelled()) return cancelled();
    if (auto c = check_path(p, true); !c) return std::move(c).error();
    // The "--" ends the options, so a path starting with a dash is read as a file.
    if (auto r = core::exec::run_checked("gio", {"trash", "--", p}); !r) return std::move(r).error();
  }
  return core::json::object();
}

core::AppResult<core::json> make_folder(const Mkdir& a) {
  if (auto c = check_path(a.path, false); !c) return std::move(c).error();
  std::error_code ec;
  fs::create_directories(a.path, ec);
  if (ec) return core::AppError::from_io(ec);
  return core::json::object();
}

// Octal digits with an optional leading plus, read to the last character: "755" gives 493 and
// "+644" gives 420, while "8", "+", "64x" and a value too big for 32 bits give nullopt.
std::optional<uint32_t> parse_mode(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 8);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

core::AppResult<core::json> change_mode(const Chmod& a) {
  auto mode = parse_mode(a.mode);
  if (!mode) return core::AppError::make(core::ErrorCode::InvalidInput, "mode");
  if (auto c = check_path(a.path, false); !c) return std::move(c).error();
  const auto perms = static_cast<fs::perms>(*mode & 07777);
  std::error_code ec;
  if (!a.recursive) {
    fs::permissions(a.path, perms, ec);
    if (ec) return core::AppError::from_io(ec);
    return core::json::object();
  }
  auto set = [&](const fs::path& p) -> core::AppResult<void> {
    std::error_code e;
    if (fs::is_symlink(fs::symlink_status(p, e))) return {};
    fs::permissions(p, perms, fs::perm_options::replace | fs::perm_options::nofollow, e);
    if (e) return core::AppError::from_io(e);
    return {};
  };
  if (auto r = set(a.path); !r) return std::move(r).error();
  if (!fs::is_directory(fs::symlink_status(a.path, ec))) return core::json::object();
  // The iterator does not descend through links to folders by default, and set skips the links
  // themselves. An error ends the walk; entries already changed keep the new mode.
  fs::recursive_directory_iterator it(a.path, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (auto r = set(it->path()); !r) return std::move(r).error();
  }
  if (ec) return core::AppError::make(core::ErrorCode::Internal, ec.message());
  return core::json::object();
}

core::AppResult<core::json> make_symlink(const Symlink& a) {
  // Only the place of the link is checked; the target is stored as text and need not exist.
  if (auto c = check_path(a.link, false); !c) return std::move(c).error();
  std::error_code ec;
  fs::create_symlink(a.target, a.link, ec);
  if (ec) return core::AppError::from_io(ec);
  return core::json::object();
}

}  // namespace actions::native
