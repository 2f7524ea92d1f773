/*
 * Tests whether a job's operation can go ahead and keeps two operations on one job apart.
 * preflight gathers lines and warnings and stops at the first problem, going from programs over
 * the keyring tool, destination and free space to the encryption key. destination_missing combines
 * the state of the disk with the job's history. JobLock uses one file per job for two things: its
 * flock is the lock, and its content is the last stamp handed out, which fresh_stamp compares
 * with.
 */
#include "modules/backup/run.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "modules/backup/engines.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/retention.hpp"
#include "modules/backup/status.hpp"
#include "modules/mod.hpp"
#include "modules/storage/usage.hpp"

namespace backup {
namespace fs = std::filesystem;
using core::AppError;
using core::json;

namespace {

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::string not_available(const Job& job) {
  return fmt::format("Destination {} is not available (drive not connected or not mounted)", job.destination);
}

// The error code overload does not throw; a path whose status cannot be read counts as not there.
bool readable(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

// An engine other than the three named falls back to rsync.
std::string program_of(const Job& job) {
  if (job.engine == "restic" || job.engine == "borg" || job.engine == "tar") return job.engine;
  return "rsync";
}

std::optional<std::string> missing_program(const core::Host& host, std::string_view program) {
  if (host.has_tool(program)) return std::nullopt;
  return fmt::format("{} is not installed (sudo apt install {})", program, core::exec::pkg_for(program));
}

}  // namespace

// Each source gets only what is left of the limit: with a limit of 100 and 60 already counted, the
// next may use 40. The result may therefore be a partial sum, good only for telling whether the
// limit was passed.
uint64_t sources_size(const std::vector<std::string>& sources, uint64_t stop_above) {
  uint64_t total = 0;
  for (const auto& s : sources) {
    // Without this stop the unsigned subtraction below would wrap round to a huge limit.
    if (total > stop_above) break;
    total += modules::dir_size_fast(s, stop_above - total);
  }
  return total;
}

bool has_succeeded(const Job& job) { return has_succeeded(job, backup_log().read_recent(2000)); }

// Entries are read back from a log, so presence and type of a field are tested before its value;
// an entry that does not fit is passed over.
bool has_succeeded(const Job& job, const std::vector<json>& entries) {
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    auto id = e.find("job");
    auto r = e.find("result");
    if (id != e.end() && id->is_string() && *id == job.id && r != e.end() && r->is_string() && *r == "success")
      return true;
  }
  return false;
}

bool destination_missing(const Job& job, const std::vector<json>& entries) {
  // Only an absolute path can be looked up on this machine; other destinations are never reported
  // missing here.
  if (!job.destination.starts_with('/')) return false;
  if (!readable(job.destination)) return true;
  // Once backups exist there, a missing job folder or repository means
  // another disk is mounted, or none: never start afresh on the wrong one.
  const bool repo = job.kind != "app_list" && (job.engine == "restic" || job.engine == "borg");
  // restic and borg both keep a "config" file at the root of a repository. A software list lies in
  // the job folder whatever engine is set.
  const fs::path expected = repo ? fs::path(job.destination) / "config" : job_dir(job);
  // Before the first success a missing folder is normal, so it does not block the first run.
  return !readable(expected) && has_succeeded(job, entries);
}

// A problem returns at once, with the lines gathered so far still in the result. The cheap program
// checks come before the walk over the sources.
Preflight preflight(const core::Host& host, const Job& job, Purpose purpose, Detail detail) {
  Preflight p;
  p.lines.push_back(fmt::format("Kind: {} · Engine: {} · Mode: {}", job.kind, job.engine, job.mode));
  p.lines.push_back(fmt::format("Sources: {}", job.sources.empty() ? "(software list)" : joined(job.sources)));
  if (!job.excludes.empty()) p.lines.push_back(fmt::format("Excluding: {}", joined(job.excludes)));
  p.lines.push_back(fmt::format("Destination: {}", job.destination));

  const bool app_list = job.kind == "app_list";
  std::vector<std::string> programs;
  // The software list is written by this program itself.
  if (!app_list) programs.push_back(program_of(job));
  if (!app_list && job.engine == "tar") {
    if (job.compression) programs.push_back("zstd");
    if (job.gpg_recipient) programs.push_back("gpg");
  }
  for (const auto& prog : programs)
    if (auto m = missing_program(host, prog)) {
      p.problem = m;
      return p;
    }
  const bool repo = !app_list && (job.engine == "restic" || job.engine == "borg");
  if (repo && !host.has_tool("secret-tool")) {
    p.problem =
        "Encrypted repositories need the repository password in your login keyring: install libsecret-tools "
        "(secret-tool) and store it with: secret-tool store --label='ZORQ backup' zorq-backup <job-id>";
    return p;
  }
  if (job.destination.starts_with('/')) {
    if (destination_missing(job, backup_log().read_recent(2000))) {
      p.problem = not_available(job);
      return p;
    }
    const auto space = storage::space_of(host, job.destination);
    // Unknown free space counts as 0, so a full run with anything in its sources is refused.
    const uint64_t free = space ? space->available : 0;
    const bool needs_room = purpose == Purpose::run && job.mode == "full";
    if (detail == Detail::verdict) {
      // Passing `free` as the limit ends the walk once the answer is certain, and needs_room being
      // false skips it altogether.
      if (needs_room && sources_size(job.sources, free) > free) {
        p.problem = "Not enough free space at the destination for a full backup";
        return p;
      }
    } else {
      const uint64_t size = sources_size(job.sources);
      p.lines.push_back(
          fmt::format("Source size ≈ {} · destination free {}", modules::fmt_bytes(size), modules::fmt_bytes(free)));
      if (needs_room && free < size) {
        p.problem = "Not enough free space at the destination for a full backup";
        return p;
      }
      // Warns below a fifth of the source size, such as under 10 GB free for 50 GB of sources. A
      // full run that gets here has room for all of it, so this concerns the other cases.
      if (free < size / 5) p.warnings.push_back("Destination free space is low; the backup may fail.");
      if (!job.sources.empty()) {
        struct stat a {}, b {};
        // Equal device numbers mean the same file system. Only the first source is compared, and a
        // failed stat gives no warning.
        if (::stat(job.sources.front().c_str(), &a) == 0 && ::stat(job.destination.c_str(), &b) == 0 &&
            a.st_dev == b.st_dev)
          p.warnings.push_back(
              "Destination is on the same disk as the sources — this does not protect against disk failure.");
      }
    }
  }
  if (!app_list && job.engine == "tar" && job.gpg_recipient) {
    p.lines.push_back("Archive will be encrypted to your GPG public key (restore needs your private key)");
    // For verify and prune the recipient is not resolved, so a key that is gone does not stop
    // them.
    if (purpose == Purpose::run)
      if (auto fpr = resolve_gpg_recipient(host, *job.gpg_recipient); !fpr) {
        p.problem = fpr.error().message;
        return p;
      }
  }
  if (!app_list && job.engine == "rsync" && job.compression)
    p.warnings.push_back("rsync snapshots are stored uncompressed (browseable); choose the tar engine for compression.");
  return p;
}

core::AppResult<JobLock> JobLock::take(const std::string& job_id) {
  const fs::path path = core::util::data_subdir("locks") / fmt::format("backup-{}.lock", job_id);
  // O_CLOEXEC keeps programs started during the operation from inheriting the descriptor, which
  // would hold the lock after this object is gone. O_NOFOLLOW refuses a symbolic link at this
  // name.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return AppError::from_errno(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      return AppError::make(core::ErrorCode::NotAvailable, "Backup job is busy (another operation on it is running)");
    return AppError::from_errno(e);
  }
  return JobLock(fd);
}

// Closing the descriptor releases the flock. A moved-from object holds -1 and leaves the lock with
// its new owner.
JobLock::~JobLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Reading the last stamp, comparing and saving the new one are not atomic by themselves; the lock
// held by this object keeps another run of the job from coming between.
std::string JobLock::fresh_stamp() {
  char buf[64] = {};
  const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
  const std::string last = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  std::string stamp = snapshot_stamp();
  // At most 40 waits of 50 ms, two seconds in all, which is enough for a stamp that changes by the
  // second to move on.
  for (int i = 0; stamp == last && i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stamp = snapshot_stamp();
  }
  // Best effort: the saved stamp only spaces out two runs started in one second.
  if (::ftruncate(fd_, 0) == 0) {
    // The file was emptied first, so a shorter stamp leaves no tail of the old one behind.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, stamp.data(), stamp.size(), 0);
  }
  return stamp;
}

}  // namespace backup
