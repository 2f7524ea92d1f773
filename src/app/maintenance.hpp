#pragma once
// Self-diagnostics and the housekeeping of the data folder.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace app {

core::Envelope diagnostics(const core::Host& host);
// {"rss", "threads"}: the rest of the first "VmRSS:" and "Threads:" lines of
// the host's /proc/<pid>/status, trimmed; null for a missing line or file.
core::json process_figures(const core::Host& host, pid_t pid);
// Deletes old files from the data folders and rotates the operation history
// and the audit log when they hold something.
core::AppResult<core::Envelope> maintenance();

// One folder's pass: deletes what is older than the cutoff (files whose name
// has an extension other than ".jsonl"), and in the tmp folder anything older
// than a day; answers the paths really deleted.
std::vector<std::string> prune_folder(const std::filesystem::path& folder, bool is_tmp, std::time_t cutoff,
                                      std::time_t now);

}  // namespace app
