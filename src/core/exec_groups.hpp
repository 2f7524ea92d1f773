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

// From now on each tool is started so that the kernel kills it when this
// process's starting thread ends, also by SIGKILL, which no handler sees. For
// a short-lived process whose threads wait for the tools they start (the
// query mode): a tool must not run on after it, reparented to init.
void tools_die_with_process();

}  // namespace core::exec
