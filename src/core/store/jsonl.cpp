// Bounded append-only JSON-lines logs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/store.hpp"
#include "core/store/codec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"

namespace core::store {
namespace fs = std::filesystem;

namespace {

uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Parses the complete lines of one file, oldest first. Reading stops at a
// read error or at a line that is not UTF-8; what came before is kept.
bool read_lines(const fs::path& path, std::vector<json>& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::string text;
  bool read_error = core::util::read_all(fd, text) != 0;
  ::close(fd);
  std::string_view whole = text;
  // A last line cut short by the error is left out.
  if (read_error) whole = whole.substr(0, whole.rfind('\n') + 1);
  for (std::string_view line : core::util::split_lines(whole)) {
    if (!core::util::is_valid_utf8(line)) break;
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
  // The size test, the rotation and the write happen under one lock, so two
  // writers that both find the file full rotate it once.
  detail::PathLock lock(path);
  if (size_or_zero(path) >= max_bytes) {
    auto r = rotate_locked();
    if (!r) return r;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return AppError::from_errno(errno);
  if (int e = core::util::write_all(fd, line)) {
    ::close(fd);
    return AppError::from_errno(e);
  }
  if (::close(fd) != 0) return AppError::from_errno(errno);
  return {};
}

AppResult<void> JsonlStore::rotate() const {
  detail::PathLock lock(path);
  return rotate_locked();
}

AppResult<void> JsonlStore::rotate_locked() const {
  // Rotating nothing would still push the oldest file out: a maintenance run
  // on every start would then erase the whole history after `keep` restarts.
  if (size_or_zero(path) == 0) return {};
  std::error_code ec;
  if (keep == 0) {
    fs::remove(path, ec);
    return ec ? AppResult<void>(AppError::from_io(ec)) : AppResult<void>();
  }
  fs::remove(rotated_path(keep), ec);
  // Shifting on past a failed rename would move the next file onto the one
  // that stayed: stop at the first failure and report it. A missing file is
  // only a gap.
  auto shift = [&](const fs::path& from, const fs::path& to) -> AppResult<void> {
    fs::rename(from, to, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    return AppError::from_io(ec).with_detail(fmt::format("renaming {} to {}", from.string(), to.string()));
  };
  for (uint64_t n = keep - 1; n >= 1; --n)
    if (auto r = shift(rotated_path(n), rotated_path(n + 1)); !r) return r;
  return shift(path, rotated_path(1));
}

std::vector<json> JsonlStore::read_recent(size_t limit) const {
  std::vector<json> result;
  if (limit == 0) return result;
  for (uint64_t n = 0; n <= keep; ++n) {
    if (result.size() >= limit) break;
    std::vector<json> lines;
    if (!read_lines(n == 0 ? path : rotated_path(n), lines)) continue;
    for (auto it = lines.rbegin(); it != lines.rend() && result.size() < limit; ++it) result.push_back(std::move(*it));
  }
  return result;
}

uint64_t JsonlStore::total_bytes() const {
  uint64_t total = size_or_zero(path);
  for (uint64_t n = 1; n <= keep; ++n) total += size_or_zero(rotated_path(n));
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
