#pragma once
// The job runner: the body of every automation task. Carries out the rule's
// action, records the outcome on the rule and in the run log, warns on
// failure, schedules a retry while attempts remain and ends the task.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"
#include "modules/automation/rules.hpp"

namespace automation {

// What a run reaches outside this process's own work, handed down by whoever
// starts the run (tests give their own); an empty member is the real one.
struct RunnerHooks {
  // Starts an action of the action pipeline without a confirmation text; the
  // id of its task.
  std::function<core::AppResult<std::string>(const core::json& action)> start_action;
  // The wait before a retry.
  std::function<void(std::chrono::minutes)> wait;
  // The machine the run reads and warns about.
  core::Host host{};
};

// The action's effect and its detail text on success.
core::AppResult<std::string> run_body(const Automation& rule, core::tasks::ProgressSink& sink,
                                      const RunnerHooks& hooks = {});

// One attempt (0 the first) on its task's thread.
void execute(core::tasks::TaskHandle task, const Automation& rule, uint32_t attempt, const RunnerHooks& hooks = {});

core::AppResult<std::string> start_action(const core::json& action, const RunnerHooks& hooks = {});
void wait_before_retry(std::chrono::minutes delay, const RunnerHooks& hooks = {});

}  // namespace automation
