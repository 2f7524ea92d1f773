#pragma once
// A runner for output too large to hold (kept apart from core/exec.hpp,
// which nearly every file includes).
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exec.hpp"

namespace core::exec {

// `run` whose standard output is handed to `on_stdout` piece by piece as it
// arrives (raw bytes, cut anywhere, not repaired) and not kept: the reply's
// `out` stays empty. Same lookup, environment and time-out as `run`.
AppResult<CommandOutput> run_chunked(std::string_view program, const std::vector<std::string>& args,
                                     std::chrono::nanoseconds timeout, const ChunkCallback& on_stdout);

}  // namespace core::exec
