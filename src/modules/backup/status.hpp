#pragma once
// The backup history (history/backups.jsonl) and the backup state in one
// object: jobs, last success and failure, overdue jobs and whether Timeshift
// is at hand.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"
#include "core/store/backup.hpp"

namespace backup {

// The history log "backups" under the data folder's "history".
core::store::JsonlStore backup_log();

// Appends {bytes, destination, engine, error, job, mode, name, result, ts};
// the error passes through redaction. A failed append is dropped.
void record_history(const core::store::Job& job, std::string_view result, std::optional<std::string> error,
                    uint64_t bytes);

// A job that has gone this long without a success is overdue.
inline constexpr int64_t kOverdueSecs = 691'200;

// Overdue: a job with a schedule whose newest success, or its creation when
// that is later, lies kOverdueSecs or more in the past.
bool is_overdue(const core::store::Job& job, const std::vector<core::json>& entries, std::time_t now);

// The object over given entries (newest first), jobs and clock; `timeshift`
// tells whether the program was found.
core::json status_from(const std::vector<core::json>& entries, const std::vector<core::store::Job>& jobs,
                       std::time_t now, bool timeshift);

// Of the host's clock and tools.
core::json status_summary(const core::Host& host);

// Queries.
core::Envelope history();
core::Envelope status(const core::Host& host);

}  // namespace backup
