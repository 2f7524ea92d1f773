// The synchronous commands: the task registry and the front end's error report.
#include <nlohmann/json.hpp>

#include "window/ipc/commands.hpp"
#include "core/history.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/tasks.hpp"
#include "core/util/redact.hpp"

namespace window::ipc::commands {

std::string task_get(const std::string& id) {
  auto t = core::tasks::get(id);
  if (!t) return "null";
  return core::json_io::dump_compact(core::tasks::to_ordered_json(*t));
}

std::string tasks_list() {
  std::string out = "[";
  for (const auto& t : core::tasks::list()) {
    if (out.size() > 1) out += ",";
    out += core::json_io::dump_compact(core::tasks::to_ordered_json(t));
  }
  return out + "]";
}

std::optional<std::string> task_cancel(const std::string& id) { return core::tasks::cancel(id); }

void log_ui_error(const std::string& message, const std::optional<std::string>& context) {
  std::string redacted = core::util::redact(message);
  // The context is redacted too: it is page text and may carry a secret.
  ZLOG_ERROR("zorq", "ui error: {} ({})", escape_controls(redacted),
             escape_controls(core::util::redact(context.value_or(""))));
  core::history::audit("ui_error", json{{"message", redacted}});
}

}  // namespace window::ipc::commands
