#pragma once
// The largest, long-unused and empty files of a chosen folder.
#include <cstdint>
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "modules/storage/scan.hpp"

namespace storage {

// "storage.largest": at most min(limit, 2,000) files of at least min_mb MiB,
// largest first, equal sizes in walk order; "partial" when the budget ended it.
core::Envelope largest(const std::string& path, uint64_t min_mb, uint64_t limit);
core::Envelope largest_in(const std::string& path, uint64_t min_mb, uint64_t limit, const ScanLimits& limits);

// "storage.old": files of at least min_mb MiB unused for `days` days.
// Ages are counted to the host's clock.
core::Envelope old_files(const core::Host& host, const std::string& path, uint64_t days, uint64_t min_mb);
core::Envelope old_files_in(const std::string& path, uint64_t days, uint64_t min_mb, const ScanLimits& limits,
                            int64_t now_secs);

// "storage.empty": empty folders and files outside .git, node_modules and .cache.
core::Envelope empty(const std::string& path);
core::Envelope empty_in(const std::string& path, const ScanLimits& limits);

// min_mb × 1,048,576, saturating.
uint64_t mib_threshold(uint64_t min_mb);

}  // namespace storage
