#include "core/process.hpp"

#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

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

namespace {
// The kernel's I/O priority words (linux/ioprio.h): the class in the top bits.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;
}  // namespace

void run_idle(const std::function<void()>& work) {
  std::exception_ptr failed;
  std::thread t([&] {
    // Both settings are per thread on Linux (0 names the caller); a child
    // started from this thread inherits them.
    sched_param idle{};
    (void)::sched_setscheduler(0, SCHED_IDLE, &idle);
    (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);
    try {
      work();
    } catch (...) {
      failed = std::current_exception();
    }
  });
  t.join();
  if (failed) std::rethrow_exception(failed);
}

bool idle_priority() { return ::sched_getscheduler(0) == SCHED_IDLE; }

std::string priority_key(std::string_view key) {
  std::string out = idle_priority() ? "idle|" : "";
  out += key;
  return out;
}

}  // namespace core::process
