#pragma once
// Restore: a recovery point, or chosen paths of it, brought back into a
// target folder. Every engine writes into a fresh private folder inside the
// target; the merge then moves each entry into place only where nothing is,
// and beside what is there under a conflict name otherwise. Nothing already in
// the target is ever replaced, deleted or reached through a link.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"

namespace actions::native {

struct MergeCounts {
  uint64_t restored = 0;  // files, links and other non-folders moved in
  uint64_t renamed = 0;   // entries placed under a conflict name
};

// "{name}.restored-{stamp}", then "-1", "-2", ... for try 0, 1, 2, ...
std::string conflict_name(std::string_view name, std::string_view stamp, unsigned attempt);

// Moves the content of the folder `from_fd` into the folder `into_fd`:
// folders missing there are created and filled, other entries renamed into
// place when the name is free, else under the first free conflict name. No
// link in the target is followed; what `from_fd` still holds afterwards is
// what could not be moved.
core::AppResult<MergeCounts> merge_into(int from_fd, int into_fd, std::string_view stamp);

core::AppResult<core::json> restore_job(const std::string& job_id, const std::string& snapshot,
                                        const std::vector<std::string>& paths, const std::string& target,
                                        core::tasks::ProgressSink& sink);

}  // namespace actions::native
