#pragma once
// Groups of files with identical content under a chosen folder: by size, then
// the SHA-256 of the first 64 KiB, then the SHA-256 of the whole file.
#include <cstdint>
#include <optional>
#include <string>

#include "core/envelope.hpp"
#include "modules/storage/scan.hpp"

namespace storage {

// What the walk saw of a file; hashing refuses anything else under its name.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
};

// SHA-256 as 64 lower-case hex digits, of the first 65,536 bytes when
// `partial`, else of the whole file. None when the name no longer opens as a
// regular file with that identity (no link followed, a FIFO or device never
// waited on) or a read fails.
std::optional<std::string> hash_file(const std::string& path, bool partial, const FileIdentity& expected);

// "storage.duplicates".
core::Envelope duplicates(const std::string& path, uint64_t min_kb);
core::Envelope duplicates_in(const std::string& path, uint64_t min_kb, const ScanLimits& limits);

}  // namespace storage
