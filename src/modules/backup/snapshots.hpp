#pragma once
// The recovery points of one job ("backup.snapshots").
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/backup.hpp"

namespace backup {

// Rows from restic's "snapshots --json" and borg's "list --json" output;
// anything but the expected JSON gives no rows.
core::json restic_snapshot_rows(std::string_view output);
core::json borg_archive_rows(std::string_view output);

// The rows of a job: folders and archives from its job folder, restic and
// borg from their repository (only this job's snapshots and archives).
core::AppResult<core::json> snapshot_rows(const core::Host& host, const core::store::Job& job);
core::AppResult<core::Envelope> snapshots(const core::Host& host, const std::string& id);

}  // namespace backup
