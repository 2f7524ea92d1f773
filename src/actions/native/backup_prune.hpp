#pragma once
// A job's old backups removed by its retention policy: after a run, or on
// demand.
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/backup.hpp"
#include "core/tasks.hpp"

namespace actions::native {

// Deletes what the policy does not keep, restic and borg through the host's
// runner; the deleted names, oldest first (always none for restic and borg,
// which prune themselves).
core::AppResult<std::vector<std::string>> apply_retention(const core::Host& host, const core::store::Job& job,
                                                          core::tasks::ProgressSink& sink);

// The executor of "backup_prune": {removed, verification}.
core::AppResult<core::json> prune_job(const core::Host& host, const std::string& job_id,
                                      core::tasks::ProgressSink& sink);

}  // namespace actions::native
