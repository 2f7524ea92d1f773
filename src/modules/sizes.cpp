/*
 * Adds up the sizes of regular files below a path and formats byte counts for display; the fast
 * variant trades a complete total for a bounded walk.
 */
#include <sys/stat.h>

#include <fmt/core.h>

#include "core/util/walk.hpp"
#include "modules/mod.hpp"

namespace modules {
namespace fs = std::filesystem;

std::string fmt_bytes(uint64_t b) {
  if (b < 1024) return fmt::format("{} B", b);
  static constexpr std::string_view units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double v = static_cast<double>(b);
  size_t i = 0;
  // Runs at least once, so i ends between 1 and 5: 1536 gives "1.5 KB", and sizes past 1024 PB
  // stay in PB.
  do {
    v /= 1024.0;
    ++i;
  } while (v >= 1024.0 && i < 5);
  return fmt::format("{:.1f} {}", v, units[i]);
}

uint64_t dir_size(const fs::path& p) {
  struct stat st;
  // lstat measures a symbolic link itself, not its target.
  if (::lstat(p.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  uint64_t total = 0;
  core::util::walk(p.native(), {}, [&](const core::util::WalkEntry& e) {
    if (e.st && e.type == core::util::WalkType::Regular) total += e.st->size;
    return core::util::WalkControl::Continue;
  });
  return total;
}

uint64_t dir_size_fast(const fs::path& p, uint64_t stop_above) {
  uint64_t total = 0;
  core::util::WalkOptions opt;
  opt.follow_start_link = true;
  opt.max_entries = 200000;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0;
  core::util::walk(p.native(), opt, [&](const core::util::WalkEntry& e) {
    if (e.st && e.type == core::util::WalkType::Regular) total += e.st->size;
    // Stops once the limit is passed, so a result above stop_above is only a lower bound.
    return total > stop_above ? core::util::WalkControl::Stop : core::util::WalkControl::Continue;
  });
  return total;
}

}  // namespace modules
