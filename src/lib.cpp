#include "lib.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "app/recorder.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/tasks.hpp"
#include "core/util/folders.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/delivery.hpp"

namespace zorq {
void write_all(std::FILE* f, std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

namespace {

// Stop requests received; written from the signal handler only.
std::atomic<int> STOP{0};
static_assert(std::atomic<int>::is_always_lock_free);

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

void on_stop_signal(int) { STOP.fetch_add(1); }

void run_agent() {
  // Installed first: a stop request during start-up must not kill the
  // process before it can shut down cleanly.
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

  while (true) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (STOP.load() > 0) break;
  }
  app::request_stop();
  // A second stop request ends the wait at once.
  app::wait_for_running_work(
      running_work, [] { return STOP.load() > 1; }, kShutdownBudget,
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  notifications::wait_for_deliveries(notifications::kShutdownDeliveryBudget);
  app::mark_clean_shutdown();
}

int run_query_cli(std::string_view name, const std::optional<std::string>& json_text) {
  core::json args = json_text ? core::json_io::parse_or_null(*json_text) : core::json();
  auto r = modules::query(name, args);
  if (r)
    write_all(stdout, core::json_io::dump_pretty(r.value()) + "\n");
  else
    write_all(stderr, r.error().to_json_text() + "\n");
  // Work the query started (a backup, an automation run) would die midway
  // with the process.
  while (core::tasks::running_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Each delivery ends by itself (curl's 10 s, the mail program's 60 s).
  notifications::wait_for_deliveries();
  return r ? 0 : 1;
}

}  // namespace zorq
