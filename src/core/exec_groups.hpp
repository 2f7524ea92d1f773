#pragma once
// Every program started through core::exec runs as the leader of a process
// group of its own, so a time-out takes what it started along with it.

namespace core::exec {

// Kills each such group whose leader has not been reaped, for a process
// being ended from outside: the tools it started do not outlive it. A tool
// being started meanwhile is waited for and killed too. Async-signal-safe.
void kill_running_tools();

// The same for a process that ends right after: no tool starts after this
// call (a start fails with ECANCELED). Async-signal-safe.
void end_running_tools();

}  // namespace core::exec
