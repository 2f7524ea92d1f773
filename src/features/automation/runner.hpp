#pragma once
// The job runner: the body of every automation task. Carries out the rule's
// action, records the outcome on the rule and in the run log, warns on
// failure, schedules a retry while attempts remain and ends the task.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"
#include "modules/automation/rules.hpp"

namespace automation {

// The action's effect and its detail text on success.
core::AppResult<std::string> run_body(const Automation& rule, core::tasks::ProgressSink& sink);

// One attempt (0 the first) on its task's thread.
void execute(core::tasks::TaskHandle task, const Automation& rule, uint32_t attempt);

// What a run reaches outside this process's own work; tests replace them.
struct RunnerHooks {
  // Starts an action of the action pipeline without a confirmation text; the
  // id of its task.
  std::function<core::AppResult<std::string>(const core::json& action)> start_action;
  // The wait before a retry.
  std::function<void(std::chrono::minutes)> wait;
};
class ScopedRunnerHooks {
 public:
  explicit ScopedRunnerHooks(RunnerHooks hooks);
  ~ScopedRunnerHooks();
  ScopedRunnerHooks(const ScopedRunnerHooks&) = delete;
  ScopedRunnerHooks& operator=(const ScopedRunnerHooks&) = delete;
};

core::AppResult<std::string> start_action(const core::json& action);
void wait_before_retry(std::chrono::minutes delay);

}  // namespace automation
