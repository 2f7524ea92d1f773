/*
 * Turns a requested action into a running task. Preview and start go through the same gate,
 * process pinning and planning, so a digest made from a preview can equal that of the plan made
 * again at start. A start then checks the confirmed digest and the typed phrase, writes the audit
 * record and only then spawns; a refusal returns before any task exists.
 */
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "actions/plan/planner.hpp"
#include "core/history.hpp"
#include "core/host.hpp"
#include "core/util/text.hpp"
#include "modules/processes/readers.hpp"

namespace actions::exec {
namespace {

core::AppResult<void> platform_gate(const Action& action) {
#ifdef _WIN32
  if (action.kind() != "process_signal")
    return core::AppError::make(core::ErrorCode::NotAvailable, "This operation is not available on Windows yet");
#else
  (void)action;
#endif
  return {};
}

}  // namespace

// Blanks around the typed text are forgiven, its letter case is not. Without a typed text nothing
// matches.
bool confirmation_matches(std::string_view phrase, const std::optional<std::string>& confirm) {
  return confirm && core::util::trim_view(*confirm) == phrase;
}

// Process ids are reused, so the start time is stored to tell the chosen process from a later one.
// Only 0 is filled in: a value the caller brought from an earlier preview has to survive.
void pin_process(Action& action) {
  if (auto* a = std::get_if<ProcessSignal>(&action); a && a->start_time == 0)
    a->start_time = processes::start_ticks(core::host().path("/proc") / std::to_string(a->pid));
}

core::AppResult<Plan> preview(const Action& action) {
  if (auto gate = platform_gate(action); !gate) return std::move(gate).error();
  Action pinned = action;
  pin_process(pinned);
  return plan::plan(pinned);
}

core::AppResult<std::string> start_on(core::tasks::Registry& registry, const Action& given,
                                      const std::optional<std::string>& confirm,
                                      const core::json* confirmed) {
  if (auto gate = platform_gate(given); !gate) return std::move(gate).error();
  Action action = given;
  pin_process(action);
  auto planned = plan::plan(action);
  if (!planned) return std::move(planned).error();
  Plan p = std::move(planned).value();
  // Without a digest this comparison is skipped, but the phrase check below still applies.
  if (confirmed) {
    auto read = read_digest(*confirmed);
    if (!read) return std::move(read).error();
    if (auto same = check_confirmed(*read, plan_digest(action, p)); !same) return std::move(same).error();
  }
  if (p.confirm_phrase && !confirmation_matches(*p.confirm_phrase, confirm))
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Type '{}' to confirm this operation", *p.confirm_phrase));
  core::json detail = core::json::object();
  detail["action"] = action.redacted();
  detail["title"] = p.title;
  detail["risk"] = std::string(risk_name(p.risk));
  core::history::audit("action_start", std::move(detail));
  // Copied out first, because the lambda below moves the plan away and the order in which
  // arguments are evaluated is not fixed.
  std::string title = p.title, module = p.module;
  bool cancellable = p.cancellable;
  return registry.spawn(std::move(title), std::move(module), cancellable,
                        [p = std::move(p), a = std::move(action), c = confirm](core::tasks::TaskHandle task) mutable {
                          run_task(std::move(task), std::move(p), std::move(a), std::move(c));
                        });
}

core::AppResult<std::string> start(const Action& action, const std::optional<std::string>& confirm,
                                   const core::json* confirmed) {
  return start_on(core::tasks::registry(), action, confirm, confirmed);
}

}  // namespace actions::exec
