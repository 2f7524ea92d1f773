#pragma once
// Directory walker shared by the size helpers and the file scanners: no links
// followed below the start, optionally one filesystem, unreadable entries
// reported rather than fatal.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>

namespace core::util {

struct WalkEntry {
  const std::filesystem::path& path;
  const struct stat* st;  // null when the entry's metadata could not be read
  int depth;              // 0 for the start
};

enum class WalkControl { Continue, SkipChildren, Stop };

struct WalkOptions {
  bool follow_start_link = false;  // a link given as the start is followed
  bool same_filesystem = true;     // never descend into another filesystem
  uint64_t max_entries = 0;        // 0 = no bound; counts every entry yielded
};

// Depth-first; returns the number of entries yielded.
uint64_t walk(const std::filesystem::path& start, const WalkOptions& opt,
              const std::function<WalkControl(const WalkEntry&)>& visit);

}  // namespace core::util
