#include "entry/entry.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "app/recorder.hpp"
#include "core/exec.hpp"
#include "core/exec_background.hpp"
#include "core/json.hpp"
#include "core/host.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/tasks.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/updates/counts.hpp"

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

// Longer than the simulation and the snapd request a count may wait for.
constexpr auto kCountRunLimit = std::chrono::seconds(180);

// Counting pending updates asks snapd over HTTP, which would load the HTTP
// client and its TLS libraries here, megabytes resident for the agent's
// whole life. A query run of this program counts instead and takes them
// with it when it ends; the simulation it needs comes from the shared cache.
core::json counts_from_query_run(const core::Host& host) {
  auto r = core::exec::run("/proc/self/exe", {"--query", "updates.summary"}, kCountRunLimit);
  if (r && r->code == 0)
    if (auto slot = updates::slot_from_summary(core::json_io::parse_or_null(r->out),
                                               core::exec::command_exists("apt-get")))
      return std::move(*slot);
  // Its run was ended by the shutdown: nothing to count for.
  if (app::stop_requested()) return core::json{{"counts", nullptr}, {"reasons", core::json::array()}, {"retry", true}};
  ZLOG_WARN("zorq", "update counts taken in the agent: the query run {}",
            r ? fmt::format("ended with {}: {}", r->code, core::util::trim(r->err).substr(0, 300))
              : r.error().message);
  return updates::compute_counts(host);
}

// A desktop starts most of its programs in the first minutes of a session,
// the agent among them: its first count of updates (seconds of apt's CPU
// where nothing is cached yet) waits until then, and for a machine whose
// load has come down below one task per processor, at most ten minutes.
constexpr auto kSettleFirst = std::chrono::seconds(90);
constexpr auto kSettleAtMost = std::chrono::minutes(10);

// ZORQ_SETTLE_SECS sets a fixed wait instead, load or not (the tests of the
// first check use 0).
std::optional<std::chrono::seconds> settle_override() {
  static const std::optional<std::chrono::seconds> fixed = []() -> std::optional<std::chrono::seconds> {
    const char* v = std::getenv("ZORQ_SETTLE_SECS");
    if (!v || !*v) return std::nullopt;
    char* end = nullptr;
    long long secs = std::strtoll(v, &end, 10);
    if (!end || *end != '\0' || secs < 0) return std::nullopt;
    return std::chrono::seconds(std::min<long long>(secs, 600));
  }();
  return fixed;
}

bool desktop_settled() {
  const auto since = std::chrono::steady_clock::now() - core::process::start_instant();
  if (auto fixed = settle_override()) return since >= *fixed;
  if (since < kSettleFirst) return false;
  if (since >= kSettleAtMost) return true;
  double load[1] = {0};
  return ::getloadavg(load, 1) != 1 || load[0] < static_cast<double>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

// Counts another process of the user has taken for the present package
// state cost nothing; until the desktop has settled the rest stay unknown,
// then they are taken at idle priority.
core::json agent_counts(const core::Host& host) {
  if (auto kept = updates::kept_counts(host)) return std::move(*kept);
  if (!desktop_settled()) return updates::checking_slot(host);
  core::json out;
  // The idle thread's runs end at a shutdown like the pass that asked for them.
  const bool background = core::exec::in_background_runs();
  core::process::run_idle([&out, &host, background] {
    std::optional<core::exec::BackgroundRuns> runs;
    if (background) runs.emplace();
    out = counts_from_query_run(host);
  });
  return out;
}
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
  (void)core::process::start_instant();
  updates::process_count_cache().set_compute(agent_counts);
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
