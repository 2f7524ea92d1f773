#pragma once
// The planner: one action in, the plan the user reads before anything
// changes (or the refusal) out. Planning only reads the machine.
#include "actions/action.hpp"
#include "actions/plan.hpp"
#include "core/error.hpp"

namespace actions::plan {

core::AppResult<Plan> plan(const Action& action);

}  // namespace actions::plan
