#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "actions/plan/planner.hpp"
#include "core/history.hpp"
#include "core/util/text.hpp"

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

bool confirmation_matches(std::string_view phrase, const std::optional<std::string>& confirm) {
  return confirm && core::util::trim_view(*confirm) == phrase;
}

core::AppResult<Plan> preview(const Action& action) {
  if (auto gate = platform_gate(action); !gate) return std::move(gate).error();
  return plan::plan(action);
}

core::AppResult<std::string> start_on(core::tasks::Registry& registry, const Action& action,
                                      const std::optional<std::string>& confirm) {
  if (auto gate = platform_gate(action); !gate) return std::move(gate).error();
  auto planned = plan::plan(action);
  if (!planned) return std::move(planned).error();
  Plan p = std::move(planned).value();
  if (p.confirm_phrase && !confirmation_matches(*p.confirm_phrase, confirm))
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Type '{}' to confirm this operation", *p.confirm_phrase));
  core::json detail = core::json::object();
  detail["action"] = action.redacted();
  detail["title"] = p.title;
  detail["risk"] = std::string(risk_name(p.risk));
  core::history::audit("action_start", std::move(detail));
  std::string title = p.title, module = p.module;
  bool cancellable = p.cancellable;
  return registry.spawn(std::move(title), std::move(module), cancellable,
                        [p = std::move(p), a = action](core::tasks::TaskHandle task) mutable {
                          run_task(std::move(task), std::move(p), std::move(a));
                        });
}

core::AppResult<std::string> start(const Action& action, const std::optional<std::string>& confirm) {
  return start_on(core::tasks::registry(), action, confirm);
}

}  // namespace actions::exec
