#pragma once
// Action execution: running confirmed actions, in-process or through the
// privileged helper.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action.hpp"
#include "actions/plan.hpp"
#include "core/error.hpp"
#include "core/exec.hpp"
#include "core/json_fwd.hpp"
#include "core/store/outcome.hpp"
#include "core/tasks.hpp"

namespace actions::exec {

inline constexpr const char* kInstalledHelper = "/usr/lib/zerlap-orvan/zorq-helper";

// The privileged helper: the installed one, else "zorq-helper" beside the
// running executable (development builds); "not_available" when neither exists.
core::AppResult<std::string> helper_path();
// The same lookup with the installed path and the executable given.
core::AppResult<std::string> helper_path_from(const std::filesystem::path& installed,
                                              const core::AppResult<std::filesystem::path>& executable);

// ---- start and preview ----

// The plan of the action, or the planner's refusal; nothing runs.
core::AppResult<Plan> preview(const Action& action);
// Plans afresh, checks the typed confirmation against the plan's phrase,
// writes the "action_start" audit line and starts the run task; the task id.
core::AppResult<std::string> start(const Action& action, const std::optional<std::string>& confirm);
// The same on another task registry (tests).
core::AppResult<std::string> start_on(core::tasks::Registry& registry, const Action& action,
                                      const std::optional<std::string>& confirm);
// Whether the typed text answers the phrase: equal once white space is trimmed.
bool confirmation_matches(std::string_view phrase, const std::optional<std::string>& confirm);

// ---- the run task ----

void run_task(core::tasks::TaskHandle task, Plan plan, Action action);
// Before-snapshot, native work or command steps, verification.
core::AppResult<core::store::Outcome> run_local(const Action& action, const Plan& plan,
                                                core::tasks::ProgressSink& sink);

// ---- command steps ----

enum class StepStream { Stdout, Stderr };

// Runs the plan's steps one after the other; {"log_tail": [...]}.
core::AppResult<core::json> run_steps(const Plan& plan, core::tasks::ProgressSink& sink);

// What one step has produced so far.
struct StepCapture {
  std::string out;
  std::string err;
};
// One output line of a running step: progress, task log, capture.
void step_line(const Step& step, double base, double span, core::tasks::ProgressSink& sink, StepStream stream,
               std::string_view line, StepCapture& capture);
// Splits standard output bytes at every line feed and carriage return,
// dropping empty pieces; `pending` keeps an unterminated tail between calls.
// With `at_end` the tail is handed on too.
void read_output_pieces(std::string& pending, std::string_view bytes, bool at_end,
                        const std::function<void(std::string_view)>& emit);
// Splits standard error bytes into lines at line feeds, a trailing carriage
// return removed.
void read_lines(std::string& pending, std::string_view bytes, bool at_end,
                const std::function<void(std::string_view)>& emit);
// The last 40 lines: standard output's, then standard error's.
std::vector<std::string> log_tail(std::string_view out, std::string_view err);
// The error of a step whose exit code was not accepted.
core::AppError step_failure(const Step& step, const Plan& plan, const core::exec::CommandOutput& output);
std::vector<std::string> redact_args(const std::vector<std::string>& texts);

// ---- the privileged helper ----

core::AppResult<core::store::Outcome> run_privileged(const Action& action, const Plan& plan,
                                                     core::tasks::ProgressSink& sink);
// The same with the helper and pkexec given (tests run fake ones).
core::AppResult<core::store::Outcome> run_privileged_with(const Action& action, const std::string& helper,
                                                          const std::string& pkexec,
                                                          core::tasks::ProgressSink& sink);
// The error an "@@E " line describes.
core::AppError helper_error(std::string_view text);

}  // namespace actions::exec
