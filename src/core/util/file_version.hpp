#pragma once
// What tells one version of a file from the next, for caches of what was
// read from it: a save may replace the file (a new inode) and keep its size
// and even its second.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace core::util {

struct FileVersion {
  bool exists = false;  // stat succeeded (links followed)
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileVersion&) const = default;
};

// The version of the file at `path` now; a default one when it cannot be
// stat'ed.
FileVersion file_version(const std::filesystem::path& path);

}  // namespace core::util
