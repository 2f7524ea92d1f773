#pragma once
// The planner: one action in, the plan the user reads before anything
// changes (or the refusal) out. Planning only reads the machine.
#include <span>
#include <string_view>

#include "actions/action.hpp"
#include "actions/plan.hpp"
#include "core/error.hpp"

namespace actions::plan {

struct Machine;

// The kinds answered with not_available "no planner for {kind}", in
// declaration order.
std::span<const std::string_view> kinds_without_planner();

core::AppResult<Plan> plan(const Action& action);
// The same over another machine's files and APT preview (tests).
core::AppResult<Plan> plan(const Action& action, const Machine& machine);

}  // namespace actions::plan
