#pragma once
// Running a program this system does not vouch for (a plugin's provider):
// a fixed environment, no gain of rights, a bound on what it may print.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/exec.hpp"

namespace core::exec {

struct Confinement {
  // The child's whole environment; nothing of this process's is inherited.
  EnvPairs env;
  // Set-uid programs (pkexec, sudo) started by the child cannot raise it.
  bool no_new_privs = true;
  // Past this many bytes of standard output the child is killed and the
  // output marked cut (as `run_capped`); 0 leaves it unbounded.
  size_t max_stdout = 0;
};

// `run` under `confinement`. `program` is a path: tool folders are not searched.
AppResult<CommandOutput> run(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::nanoseconds timeout, const Confinement& confinement);

}  // namespace core::exec
