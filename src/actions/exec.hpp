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
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/outcome.hpp"
#include "core/tasks.hpp"

namespace actions::exec {

inline constexpr const char* kInstalledHelper = "/usr/lib/zerlap-orvan/zorq-helper";

// The privileged helper: the installed one, else "zorq-helper" beside the
// running executable (development builds); "not_available" when neither exists.
core::AppResult<std::string> helper_path();
// The helper of the machine `host` stands for: its installed one, named as
// that machine names it; the one beside this executable only when the host
// is this machine.
core::AppResult<std::string> helper_path(const core::Host& host);
// The same lookup with the installed path and the executable given.
core::AppResult<std::string> helper_path_from(const std::filesystem::path& installed,
                                              const core::AppResult<std::filesystem::path>& executable);

// ---- start and preview ----

// The plan of the action, or the planner's refusal; nothing runs.
core::AppResult<Plan> preview(const Action& action);
// Plans afresh, holds the plan against the one the user confirmed (its
// digest, when given), checks the typed confirmation against the plan's
// phrase, writes the "action_start" audit line and starts the run task; the
// task id.
core::AppResult<std::string> start(const Action& action, const std::optional<std::string>& confirm,
                                   const core::json* confirmed = nullptr);
// The same on another task registry (tests).
core::AppResult<std::string> start_on(core::tasks::Registry& registry, const Action& action,
                                      const std::optional<std::string>& confirm,
                                      const core::json* confirmed = nullptr);
// Whether the typed text answers the phrase: equal once white space is trimmed.
bool confirmation_matches(std::string_view phrase, const std::optional<std::string>& confirm);

// ---- what the user confirmed ----

// The parts of a plan the user confirms, as a JSON object: "kind",
// "arguments" (the action's fields, secrets masked), "risk",
// "confirm_phrase", "removes" (packages taken away) and "commands".
core::json plan_digest(const Action& action, const Plan& plan);
// A digest sent from outside: an object with exactly those members, of the
// right types; invalid_input otherwise.
core::AppResult<core::json> read_digest(const core::json& value);
// Why a fresh plan's digest is not the confirmed one, in one sentence:
// "The plan changed since you confirmed it: 37 more packages would be
// removed. Review it again."; nothing when they are equal.
std::optional<std::string> plan_change(const core::json& confirmed, const core::json& fresh);
// invalid_input with that sentence when they differ.
core::AppResult<void> check_confirmed(const core::json& confirmed, const core::json& fresh);
// A process action names its process by pid and start time: one given
// without a start time takes the current one of that pid.
void pin_process(Action& action);

// ---- the run task ----

// `confirm`: what the user typed, handed on to the privileged helper.
void run_task(core::tasks::TaskHandle task, Plan plan, Action action, std::optional<std::string> confirm = std::nullopt);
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

// The helper is sent one line: {"action": the action, "plan": the plan's
// digest, "confirm": the typed text or null}.
core::AppResult<core::store::Outcome> run_privileged(const Action& action, const Plan& plan,
                                                     core::tasks::ProgressSink& sink,
                                                     const std::optional<std::string>& confirm = std::nullopt);
// The same with the helper and pkexec given (tests run fake ones).
core::AppResult<core::store::Outcome> run_privileged_with(const Action& action, const Plan& plan,
                                                          const std::string& helper, const std::string& pkexec,
                                                          core::tasks::ProgressSink& sink,
                                                          const std::optional<std::string>& confirm = std::nullopt);
// The line run_privileged_with writes, without its line feed.
core::AppResult<std::string> helper_line(const Action& action, const Plan& plan,
                                         const std::optional<std::string>& confirm);
// The error an "@@E " line describes.
core::AppError helper_error(std::string_view text);

}  // namespace actions::exec
