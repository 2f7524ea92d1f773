#pragma once
// Line handlers of the engines that tell how far they are: rsync's
// whole-transfer progress lines and restic's JSON messages; and the sink's
// cancel test and log for the others; the verdict an operation ends with.
#include <optional>
#include <string>
#include <string_view>

#include "core/exec.hpp"
#include "core/json_fwd.hpp"
#include "core/json_box.hpp"
#include "core/tasks.hpp"

namespace backup {

// The sink's cancel request, as the command runner asks for it.
core::exec::CancelTest cancel_of(core::tasks::ProgressSink& sink);
// Every line into the sink's log.
core::exec::LineCallback log_to(core::tasks::ProgressSink& sink);

// An operation's "verification": {"status": "verified" or "failed", "detail"}.
core::json verification(bool ok, std::string detail);

// The first field ending in "%" becomes the progress (at most 99, stage
// "Copying"); a line without one is logged.
void rsync_progress_line(core::tasks::ProgressSink& sink, std::string_view line);

// "status" messages become progress (stage "Backing up"), the last "summary"
// is kept in `summary`, other JSON is dropped and plain text logged.
void restic_progress_line(core::tasks::ProgressSink& sink, std::optional<core::JsonBox>& summary,
                          std::string_view line);

}  // namespace backup
