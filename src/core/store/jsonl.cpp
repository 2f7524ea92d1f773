// Bounded append-only JSON-lines logs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_lines.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"

namespace core::store {
namespace fs = std::filesystem;

namespace {

// The store's folder, held open so that every file is reached from it: a
// folder replaced by a link to another one is refused, not written through.
struct Folder {
  std::string why;  // before fd: filled while fd is set up
  int fd = -1;
  explicit Folder(const fs::path& path) : fd(core::util::open_own_dir(path, &why)) {}
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

std::string name_of(const fs::path& p) { return p.filename().string(); }
fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// The size of a regular file; a link, a FIFO or anything else counts 0 and
// is never followed.
uint64_t size_or_zero(int dir, const fs::path& p) {
  struct stat st {};
  if (dir < 0 || ::fstatat(dir, name_of(p).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// At most this much of one file is read: its newest part.
uint64_t read_cap(uint64_t max_bytes) {
  return std::clamp<uint64_t>(2 * max_bytes, 1u << 20, 64u << 20);
}

// Parses the complete lines of one file, oldest first. Reading stops at a
// read error or at a line that is not UTF-8; what came before is kept. Of a
// file larger than `cap` only the last `cap` bytes are read, from the first
// whole line on.
bool read_lines(int dir, const fs::path& path, uint64_t cap, std::vector<json>& out) {
  auto f = core::util::open_own_file(name_of(path), O_RDONLY, 0, dir);
  if (f.fd < 0) return false;
  struct stat st {};
  bool cut = false;
  if (::fstat(f.fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > cap) {
    ::lseek(f.fd, st.st_size - static_cast<off_t>(cap), SEEK_SET);
    cut = true;
  }
  std::string text;
  int e = core::util::read_at_most(f.fd, text, cap);
  ::close(f.fd);
  bool read_error = e != 0;
  std::string_view whole = text;
  if (cut) {
    size_t nl = whole.find('\n');
    whole.remove_prefix(nl == std::string_view::npos ? whole.size() : nl + 1);
  }
  // A last line cut short by the error is left out.
  if (read_error) whole = whole.substr(0, whole.rfind('\n') + 1);
  for (std::string_view line : core::util::split_lines(whole)) {
    if (!core::util::is_valid_utf8(line)) break;
    if (!json_io::plain_json_line(line)) continue;
    if (auto v = json_io::parse(line)) out.push_back(std::move(v).value());
  }
  return true;
}

}  // namespace

JsonlStore JsonlStore::make(const fs::path& folder, std::string_view name, uint64_t max_bytes, uint64_t keep) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  JsonlStore s;
  s.path = folder / (std::string(name) + ".jsonl");
  s.max_bytes = max_bytes;
  s.keep = keep;
  return s;
}

fs::path JsonlStore::rotated_path(uint64_t n) const {
  return path.parent_path() / fmt::format("{}.{}.jsonl", path.stem().string(), n);
}

AppResult<void> JsonlStore::append(const json& value) const { return append_line(json_io::dump_compact(value)); }
AppResult<void> JsonlStore::append(const ordered_json& value) const {
  return append_line(json_io::dump_compact(value));
}

AppResult<void> JsonlStore::append_line(std::string line) const {
  line.push_back('\n');
  Folder dir(folder_of(path));
  if (dir.fd < 0)
    return AppError::make(ErrorCode::Internal, fmt::format("Cannot append to {}: the folder is {}", path.string(), dir.why));
  // The size test, the rotation and the write happen under one lock, so two
  // writers that both find the file full rotate it once.
  PathLock lock(path);
  if (!lock) return lock.error();
  auto open = [&]() -> AppResult<int> {
    auto f = core::util::open_own_file(name_of(path), O_WRONLY | O_APPEND | O_CREAT, 0666, dir.fd);
    if (f.fd < 0) {
      AppError e = AppError::from_errno(f.err);
      e.message = fmt::format("Cannot append to {}: {}", path.string(), f.why);
      return e;
    }
    return f.fd;
  };
  auto fd = open();
  if (!fd) return std::move(fd).error();
  struct stat st {};
  if (::fstat(fd.value(), &st) == 0 && static_cast<uint64_t>(st.st_size) >= max_bytes) {
    ::close(fd.value());
    if (auto r = rotate_locked(dir.fd); !r) return r;
    fd = open();
    if (!fd) return std::move(fd).error();
  }
  if (int e = core::util::write_all(fd.value(), line)) {
    ::close(fd.value());
    return AppError::from_errno(e);
  }
  if (::close(fd.value()) != 0) return AppError::from_errno(errno);
  return {};
}

AppResult<void> JsonlStore::rotate() const {
  Folder dir(folder_of(path));
  if (dir.fd < 0) return {};  // nothing of ours to rotate there
  PathLock lock(path);
  if (!lock) return lock.error();
  return rotate_locked(dir.fd);
}

AppResult<void> JsonlStore::rotate_locked(int dir) const {
  // Rotating nothing would still push the oldest file out: a maintenance run
  // on every start would then erase the whole history after `keep` restarts.
  if (size_or_zero(dir, path) == 0) return {};
  auto io_error = [](int e) { return AppError::from_errno(e); };
  if (keep == 0) {
    if (::unlinkat(dir, name_of(path).c_str(), 0) != 0) return io_error(errno);
    return {};
  }
  ::unlinkat(dir, name_of(rotated_path(keep)).c_str(), 0);
  // Shifting on past a failed rename would move the next file onto the one
  // that stayed: stop at the first failure and report it. A missing file is
  // only a gap.
  auto shift = [&](const fs::path& from, const fs::path& to) -> AppResult<void> {
    if (::renameat(dir, name_of(from).c_str(), dir, name_of(to).c_str()) == 0 || errno == ENOENT) return {};
    return io_error(errno).with_detail(fmt::format("renaming {} to {}", from.string(), to.string()));
  };
  for (uint64_t n = keep - 1; n >= 1; --n)
    if (auto r = shift(rotated_path(n), rotated_path(n + 1)); !r) return r;
  return shift(path, rotated_path(1));
}

std::vector<json> JsonlStore::read_recent(size_t limit) const {
  std::vector<json> result;
  if (limit == 0) return result;
  Folder dir(folder_of(path));
  if (dir.fd < 0) return result;
  for (uint64_t n = 0; n <= keep; ++n) {
    if (result.size() >= limit) break;
    std::vector<json> lines;
    if (!read_lines(dir.fd, n == 0 ? path : rotated_path(n), read_cap(max_bytes), lines)) continue;
    for (auto it = lines.rbegin(); it != lines.rend() && result.size() < limit; ++it) result.push_back(std::move(*it));
  }
  return result;
}

uint64_t JsonlStore::total_bytes() const {
  Folder dir(folder_of(path));
  uint64_t total = size_or_zero(dir.fd, path);
  for (uint64_t n = 1; n <= keep; ++n) total += size_or_zero(dir.fd, rotated_path(n));
  return total;
}

const std::vector<StoreInfo>& known_stores() {
  static const std::vector<StoreInfo> stores = {
      {"history", "operations", 1'000'000, 5},
      {"history", "audit", 1'000'000, 5},
      {"history", "api-usage", 1'000'000, 2},
      {"history", "webhook", 300'000, 2},
      {"history", "device-events", 500'000, 3},
      {"history", "automation-runs", 1'000'000, 3},
      {"history", "cleanup", 500'000, 3},
      {"history", "backups", 1'000'000, 3},
      {"history", "diagnostics", 2'000'000, 3},
      {"history", "speedtests", 200'000, 2},
      {"history", "hardware-changes", 1'000'000, 3},
      {"history", "permission-changes", 1'000'000, 3},
      {"metrics", "battery", 1'000'000, 3},
      {"metrics", "minute", 2'000'000, 6},
      {"storage", "usage", 1'000'000, 4},
      {"storage", "snapshots", 4'000'000, 3},
      {"storage", "benchmarks", 200'000, 2},
  };
  return stores;
}

std::optional<JsonlStore> open_store(std::string_view name) {
  for (const auto& s : known_stores())
    if (s.name == name) return JsonlStore::make(core::util::data_subdir(std::string(s.folder)), s.name, s.max_bytes, s.keep);
  return std::nullopt;
}

}  // namespace core::store
