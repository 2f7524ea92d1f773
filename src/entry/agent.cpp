#include "entry/entry.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/background.hpp"
#include "app/recorder.hpp"
#include "core/log.hpp"
#include "core/tasks.hpp"
#include "core/util/folders.hpp"
#include "modules/notifications/delivery.hpp"

namespace entry {
namespace {

// Stop requests received; written from the signal handler only. The handler
// also writes a byte into a pipe, so the main thread sleeps in poll() and
// wakes the moment a request arrives.
std::atomic<int> STOP{0};
static_assert(std::atomic<int>::is_always_lock_free);
int g_wake[2] = {-1, -1};

void on_stop_signal(int) {
  int saved = errno;
  STOP.fetch_add(1);
  if (g_wake[1] >= 0) {
    ssize_t n = ::write(g_wake[1], "x", 1);
    (void)n;
  }
  errno = saved;
}

// Sleeps until a stop request or `timeout_ms` (-1: no limit). Without the
// pipe it falls back to short naps.
void wait_for_stop_request(int timeout_ms) {
  if (g_wake[0] < 0) {
    ::poll(nullptr, 0, timeout_ms < 0 || timeout_ms > 100 ? 100 : timeout_ms);
    return;
  }
  pollfd p{g_wake[0], POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) > 0) {
    char buf[64];
    while (::read(g_wake[0], buf, sizeof buf) > 0) {
    }
  }
}

// How long a stopping agent lets running work finish before it ends anyway.
constexpr auto kShutdownBudget = std::chrono::seconds(60);

// Pass interval override for tests of the take-over; read in agent mode only.
void read_pass_interval() {
  const char* v = std::getenv("ZORQ_SCHEDULER_INTERVAL_MS");
  if (!v || !*v) return;
  char* end = nullptr;
  long long ms = std::strtoll(v, &end, 10);
  if (end && *end == '\0' && ms > 0) app::set_pass_interval(std::chrono::milliseconds(ms));
}

int running_work() { return app::jobs_in_progress() + static_cast<int>(core::tasks::running_count()); }
}  // namespace

void run_agent() {
  // Installed first: a stop request during start-up must not kill the
  // process before it can shut down cleanly.
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  core::log::LogGuard guard = core::log::init_logging("agent");
  app::check_unclean_shutdown();
  ZLOG_INFO("zorq", "agent starting");
  ZLOG_DEBUG("zorq", "data folder {}, configuration folder {}", core::util::data_dir().string(),
             core::util::config_dir().string());
  read_pass_interval();
  app::start_background(false);

  while (STOP.load() == 0) wait_for_stop_request(-1);
  app::request_stop();
  app::wait_background_stopped(std::chrono::seconds(2));
  // A second stop request ends the wait at once.
  app::wait_for_running_work(
      running_work, [] { return STOP.load() > 1; }, kShutdownBudget,
      [](std::chrono::milliseconds d) { wait_for_stop_request(static_cast<int>(d.count())); });
  notifications::wait_for_deliveries(notifications::kShutdownDeliveryBudget);
  app::mark_clean_shutdown();
}

}  // namespace entry
