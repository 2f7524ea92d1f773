#pragma once
// The automation run log (history/automation-runs.jsonl): one line per
// finished run attempt.
#include <cstdint>
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"

namespace automation {

core::store::JsonlStore runs_log();

// {"action", "attempt", "detail" (redacted), "duration_ms", "id", "name",
// "result", "ts"}; `action` is the rule action's "type" (null when none).
core::json run_line(std::string_view id, std::string_view name, const core::json& action, std::string_view result,
                    std::string_view detail, int64_t duration_ms, uint32_t attempt);

// "automation.history": {"runs": the newest 1,000 lines, newest first,
// "failed": how many of those failed}.
core::Envelope history();
core::json history_of(const core::store::JsonlStore& log);

}  // namespace automation
