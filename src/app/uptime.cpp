/*
 * Measures uptime on the steady clock, which wall-clock changes leave alone, and keeps one
 * start-up duration behind a reader-writer lock so that threads may set and read it concurrently.
 */
#include "app/uptime.hpp"

#include <mutex>
#include <shared_mutex>

#include "core/process.hpp"

namespace app {
namespace {
std::shared_mutex g_startup_mutex;
uint64_t g_startup_ms = 0;
}  // namespace

std::chrono::steady_clock::time_point start_instant() { return core::process::start_instant(); }

uint64_t uptime_secs() {
  auto d = std::chrono::steady_clock::now() - start_instant();
  // The cast drops the fraction: 1.9 s reads as 1.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

void set_startup_ms(uint64_t ms) {
  std::unique_lock lk(g_startup_mutex);
  g_startup_ms = ms;
}

uint64_t startup_ms() {
  std::shared_lock lk(g_startup_mutex);
  return g_startup_ms;
}

}  // namespace app
