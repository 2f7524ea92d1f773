#pragma once
// What every layer may ask about this process: whether it records history
// (it holds agent.lock), whether shutdown has begun, and when it started.
// The application sets the first two; nothing below it does.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace core::process {

bool is_recorder();
void set_recorder(bool recorder);

// True once shutdown has begun; never false again.
bool stop_requested();
void set_stop_requested();
// Turns readable once shutdown has begun and stays so, for a poll() that must
// wake at the stop; -1 when it could not be made.
int stop_fd();

// Taken once: at the first call, which the window application makes at its
// start.
std::chrono::steady_clock::time_point start_instant();

// Runs `work` on a thread of its own that, with every program it starts,
// runs only when the processor and the disk have nothing else to do
// (SCHED_IDLE and the idle I/O class), and waits for it. A thread of its own:
// an unprivileged thread may not be able to leave SCHED_IDLE again.
void run_idle(const std::function<void()>& work);
// Whether the calling thread runs at idle priority (inside run_idle's work).
bool idle_priority();
// `key` for sharing a run: an idle thread's runs are shared only with idle
// threads. A thread of normal priority that waited for an idle one would
// wait as long as the processor is busy.
std::string priority_key(std::string_view key);

}  // namespace core::process
