#include "core/exec_background.hpp"

#include <poll.h>

#include <atomic>
#include <cstdint>

#include <fmt/core.h>

#include "core/exec/child.hpp"
#include "core/process.hpp"

namespace core::exec {
namespace {
thread_local int t_depth = 0;
std::atomic<int64_t> g_grace_ms{500};
}  // namespace

std::chrono::milliseconds shutdown_grace() { return std::chrono::milliseconds(g_grace_ms.load()); }
void set_shutdown_grace(std::chrono::milliseconds grace) { g_grace_ms.store(grace.count()); }

BackgroundRuns::BackgroundRuns() { ++t_depth; }
BackgroundRuns::~BackgroundRuns() { --t_depth; }
bool in_background_runs() { return t_depth > 0; }

AppError detail::cancelled_at_shutdown(std::string_view program) {
  return AppError::make(ErrorCode::Cancelled, fmt::format("{} stopped: the program is shutting down", program));
}

void detail::stop_at_shutdown(Drain& hooks) {
  auto asked = std::move(hooks.poll);
  hooks.poll = [asked = std::move(asked)] { return process::stop_requested() || (asked && asked()); };
  int fd = process::stop_fd();
  // Readable before this process's own stop, it is shared over a fork with
  // a process that has stopped: it would wake the wait for nothing, again
  // and again.
  if (fd >= 0 && !process::stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) fd = -1;
  }
  hooks.wake_fd = fd;
  // Without the descriptor the flag is looked at now and again instead.
  if (hooks.wake_fd < 0 && (hooks.poll_ms < 0 || hooks.poll_ms > 50)) hooks.poll_ms = 50;
}

}  // namespace core::exec
