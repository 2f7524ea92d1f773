#pragma once
// A job's old backups removed by its retention policy, on demand.
#include <string>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"

namespace actions::native {

// The executor of "backup_prune": {removed, verification}.
core::AppResult<core::json> prune_job(const std::string& job_id, core::tasks::ProgressSink& sink);

}  // namespace actions::native
