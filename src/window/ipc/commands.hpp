#pragma once
// The eight commands the web front end calls through the window's IPC bridge.
// Nothing here knows the window toolkit: the shell reads a call, asks
// `prepare` for it, and either answers at once or runs the work on a worker.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "window/ipc/ui_bridge.hpp"

namespace window::ipc::commands {

using core::AppError;
using core::AppResult;
using core::json;

// One answer: a reply value, or an error value (the error record as an
// object for the work of "query" and the actions, a JSON text otherwise),
// held as compact JSON text.
struct Reply {
  bool ok = true;
  std::string text;
  static Reply success(const core::json& v);
  static Reply success_json(std::string text);
  static Reply fail(const AppError& e);
  static Reply fail_text(std::string_view text);
};

// A call after its arguments were read: either answered already (argument
// errors, synchronous commands) or work for a blocking worker.
struct Call {
  std::optional<Reply> now;
  std::function<Reply()> work;
};
Call prepare(std::string_view name, const json& args, const AppHandlePtr& app);

// The commands themselves.
AppResult<json> query(const std::string& name, const json& args);
// The plan as JSON text (its members in declared order), then "digest": what
// the user confirms by running it (actions::exec::plan_digest).
AppResult<std::string> action_preview(const json& action);
// The id of the started task. `confirmed`: the digest of the previewed plan.
AppResult<std::string> action_execute(const json& action, const std::optional<std::string>& confirm,
                                      const json* confirmed = nullptr);
// Waits (on its worker) until the reveal it triggered has happened.
void app_ready(AppHandle& app);
// JSON text: the Task record in its field order, or null.
std::string task_get(const std::string& id);
// JSON text: the Task records, newest first.
std::string tasks_list();
std::optional<std::string> task_cancel(const std::string& id);
void log_ui_error(const std::string& message, const std::optional<std::string>& context);

// Control characters as visible escapes, so a message cannot forge log lines.
std::string escape_controls(std::string_view text);

}  // namespace window::ipc::commands
