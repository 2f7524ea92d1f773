#include "core/process.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace core::process {
namespace {
std::atomic<bool> g_recorder{false};
std::atomic<bool> g_stop{false};
}  // namespace

bool is_recorder() { return g_recorder.load(); }
void set_recorder(bool recorder) { g_recorder.store(recorder); }

bool stop_requested() { return g_stop.load(); }

void set_stop_requested() {
  g_stop.store(true);
  // Never read: the count stays above zero, so every later poll wakes too.
  if (int fd = stop_fd(); fd >= 0) {
    const uint64_t one = 1;
    ssize_t n = ::write(fd, &one, sizeof one);
    (void)n;
  }
}

int stop_fd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

std::chrono::steady_clock::time_point start_instant() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

}  // namespace core::process
