#pragma once
// A finished run read as one text answer.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/exec.hpp"

namespace core::exec {

// A run's standard output with surrounding white space removed; a run that
// could not start is passed on, and one that exited non-zero is the
// program's classified failure: its output is no answer.
AppResult<std::string> stdout_text(std::string_view program, const AppResult<CommandOutput>& run);

}  // namespace core::exec
