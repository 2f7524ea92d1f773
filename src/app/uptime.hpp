#pragma once
// The process's start instant and the window start-up time, read by the
// self-diagnostics.
#include <chrono>
#include <cstdint>

namespace app {

// Taken once: at the window application's start, or at the first reading in
// a process that never took it.
std::chrono::steady_clock::time_point start_instant();
uint64_t uptime_secs();
// Milliseconds from the start instant to the end of the window set-up; 0 in
// a process without a window.
void set_startup_ms(uint64_t ms);
uint64_t startup_ms();

}  // namespace app
