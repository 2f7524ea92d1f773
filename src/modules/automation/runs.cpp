/*
 * Builds the lines of the automation run log and reads them back as a history with a failure
 * count. The line builder only returns its JSON; writing it is up to the caller. history() opens
 * the log and leaves the counting to history_of, which works on whichever store it is given.
 */
#include "modules/automation/runs.hpp"

#include <nlohmann/json.hpp>

#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"

namespace automation {
using core::json;

core::store::JsonlStore runs_log() { return *core::store::open_store("automation-runs"); }

json run_line(std::string_view id, std::string_view name, const json& action, std::string_view result,
              std::string_view detail, int64_t duration_ms, uint32_t attempt) {
  // Stays null when the action is not an object or has no "type", so the line keeps the same
  // members either way.
  json type = nullptr;
  if (action.is_object())
    if (auto it = action.find("type"); it != action.end()) type = *it;
  return json{{"action", std::move(type)},
              {"attempt", attempt},
              {"detail", core::util::redact(detail)},
              {"duration_ms", duration_ms},
              {"id", id},
              {"name", name},
              {"result", result},
              {"ts", core::util::now_iso()}};
}

json history_of(const core::store::JsonlStore& log) {
  auto runs = log.read_recent(1000);
  uint64_t failed = 0;
  // Lines that are not objects or lack a text result are not counted but stay in "runs". The count
  // covers just the lines read, not the whole log.
  for (const json& r : runs)
    if (r.is_object())
      if (auto it = r.find("result"); it != r.end() && it->is_string() && *it == "failed") ++failed;
  return json{{"failed", failed}, {"runs", std::move(runs)}};
}

core::Envelope history() { return modules::ok(history_of(runs_log())); }

}  // namespace automation
