#pragma once
// Verification: whether the newest recovery point of a job can be read back.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"

namespace actions::native {

// The regular files a restore test samples out of `count` walked: the 1st,
// 98th, 195th, ... (every 97th from the first), at most 20; 0-based indexes.
bool is_restore_sample(size_t index);
inline constexpr size_t kMaxSamples = 20;

// rsync's itemized lines for regular files that differ, less new files.
bool is_difference_line(std::string_view line);

// {details, verification}; a "verify_ok" or "verify_failed" history line and,
// when the check failed, a warning.
core::AppResult<core::json> verify_job(const core::Host& host, const std::string& job_id,
                                       core::tasks::ProgressSink& sink);

}  // namespace actions::native
