#pragma once
// The backup state in one object: jobs, last success and failure, overdue
// jobs and whether Timeshift is at hand. Read from the job list and the
// newest 1,000 entries of the backup history; never fails.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/json_fwd.hpp"
#include "core/store.hpp"
#include "core/store/backup.hpp"
#include "modules/backup/jobs.hpp"

namespace backup {

// The history log "backups" under the data folder's "history".
core::store::JsonlStore backup_log();

// A job that has gone this long since its newest success is overdue.
inline constexpr int64_t kOverdueSecs = 691'200;

// The object over given entries (newest first), jobs and clock; `timeshift`
// tells whether the program was found.
core::json status_from(const std::vector<core::json>& entries, const std::vector<core::store::Job>& jobs,
                       std::time_t now, bool timeshift);

core::json status_summary();

}  // namespace backup
