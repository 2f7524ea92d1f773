#include <algorithm>
#include <string>

#include "core/exec/child.hpp"
#include "core/util/descriptors.hpp"

namespace core::exec {
namespace {

// One read of what a pipe has ready; false at its end or on a read error.
bool read_ready(int fd, std::string& chunk) {
  chunk.clear();
  return util::read_some(fd, chunk) > 0;
}

}  // namespace

AppResult<Ended> drain(Child& child, const Drain& hooks) {
  Clock::time_point drain_deadline{};
  std::string chunk;
  for (;;) {
    if (child.exited() && child.out_fd() < 0 && child.err_fd() < 0) return Ended::Drained;
    int wait_ms = -1;
    if (!child.exited()) {
      if (hooks.deadline && Clock::now() > *hooks.deadline) return Ended::TimedOut;
      if (hooks.poll && hooks.poll()) return Ended::Stopped;
      if (hooks.poll) wait_ms = hooks.poll_ms;
      // One millisecond past the deadline, so "passed" holds on wake-up.
      if (hooks.deadline) {
        const int until = detail::ms_until(*hooks.deadline) + 1;
        wait_ms = wait_ms < 0 ? until : std::min(wait_ms, until);
      }
    } else {
      if (Clock::now() >= drain_deadline) return Ended::Lingered;
      wait_ms = detail::ms_until(drain_deadline);
    }
    // Only while it runs: a readable wake descriptor would spin the loop
    // through the drain grace.
    const unsigned ev = child.wait_events(wait_ms, child.exited() ? -1 : hooks.wake_fd);
    if ((ev & 8) && hooks.on_input) hooks.on_input();
    if (ev & 1) {
      const bool more = read_ready(child.out_fd(), chunk);
      if (!more) child.close_out();
      if (hooks.on_out && !(more ? hooks.on_out(chunk, false) : hooks.on_out({}, true))) return Ended::Refused;
    }
    if (ev & 2) {
      const bool more = read_ready(child.err_fd(), chunk);
      if (!more) child.close_err();
      if (hooks.on_err) more ? hooks.on_err(chunk, false) : hooks.on_err({}, true);
    }
    if ((ev & 4) && !child.exited()) {
      auto st = child.try_wait();
      if (!st) return std::move(st).error();
      if (*st) {
        drain_deadline = Clock::now() + drain_grace();
        child.close_in();
      }
    }
  }
}

}  // namespace core::exec
