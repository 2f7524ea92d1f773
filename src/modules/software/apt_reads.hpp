#pragma once
// Read-only apt and dpkg asks whose answers depend only on the package state
// (apt-cache policy, apt-get check): run once per change of that state and
// kept in <data>/cache/apt-reads for every process of the user, under the
// same identity of the state the simulation cache keys on.
#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/exec.hpp"
#include "core/host.hpp"

namespace software {

// The host's `program args` as `host.run` gives it; a run that exited 0 is
// kept and given again, without running, while the package state, the
// program found and the arguments stay the same. Other runs are not kept.
// A thread asking while the same read is under way in another waits for it
// and shares its result.
core::AppResult<core::exec::CommandOutput> apt_read(const core::Host& host, std::string_view program,
                                                    const std::vector<std::string>& args,
                                                    std::chrono::nanoseconds timeout);

// Threads now waiting for another's read of the same question.
std::size_t apt_reads_waiting();

}  // namespace software
