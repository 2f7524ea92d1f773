#pragma once
// The planner: one action in, the plan the user reads before anything
// changes (or the refusal) out. Planning only reads the machine.
#include "actions/action.hpp"
#include "actions/plan.hpp"
#include "core/error.hpp"

namespace actions::plan {

struct Machine;

core::AppResult<Plan> plan(const Action& action);
// The same over another machine's files and APT preview (tests).
core::AppResult<Plan> plan(const Action& action, const Machine& machine);

}  // namespace actions::plan
