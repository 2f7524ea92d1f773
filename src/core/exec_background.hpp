#pragma once
// Background reads (an alert pass, the scheduler's look at the machine) must
// not hold up the end of the process: their programs go once shutdown has
// begun. What the user started is not one of them and runs on.
#include <chrono>

namespace core::exec {

// While one lives on a thread, the runs that thread starts are background
// reads: once shutdown has begun (core::process::stop_requested) a run in
// progress is ended (SIGTERM to its process group, SIGKILL after
// shutdown_grace()) and a new one is not started; both answer code
// cancelled, never the half output. Nests.
class BackgroundRuns {
 public:
  BackgroundRuns();
  ~BackgroundRuns();
  BackgroundRuns(const BackgroundRuns&) = delete;
  BackgroundRuns& operator=(const BackgroundRuns&) = delete;
};

// Whether the calling thread is inside a BackgroundRuns.
bool in_background_runs();

// How long a background read has between SIGTERM and SIGKILL (500 ms;
// tests change it).
std::chrono::milliseconds shutdown_grace();
void set_shutdown_grace(std::chrono::milliseconds grace);

}  // namespace core::exec
