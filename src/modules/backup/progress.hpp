#pragma once
// Line handlers of the engines that tell how far they are: rsync's
// whole-transfer progress lines and restic's JSON messages.
#include <optional>
#include <string_view>

#include "core/json_fwd.hpp"
#include "core/json_box.hpp"
#include "core/tasks.hpp"

namespace backup {

// The first field ending in "%" becomes the progress (at most 99, stage
// "Copying"); a line without one is logged.
void rsync_progress_line(core::tasks::ProgressSink& sink, std::string_view line);

// "status" messages become progress (stage "Backing up"), the last "summary"
// is kept in `summary`, other JSON is dropped and plain text logged.
void restic_progress_line(core::tasks::ProgressSink& sink, std::optional<core::JsonBox>& summary,
                          std::string_view line);

}  // namespace backup
