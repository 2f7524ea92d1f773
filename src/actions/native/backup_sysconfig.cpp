/*
 * Packs /etc and two package lists into a compressed tar and places it in a destination folder.
 * The destination is opened first and kept as a descriptor, and the lists and the archive are then
 * built in a private scratch folder. A walk over /etc finds the members others cannot read, and
 * their names become tar exclusions. Only a finished archive is copied out, through the
 * descriptor, into a newly created file that is then handed to the user.
 */
#include "actions/native/backup_sysconfig.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/progress.hpp"
#include "modules/mod.hpp"

namespace actions::native {
using backup::snapshot_stamp;
using backup::verification;
namespace fs = std::filesystem;
using core::AppError;
using core::json;
using core::util::UniqueFd;

namespace {

AppError io(int err) { return AppError::from_errno(err); }

// A new file only: never through a name that exists or a link.
core::AppResult<UniqueFd> create_new(int dir_fd, const char* name) {
  // O_EXCL makes a name that is already taken an error, even if it is a dangling link, so nothing
  // existing is opened or truncated.
  UniqueFd fd(::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return io(errno);
  return fd;
}

}  // namespace

std::vector<std::string> root_only_etc_members(const core::Host& host) {
  std::vector<std::string> out;
  const std::string start = host.path("/etc").string();
  core::util::WalkOptions opt;
  opt.same_filesystem = false;
  core::util::walk(start, opt, [&](const core::util::WalkEntry& e) {
    if (e.is_error() || !e.st || e.depth == 0) return core::util::WalkControl::Continue;
    // Cuts the walk's start off the path: with a start of "/mnt/etc", "/mnt/etc/ppp/secrets"
    // becomes "etc/ppp/secrets", the form tar gives its members when it packs "etc" from the root.
    const std::string member = "etc" + std::string(e.path.substr(start.size()));
    const uint32_t mode = e.st->mode;
    if (e.type == core::util::WalkType::Directory) {
      // Both bits are needed: 0755 passes, while 0750 and 0751 are listed, the latter because
      // others may enter but not list it.
      if ((mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) {
        out.push_back(member);
        // Excluding a folder drops all below it, so its children need no entries of their own.
        return core::util::WalkControl::SkipChildren;
      }
    } else if (e.type != core::util::WalkType::Symlink && !(mode & S_IROTH)) {
      // Reached by a file such as one with mode 0640. Links are left out of the test because their
      // own mode says nothing about who can read the target.
      out.push_back(member);
    }
    return core::util::WalkControl::Continue;
  });
  return out;
}

std::vector<std::string> system_config_tar_args(const core::Host& host, const std::string& archive,
                                                const std::vector<std::string>& private_members,
                                                const std::string& lists) {
  // These patterns must stay ahead of --no-wildcards, which changes how the exclusions after it
  // are matched. Here the star still works, so "etc/shadow*" also covers "etc/shadow-".
  std::vector<std::string> a = {"-czf",
                                archive,
                                "--exclude=etc/shadow*",
                                "--exclude=etc/gshadow*",
                                "--exclude=etc/ssh/ssh_host_*_key",
                                "--exclude=etc/ssl/private",
                                "--exclude=etc/NetworkManager/system-connections"};
  // Names taken from the disk are matched as they are, not as patterns.
  a.push_back("--no-wildcards");
  // Ties each name to the start of the member path. Without it, excluding "etc/key" would also
  // drop "etc/app/etc/key".
  a.push_back("--anchored");
  for (const auto& m : private_members) a.push_back("--exclude=" + m);
  // Each -C applies to the names after it: "etc" is taken from the host's root and "." from the
  // list folder. A relative second -C would be resolved against the first, so `lists` has to be
  // absolute.
  a.insert(a.end(), {"-C", host.root.string(), "etc", "-C", lists, "."});
  return a;
}

core::AppResult<UniqueFd> open_destination(const std::string& dest) {
  // The folder as it resolves now: a protected place is refused even when a
  // link led there after the plan was made.
  if (core::util::canonical_protected(dest, false))
    return AppError::make(core::ErrorCode::Protected, fmt::format("{} is a protected location", dest));
  // The open reports a link as ELOOP, and errno has to be read before another call can change it.
  // Other failures, such as a missing folder, keep their own error.
  UniqueFd fd(core::util::open_without_links(dest, O_RDONLY | O_DIRECTORY));
  if (!fd && errno == ELOOP)
    return AppError::make(core::ErrorCode::Protected, fmt::format("{} is or passes through a symbolic link", dest));
  if (!fd) return io(errno);
  return fd;
}

core::AppResult<json> system_config_backup(const core::Host& host, const std::string& dest,
                                           core::tasks::ProgressSink& sink) {
  const std::string stamp = snapshot_stamp();
  const std::string name = fmt::format("system-config-{}.tar.gz", stamp);
  // Opened before the slow work, so a refused destination costs nothing. The archive is later
  // created relative to this descriptor, so a path that changes meanwhile cannot redirect it.
  auto dest_fd = open_destination(dest);
  if (!dest_fd) return std::move(dest_fd).error();
  sink.progress(std::nullopt, "Archiving /etc");

  auto selections = core::exec::run("dpkg", {"--get-selections"}, std::chrono::seconds(30));
  if (!selections) return std::move(selections).error();
  // A failed listing saved as the package list would restore to nothing.
  if (selections->code != 0) return core::exec::classify_failure("dpkg", *selections);
  auto manual = core::exec::run("apt-mark", {"showmanual"}, std::chrono::seconds(30));
  if (!manual) return std::move(manual).error();
  if (manual->code != 0) return core::exec::classify_failure("apt-mark", *manual);

  // Root works in a folder nobody else can name in advance or enter.
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR counts only when it is absolute; unset, empty or relative, it gives way to /tmp. This
  // also keeps the list folder's path absolute, as the tar arguments need.
  auto work = core::util::ScratchFolder::make(fmt::format("{}/zorq-pkg-XXXXXX", tmp && *tmp == '/' ? tmp : "/tmp"));
  if (!work) return std::move(work).error();
  const fs::path lists = work->path() / "lists";
  if (::mkdir(lists.c_str(), 0700) != 0) return io(errno);
  {
    UniqueFd lists_fd(::open(lists.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!lists_fd) return io(errno);
    for (auto [file, text] : {std::pair{"dpkg-selections.txt", std::string_view(selections->out)},
                              std::pair{"apt-manual.txt", std::string_view(manual->out)}}) {
      auto fd = create_new(lists_fd.get(), file);
      if (!fd) return std::move(fd).error();
      if (int e = core::util::write_all(fd->get(), text)) return io(e);
    }
  }
  // Built beside the list folder, not in it, since tar packs that whole folder and would otherwise
  // meet its own output.
  const fs::path built = work->path() / "archive.tar.gz";
  auto r =
      core::exec::run("tar", system_config_tar_args(host, built.string(), root_only_etc_members(host), lists.string()),
                      std::chrono::seconds(30));
  if (!r) return std::move(r).error();
  // GNU tar exits with 1 when a file changed while being read, which can happen on a live /etc, so
  // that archive is kept. From 2 on the error is fatal.
  if (r->code >= 2) return AppError::make(core::ErrorCode::CommandFailed, "tar failed").with_detail(r->err);

  // The archive reaches the user's folder as a new file owned by the user;
  // root never writes through a name that was already there.
  auto out = create_new(dest_fd->get(), name.c_str());
  if (!out) return std::move(out).error();
  {
    UniqueFd in(::open(built.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return io(errno);
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in.get(), buf, sizeof buf);
      // A read broken off by a signal has delivered nothing and is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return io(errno);
      if (n == 0) break;
      if (int e = core::util::write_all(out->get(), std::string_view(buf, static_cast<size_t>(n)))) return io(e);
    }
  }
  const uid_t uid = core::util::user_id();
  // To fchown, -1 means leave the group alone, which is what happens when the account has no
  // passwd entry.
  gid_t gid = static_cast<gid_t>(-1);
  if (passwd* pw = ::getpwuid(uid)) gid = pw->pw_gid;
  if (::geteuid() == 0 && ::fchown(out->get(), uid, gid) != 0) return io(errno);
  struct stat st {};
  // A failed fstat counts as size 0, so the verification below gets false, just as for an empty
  // archive.
  const uint64_t size = ::fstat(out->get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const std::string archive = (fs::path(dest) / name).string();
  return json{{"archive", archive},
              {"verification", verification(size > 0, fmt::format("{} ({}) — files only root can read (such as "
                                                                  "/etc/shadow, SSH host keys and Wi-Fi passwords) "
                                                                  "were excluded",
                                                                  archive, modules::fmt_bytes(size)))}};
}

}  // namespace actions::native
