/*
 * Brings a job's snapshot back into a target folder without overwriting what is there. restore_job
 * checks the request, takes the job's lock and creates the target, then lets the job's engine fill
 * a private tree inside it. Only when that has succeeded does merge_into move the tree's entries
 * into place, giving an entry whose name is taken a suffixed name. The private folder lies inside
 * the target so that the moves can be plain renames, and it is removed on every way out. The
 * target is checked both before and after it is created.
 */
#include "actions/native/backup_restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/plural.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/backup/browse.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/progress.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/status.hpp"

namespace actions::native {
using backup::Job;
using backup::JobLock;
using backup::backup_log;
using backup::cancel_of;
using backup::check_snapshot;
using backup::engine_env;
using backup::find_job;
using backup::job_dir;
using backup::log_to;
using backup::tar_archives;
using backup::tar_point_chain;
using backup::verification;
namespace fs = std::filesystem;
using core::AppError;
using core::ErrorCode;
using core::json;
using core::util::UniqueFd;

namespace {

constexpr size_t kDetailCut = 2000;

AppError io(int err) { return AppError::from_errno(err); }

// O_NOFOLLOW makes a link in place of the folder fail to open. The result is then empty with errno
// still set, which the callers read.
UniqueFd open_dir_at(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Renames without ever replacing: RENAME_NOREPLACE, or a hard link and unlink
// where the file system lacks it (never for folders).
int move_no_replace(int from_fd, const char* from, int into_fd, const char* to, bool folder) {
  if (::renameat2(from_fd, from, into_fd, to, RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  // EINVAL and ENOSYS mean that the flag is not supported and allow the fallback. Any other error
  // goes back as it is; EEXIST, from the rename or from linkat, is what makes merge_level try
  // another name.
  if ((e != EINVAL && e != ENOSYS) || folder) return e;
  if (::linkat(from_fd, from, into_fd, to, 0) != 0) return errno;
  ::unlinkat(from_fd, from, 0);
  return 0;
}

// Files and links below a folder about to be moved in whole.
uint64_t count_leaves(int dir_fd) {
  std::vector<std::string> names;
  // A folder that cannot be listed counts as 0. The number is only for the report and never stops
  // a move.
  if (core::util::folder_names(dir_fd, names) != 0) return 0;
  uint64_t n = 0;
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (UniqueFd sub = open_dir_at(dir_fd, name.c_str())) n += count_leaves(sub.get());
    } else {
      ++n;
    }
  }
  return n;
}

// Moves each entry of one folder level into the target and adds to the shared counts. An error
// returns at once and undoes nothing: entries already moved stay in the target, and the rest goes
// away with the private folder.
core::AppResult<void> merge_level(int from_fd, int into_fd, std::string_view stamp, MergeCounts& counts) {
  std::vector<std::string> names;
  if (int e = core::util::folder_names(from_fd, names)) return io(e);
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(from_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return io(errno);
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
      // A folder already there (and only a real one, never a link) is
      // merged into; a free name gets the restored folder moved in whole.
      struct stat there {};
      // When both sides are real folders, their contents are merged and the existing folder keeps
      // its own mode and times. If a file or link holds the name, the restored folder goes on to
      // the move below and gets a suffixed name.
      if (::fstatat(into_fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)) {
        UniqueFd src = open_dir_at(from_fd, name.c_str());
        UniqueFd dst = open_dir_at(into_fd, name.c_str());
        if (!src || !dst) return io(errno);
        if (auto r = merge_level(src.get(), dst.get(), stamp, counts); !r) return r;
        continue;
      }
    }
    // Counted before the move, because afterwards the folder can no longer be opened under
    // from_fd. A folder with three files and an empty subfolder counts 3, and an empty folder
    // counts 0.
    uint64_t leaves = 1;
    if (folder) {
      UniqueFd src = open_dir_at(from_fd, name.c_str());
      leaves = src ? count_leaves(src.get()) : 0;
    }
    int e = move_no_replace(from_fd, name.c_str(), into_fd, name.c_str(), folder);
    bool renamed = false;
    // Runs only while the name is taken. The first try has attempt 0, later ones add a number, and
    // after attempt 10000 the merge gives up with EEXIST. Each try uses the same non-replacing
    // move, so a name taken in the meantime just leads to the next one.
    for (unsigned attempt = 0; e == EEXIST || e == ENOTEMPTY; ++attempt) {
      if (attempt > 10'000) return io(EEXIST);
      const std::string other = conflict_name(name, stamp, attempt);
      e = move_no_replace(from_fd, name.c_str(), into_fd, other.c_str(), folder);
      renamed = true;
    }
    if (e != 0) return io(e);
    // A folder moved whole under a new name adds all its files to restored but only one to
    // renamed.
    counts.restored += leaves;
    if (renamed) ++counts.renamed;
  }
  return {};
}

// The private work folder inside the target, removed with whatever it still
// holds on every way out.
class PrivateFolder {
 public:
  // The scratch folder is created inside the target because a rename cannot cross file systems.
  static core::AppResult<PrivateFolder> make(const fs::path& target) {
    auto folder = core::util::ScratchFolder::make((target / ".zorq-restore-XXXXXX").string());
    if (!folder) return std::move(folder).error();
    PrivateFolder p(std::move(*folder));
    std::error_code ec;
    fs::create_directory(p.tree(), ec);
    if (ec) return AppError::from_io(ec);
    ::chmod(p.tree().c_str(), 0700);
    return p;
  }
  const fs::path& path() const { return folder_.path(); }
  // The tree and the decrypted archive lie side by side. Only the tree is merged, so the plain
  // archive cannot end up among the restored files.
  fs::path tree() const { return path() / "tree"; }
  fs::path decrypted() const { return path() / "decrypted.tar"; }

 private:
  explicit PrivateFolder(core::util::ScratchFolder f) : folder_(std::move(f)) {}
  core::util::ScratchFolder folder_;
};

// The target and its missing parents; those made outside the home folder are
// private to the user.
core::AppResult<void> make_target(const fs::path& target) {
  // Climbs from the target to the first entry that exists and collects the missing ones, deepest
  // first.
  std::vector<fs::path> missing;
  for (fs::path p = target; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
    // The root is its own parent, so without this test the loop would not end there.
    if (p == p.parent_path()) break;
  }
  const std::string home = core::util::home_dir().string();
  // Goes backwards so that parents are made first. For /mnt/d/a/b with only /mnt/d present, the
  // list is a/b then a, and the folders are made as a, then a/b.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::string s = it->string();
    // The separator test keeps a sibling from passing as home: with home /home/x, the path
    // /home/xy/z starts with the same text but has 'y' where the '/' must be.
    const bool in_home = s.size() > home.size() && s.starts_with(home) && s[home.size()] == '/';
    // In the home folder the umask decides the final mode. EEXIST is accepted because the folder
    // may have appeared since the climb above.
    if (::mkdir(s.c_str(), in_home ? 0777 : 0700) != 0 && errno != EEXIST) return io(errno);
  }
  return {};
}

// ---- engines: each fills the private tree ----

// The content, then the mode and times. Content that arrived without its mode
// or times is a partial restore: the reason comes back for the log.
core::AppResult<std::optional<std::string>> copy_file(const std::string& from, const fs::path& to,
                                                      const struct stat& st) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return io(errno);
  // O_EXCL makes an existing destination an error, so a file in the private tree is never written
  // twice. The umask still trims the mode given here, which is why fchmod follows.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
  if (!out) return io(errno);
  for (;;) {
    // With null offsets the kernel advances both files' own positions, so each round goes on where
    // the last one ended, and 0 means the end of the source.
    ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors mean that the kernel cannot copy between these two files. The read and write
    // loop takes over from the current positions, so bytes already copied are not repeated.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return io(errno);
    char buf[1 << 16];
    for (;;) {
      ssize_t r = ::read(in.get(), buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return io(errno);
      if (r == 0) break;
      if (int e = core::util::write_all(out.get(), std::string_view(buf, static_cast<size_t>(r)))) return io(e);
    }
    break;
  }
  std::optional<std::string> partly;
  // A failure from here on is not an error, since the content has arrived. The first reason is
  // returned as text, and the caller counts the file as partly restored.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0)
    partly = fmt::format("its permissions could not be set: {}", std::generic_category().message(errno));
  // Set after the content, because each write would change the modification time again.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.get(), times) != 0 && !partly)
    partly = fmt::format("its times could not be set: {}", std::generic_category().message(errno));
  return partly;
}

// Compares whole path parts: "a/../b" is caught, while "a..b" is an ordinary name.
bool has_dotdot(std::string_view p) {
  for (auto part : core::util::split_fields(p, '/'))
    if (part == "..") return true;
  return false;
}

// The number of files restored only in part.
core::AppResult<uint64_t> restore_rsync(const fs::path& snap, const std::vector<std::string>& paths,
                                        const fs::path& tree, core::tasks::ProgressSink& sink) {
  // With no chosen paths the snapshot itself is the only root, so all of it is restored.
  std::vector<std::string> roots;
  if (paths.empty()) {
    roots.push_back(snap.string());
  } else {
    for (const auto& p : paths) {
      std::string_view rel = p;
      while (rel.starts_with('/')) rel.remove_prefix(1);
      // A path with a ".." part could lead out of the snapshot, and one with a null byte would be
      // cut short by system calls, so neither becomes a root.
      if (has_dotdot(rel) || rel.find('\0') != std::string_view::npos) continue;
      // The leading slashes had to go first, because joining an absolute path with / would replace
      // snap altogether. A path of slashes alone means the whole snapshot.
      roots.push_back(rel.empty() ? snap.string() : (snap / rel).string());
    }
  }
  const std::string base = snap.string();
  uint64_t copied = 0, partly = 0;
  std::optional<AppError> failure;
  for (const auto& root : roots) {
    core::util::WalkOptions opt;
    // The walk also enters folders that lie on another file system.
    opt.same_filesystem = false;
    // The visitor can only say continue or stop, so the reason is kept in failure and returned
    // once the walk has ended.
    auto stop = [&](AppError why) {
      failure = std::move(why);
      return core::util::WalkControl::Stop;
    };
    core::util::walk(root, opt, [&](const core::util::WalkEntry& e) {
      if (sink.cancelled()) return stop(AppError::make(ErrorCode::Cancelled, "Restore cancelled"));
      if (e.is_error() || !e.st) return core::util::WalkControl::Continue;
      std::string_view p = e.path;
      std::string rel;
      // The path below the snapshot: with base /b/S, the entry /b/S/etc/hosts gives "etc/hosts".
      // It stays empty for the snapshot's own root.
      if (p.size() > base.size() && p.starts_with(base) && p[base.size()] == '/') rel = p.substr(base.size() + 1);
      if (rel == ".zorq-full") return core::util::WalkControl::Continue;
      // A point that is one file (a saved software list) comes back as that file.
      if (rel.empty() && e.type != core::util::WalkType::Directory) rel = fs::path(std::string(p)).filename().string();
      const fs::path dest = rel.empty() ? tree : tree / rel;
      const mode_t mode = static_cast<mode_t>(e.st->mode);
      std::error_code ec;
      if (e.type == core::util::WalkType::Directory) {
        // The owner's read, write and search bits are always added, since the entries below still
        // have to be created in the folder. One saved as 0555 therefore comes back as 0755.
        fs::create_directories(dest, ec);
        if (ec) return stop(AppError::from_io(ec));
        ::chmod(dest.c_str(), (mode & 07777) | S_IRWXU);
        return core::util::WalkControl::Continue;
      }
      // Needed when a chosen path lies deeper in the snapshot: the walk starts at that path, so
      // the folders above it are never visited and do not get their saved modes.
      fs::create_directories(dest.parent_path(), ec);
      if (ec) return stop(AppError::from_io(ec));
      if (e.type == core::util::WalkType::Symlink) {
        auto to = fs::read_symlink(std::string(p), ec);
        if (ec) return stop(AppError::from_io(ec));
        if (::symlink(to.c_str(), dest.c_str()) != 0) return stop(io(errno));
      } else if (e.type == core::util::WalkType::Regular) {
        // Only the mode and the times in whole seconds are carried over; the nanoseconds stay 0.
        struct stat st {};
        st.st_mode = mode;
        st.st_atim.tv_sec = e.st->atime;
        st.st_mtim.tv_sec = e.st->mtime;
        auto r = copy_file(std::string(p), dest, st);
        if (!r) return stop(std::move(r).error());
        if (*r) {
          ++partly;
          sink.log(fmt::format("Partly restored {}: {}", rel.empty() ? std::string(p) : rel, **r));
        }
      } else if (S_ISFIFO(mode)) {
        if (::mkfifo(dest.c_str(), mode & 07777) != 0) return stop(io(errno));
      } else {
        // A skipped entry returns before the counter, so it is logged but not counted as copied.
        sink.log(fmt::format("Skipped {}: sockets and device files are not restored", rel));
        return core::util::WalkControl::Continue;
      }
      if (++copied % 200 == 0) sink.progress(std::nullopt, fmt::format("Restored {} files", copied));
      return core::util::WalkControl::Continue;
    });
    if (failure) return std::move(*failure);
  }
  return partly;
}

// True when every nonempty line of tar's error text is either a missing member or the closing line
// that follows from it. It matches tar's English messages, and an empty text also gives true.
bool only_missing_members(std::string_view err) {
  for (auto line : core::util::split_lines(err)) {
    if (line.empty()) continue;
    if (line.find("Not found in archive") != std::string_view::npos) continue;
    if (line.find("Exiting with failure status due to previous errors") != std::string_view::npos) continue;
    return false;
  }
  return true;
}

core::AppResult<void> restore_tar(const Job& job, const std::string& snapshot, const std::vector<std::string>& paths,
                                  const PrivateFolder& work, core::tasks::ProgressSink& sink) {
  // The archives are extracted one over the other in the order of the chain, so each must follow
  // the one whose changes it builds on. An empty chain means that the snapshot is not among the
  // job's archives.
  const auto chain = tar_point_chain(tar_archives(job), snapshot);
  if (chain.empty()) return AppError::invalid("snapshot");
  for (const auto& name : chain) {
    fs::path archive = job_dir(job) / name;
    if (name.ends_with(".gpg")) {
      sink.progress(std::nullopt, "Decrypting (gpg may ask for your key passphrase)");
      // Every encrypted archive of the chain is decrypted to this one path and removed after its
      // extraction, so only one plain archive exists at a time.
      const fs::path plain = work.decrypted();
      auto g = core::exec::run_streaming("gpg", {"--yes", "--output", plain.string(), "--decrypt", "--", archive.string()},
                                         {}, log_to(sink), cancel_of(sink), true);
      if (!g) return std::move(g).error();
      if (g->code != 0) return AppError::make(ErrorCode::CommandFailed, "Decryption failed").with_detail(g->err);
      archive = plain;
    }
    sink.progress(std::nullopt, fmt::format("Extracting {}", name));
    // /dev/null as the snapshot file makes tar apply each incremental
    // archive's deletions, so the private tree is the point in time.
    std::vector<std::string> args = {"--extract", "--listed-incremental=/dev/null", "--no-same-owner",
                                     "--file=" + archive.string(), "--directory=" + work.tree().string()};
    // tar stores member names without the leading '/', so it is stripped from the chosen paths
    // too. The "--" keeps a path that begins with '-' from being read as an option.
    if (!paths.empty()) {
      args.push_back("--");
      for (const auto& p : paths) {
        std::string_view rel = p;
        while (rel.starts_with('/')) rel.remove_prefix(1);
        args.emplace_back(rel);
      }
    }
    auto r = core::exec::run_streaming("tar", args, {}, log_to(sink), cancel_of(sink), true);
    std::error_code ec;
    // Done before the result is looked at, so the plain archive goes away after a failed
    // extraction as well. For an archive that was not encrypted there is nothing to remove, which
    // is no error.
    fs::remove(work.decrypted(), ec);
    if (!r) return std::move(r).error();
    // A chosen path that a later incremental archive does not hold is not a
    // fault: that archive did not change it.
    if (r->code >= 2 && !(chain.size() > 1 && !paths.empty() && only_missing_members(r->err)))
      return AppError::make(ErrorCode::CommandFailed, "tar extract failed")
          .with_detail(core::exec::truncate(r->err, kDetailCut));
  }
  return {};
}

core::AppResult<void> restore_restic(const Job& job, const std::string& snapshot,
                                     const std::vector<std::string>& paths, const fs::path& tree,
                                     core::tasks::ProgressSink& sink) {
  // Each path is joined to its "--include=" and the snapshot comes after "--", so that neither can
  // be taken for an option of its own. No paths means no filter, and restic restores everything.
  std::vector<std::string> args = {"restore", "--target", tree.string()};
  for (const auto& p : paths) args.push_back("--include=" + p);
  args.push_back("--");
  args.push_back(snapshot);
  auto r = core::exec::run_streaming("restic", args, engine_env(job), log_to(sink), cancel_of(sink), true);
  if (!r) return std::move(r).error();
  // Unlike the backup run, every nonzero code fails here, so an incomplete tree is never merged
  // into the target.
  if (r->code != 0) return AppError::make(ErrorCode::CommandFailed, "restic restore failed").with_detail(r->err);
  return {};
}

core::AppResult<void> restore_borg(const Job& job, const std::string& snapshot, const std::vector<std::string>& paths,
                                   const fs::path& tree, core::tasks::ProgressSink& sink) {
  // Backups are reported as "::name", so the prefix is removed and added back exactly once:
  // "::docs-S" and "docs-S" both become "::docs-S".
  std::string_view name = snapshot;
  while (name.starts_with("::")) name.remove_prefix(2);
  std::vector<std::string> args = {"extract", fmt::format("::{}", name), "--"};
  for (const auto& p : paths) args.push_back(p);
  // borg extracts into its working folder and has no target option, so the private tree is passed
  // as the directory to run in.
  auto r = core::exec::run_streaming("borg", args, engine_env(job), log_to(sink), cancel_of(sink), true, tree.string());
  if (!r) return std::move(r).error();
  if (r->code != 0) return AppError::make(ErrorCode::CommandFailed, "borg extract failed").with_detail(r->err);
  return {};
}

}  // namespace

// For "a.txt" and stamp S the names are "a.txt.restored-S", then "a.txt.restored-S-1",
// "a.txt.restored-S-2" and so on.
std::string conflict_name(std::string_view name, std::string_view stamp, unsigned attempt) {
  if (attempt == 0) return fmt::format("{}.restored-{}", name, stamp);
  return fmt::format("{}.restored-{}-{}", name, stamp, attempt);
}

// Works on open folders instead of paths, so renaming either folder meanwhile does not redirect
// the moves. The counts are returned only when the whole merge succeeded.
core::AppResult<MergeCounts> merge_into(int from_fd, int into_fd, std::string_view stamp) {
  MergeCounts counts;
  if (auto r = merge_level(from_fd, into_fd, stamp, counts); !r) return std::move(r).error();
  return counts;
}

// The checks on job, snapshot, engine and target come before the lock, and nothing is created
// until they have passed.
core::AppResult<json> restore_job(const std::string& job_id, const std::string& snapshot,
                                  const std::vector<std::string>& paths, const std::string& target,
                                  core::tasks::ProgressSink& sink) {
  auto found = find_job(job_id);
  if (!found) return std::move(found).error();
  const Job& job = *found;
  if (auto ok = check_snapshot(job, snapshot); !ok) return std::move(ok).error();
  if (job.engine != "rsync" && job.engine != "tar" && job.engine != "restic" && job.engine != "borg")
    return AppError::invalid("engine");
  if (auto v = core::util::validate_path(target); !v) return std::move(v).error();
  // The planner judged the text; what counts is where it leads right now.
  auto refused = [] {
    return AppError::make(ErrorCode::Protected, "Restore target must be inside your home or removable media");
  };
  // Tested before make_target, so a refused target leaves no new folders behind.
  if (core::util::canonical_protected(target, false)) return refused();
  // prune_job takes the same lock, so it cannot delete the snapshot while it is being read.
  auto lock = JobLock::take(job.id);
  if (!lock) return std::move(lock).error();
  if (auto made = make_target(target); !made) return std::move(made).error();
  std::error_code ec;
  // The target exists now, so every link on its way can be resolved. The protection test is
  // repeated on the result, and the folder is opened by that resolved path.
  const fs::path real = fs::canonical(target, ec);
  if (ec) return AppError::from_io(ec);
  if (core::util::canonical_protected(real, false)) return refused();
  UniqueFd target_fd(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!target_fd) return io(errno);

  // Declared after the lock and the target's descriptor, so it is destroyed, and the folder
  // removed, while both are still held.
  auto work = PrivateFolder::make(real);
  if (!work) return std::move(work).error();
  // Starts as a success and is replaced by the chosen engine's result. For rsync only an error is
  // stored here, since its value is the number of partly restored files.
  core::AppResult<void> filled;
  uint64_t partly = 0;
  if (job.engine == "rsync") {
    auto copied = restore_rsync(job_dir(job) / snapshot, paths, work->tree(), sink);
    if (copied) partly = *copied;
    else filled = std::move(copied).error();
  } else if (job.engine == "tar") filled = restore_tar(job, snapshot, paths, *work, sink);
  else if (job.engine == "restic") filled = restore_restic(job, snapshot, paths, work->tree(), sink);
  else filled = restore_borg(job, snapshot, paths, work->tree(), sink);
  // Returns before the merge, so a failed or cancelled engine has put no restored file into the
  // target.
  if (!filled) return std::move(filled).error();

  sink.progress(std::nullopt, "Putting restored files in place");
  UniqueFd tree_fd(::open(work->tree().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!tree_fd) return io(errno);
  // The stamp in the suffix is the local time of this restore, not the snapshot's own stamp.
  auto merged = merge_into(tree_fd.get(), target_fd.get(), core::util::local_format(std::time(nullptr), "%Y%m%d%H%M%S"));
  if (!merged) return std::move(merged).error();

  const uint64_t restored = merged->restored, renamed = merged->renamed;
  // A restore that moved no file or link, for example one of empty folders only, is returned as
  // unverified and is not written to the backup log. It is still a result, not an error.
  const bool verified = restored > 0;
  if (verified)
    (void)backup_log().append(json{{"ts", core::util::now_iso()},
                                   {"job", job.id},
                                   {"name", job.name},
                                   {"result", "restore"},
                                   {"snapshot", snapshot},
                                   {"target", target},
                                   {"files", restored}});
  // Conflicts and partly restored files only add to the message; they do not change whether the
  // restore counts as verified.
  std::string suffix =
      renamed > 0 ? fmt::format("; {} kept, {} a .restored suffix", core::util::count_of(renamed, "existing file"),
                                renamed == 1 ? "the restored copy has" : "restored copies have")
                  : "";
  if (partly > 0)
    suffix += fmt::format("; {} partly restored: permissions or times could not be set (see the log)",
                          core::util::count_of(partly, "file"));
  return json{{"restored", restored},
              {"renamed_conflicts", renamed},
              {"target", target},
              {"verification",
               verification(verified, fmt::format("{} restored to {}{}", core::util::count_of(restored, "item"), target, suffix))}};
}

}  // namespace actions::native
