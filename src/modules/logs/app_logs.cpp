/*
 * Lists plain-text log files and returns the tail of one of them. app_log_rows() merges three
 * sources, the walked home folders, the X session log and a fixed set of system files, into rows
 * sorted by modification time. read_app_log_at() rebuilds that list on every request and opens a
 * path only if a row holds it. The row's own fields tell it how to open the file; read_tail() then
 * takes the last bytes, which are redacted before they are returned.
 */
#include "modules/logs/app_logs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"

namespace logs {
namespace {
using core::json;
namespace fs = std::filesystem;

constexpr std::string_view kOnlyListed = "Only listed log files can be opened here";
constexpr const char* kUserFolders[] = {".local/state", ".local/share/xorg", ".cache", ".config"};
// Directories at this depth are not entered, so the deepest files found are at depth 4, counting
// the start folder as 0.
constexpr int kMaxDepth = 4;
constexpr const char* kSystemFiles[] = {
    "/var/log/apt/history.log",
    "/var/log/apt/term.log",
    "/var/log/dpkg.log",
    "/var/log/cups/error_log",
    "/var/log/Xorg.0.log",
    "/var/log/unattended-upgrades/unattended-upgrades.log",
    "/var/log/fontconfig.log",
    "/var/log/alternatives.log",
};

int64_t seconds_or_zero(int64_t t) { return t > 0 ? t : 0; }

bool is_log_name(std::string_view path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  return name == "xsession-errors" || name.ends_with(".log");
}

// Where a row came from decides how it is opened again.
enum class Origin { walked, xsession, system };

// Relies on the exact fields app_log_rows() writes. System and walked rows both have "modified",
// so "readable" is tested first; adding "modified" to the X session row would make it open as a
// walked file, with links refused.
Origin origin_of(const json& row) {
  if (row.contains("readable")) return Origin::system;
  return row.contains("modified") ? Origin::walked : Origin::xsession;
}

core::Envelope refuse(core::envelope::Status status, std::string_view reason) {
  return core::envelope::avail(status, reason, nullptr);
}

}  // namespace

json app_log_rows(const core::Host& host, const fs::path& home) {
  std::vector<json> rows;
  core::util::WalkOptions opt;
  opt.same_filesystem = false;
  for (const char* sub : kUserFolders) {
    const std::string start = (home / sub).string();
    core::util::walk(start, opt, [&](const core::util::WalkEntry& e) {
      if (e.is_error() || e.depth == 0) return core::util::WalkControl::Continue;
      if (e.type == core::util::WalkType::Directory)
        return e.depth >= kMaxDepth ? core::util::WalkControl::SkipChildren : core::util::WalkControl::Continue;
      // A path that is not text could not be asked for again; it is left out.
      if (e.type == core::util::WalkType::Regular && e.st && is_log_name(e.path) && core::util::is_valid_utf8(e.path))
        rows.push_back(json{{"path", std::string(e.path)}, {"size", e.st->size}, {"modified", seconds_or_zero(e.st->mtime)}});
      return core::util::WalkControl::Continue;
    });
  }

  struct stat st {};
  // This row carries no "modified", so it sorts as time 0, behind files with a real time.
  const fs::path xsession = home / ".xsession-errors";
  if (::stat(xsession.c_str(), &st) == 0 && core::util::is_valid_utf8(xsession.string()))
    rows.push_back(json{{"path", xsession.string()}, {"size", static_cast<uint64_t>(st.st_size)}});

  for (const char* path : kSystemFiles) {
    const fs::path p = host.path(path);
    if (::stat(p.c_str(), &st) != 0) continue;
    // An actual open settles "readable" under the process's own rights, which mode bits alone
    // would not. It is non-blocking so that a FIFO cannot stall the listing, and only the outcome
    // is kept.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    // The row names the machine's path, not the one mapped through the host; read_app_log_at()
    // maps it again before opening.
    rows.push_back(json{{"path", path},
                        {"size", static_cast<uint64_t>(st.st_size)},
                        {"modified", seconds_or_zero(st.st_mtime)},
                        {"readable", fd >= 0}});
  }

  auto key = [](const json& row) {
    auto it = row.find("modified");
    return it != row.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  };
  // Stable, so rows with equal times keep the order in which they were gathered.
  std::stable_sort(rows.begin(), rows.end(), [&](const json& a, const json& b) { return key(a) > key(b); });
  json out = json::array();
  for (auto& r : rows) out.push_back(std::move(r));
  return out;
}

core::AppResult<Tail> read_tail(int fd, uint64_t max) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::AppError::from_errno(errno);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // With size 250000 and max 200000, reading starts at 50000. A shorter file starts at 0, which
  // also keeps the unsigned subtraction from wrapping.
  uint64_t offset = size > max ? size - max : 0;
  std::string bytes(static_cast<size_t>(std::min(size, max)), '\0');
  size_t got = 0;
  // pread may return fewer bytes than asked for, hence the loop. Bytes appended after fstat are
  // not picked up.
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::AppError::from_errno(errno);
    if (n == 0) break;  // shrunk since fstat
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  // The cut at the offset can fall inside a multi-byte character, one source of the invalid bytes
  // repaired here.
  return Tail{core::util::repair_utf8(std::move(bytes)), size > max};
}

core::Envelope read_app_log_at(const core::Host& host, std::string_view path, const fs::path& home) {
  if (auto valid = core::util::validate_path(path); !valid)
    return refuse(core::envelope::Status::Unsupported, valid.error().message);
  json rows = app_log_rows(host, home);
  // The match is exact text against freshly gathered rows, so another spelling of the same file is
  // refused.
  auto row = std::find_if(rows.begin(), rows.end(), [&](const json& r) { return r["path"] == path; });
  if (row == rows.end()) return refuse(core::envelope::Status::Unsupported, kOnlyListed);

  // The file is opened once and that descriptor read: a walked file swapped
  // for a link or a FIFO since the list was made is not followed or waited on.
  // System files and ~/.xsession-errors were listed through their links.
  const Origin origin = origin_of(*row);
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (origin == Origin::walked ? O_NOFOLLOW : 0);
  const fs::path file = origin == Origin::system ? host.path(path) : fs::path(path);
  core::util::UniqueFd fd(::open(file.c_str(), flags));
  if (!fd) return refuse(core::envelope::Status::PermissionRequired, std::generic_category().message(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return refuse(core::envelope::Status::PermissionRequired, std::generic_category().message(errno));
  // Asked of the open descriptor, so the type is that of the very file about to be read;
  // read_tail() depends on its size being meaningful.
  if (!S_ISREG(st.st_mode)) return refuse(core::envelope::Status::Unsupported, kOnlyListed);
  auto tail = read_tail(fd.get());
  if (!tail) return refuse(core::envelope::Status::PermissionRequired, tail.error().message);
  return core::envelope::ok(json{{"path", std::string(path)},
                                 {"text", core::util::redact(tail->text)},
                                 {"truncated", tail->truncated}});
}

core::Envelope app_logs(const core::Host& host) {
  return core::envelope::ok(app_log_rows(host, host.home_dir()));
}

core::Envelope read_app_log(const core::Host& host, std::string_view path) {
  return read_app_log_at(host, path, host.home_dir());
}

}  // namespace logs
