#include "app/background.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/maintenance.hpp"
#include "app/recorder.hpp"
#include "core/exec_background.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "app/api/api.hpp"
#include "actions/automation/engine.hpp"
#include "actions/native/backup_run.hpp"
#include "features/alerts/sampler.hpp"
#include "modules/power/history.hpp"
#include "modules/processes/memory.hpp"
#include "modules/storage/history.hpp"

namespace app {
namespace {
constexpr const char* kLog = "zorq::app";

std::atomic<int> g_busy{0};
std::atomic<int64_t> g_interval_ms{30000};
std::mutex g_sleep_mutex;
std::condition_variable g_sleep_cv;

// Waits one pass interval; false as soon as shutdown is requested.
bool real_sleep() {
  std::unique_lock lk(g_sleep_mutex);
  auto interval = std::chrono::milliseconds(g_interval_ms.load());
  return !g_sleep_cv.wait_for(lk, interval, [] { return core::process::stop_requested(); });
}
}  // namespace

const std::vector<ScheduledJob>& scheduled_jobs() {
  static const std::vector<ScheduledJob> jobs = {
      // Every pass, ahead of the rest. The window also resumes, recorder or
      // not, the administrator rules the agent held back.
      // Its looks at the machine end at shutdown; the rules it starts run
      // as tasks of their own, which shutdown waits for.
      {"automation", 1, 0,
       [](bool interactive) {
         core::exec::BackgroundRuns reads;
         automation::scheduler_turn(interactive, is_recorder());
       },
       true},
      // Every pass: due backup jobs start as their own tasks.
      {"backups", 1, 0, [](bool) { actions::native::run_scheduled_backups(core::host()); }},
      // On the first pass, then about hourly.
      {"storage usage sample", 120, 0, [](bool) { storage::record_usage_sample(core::host()); }},
      // 30 s after the thread starts, then daily. Nobody waits for the reply,
      // so a failure would go unseen but for the log.
      {"maintenance", 2880, 1,
       [](bool) {
         if (auto r = maintenance(); !r) ZLOG_WARN(kLog, "scheduled maintenance failed: {}", r.error().text());
       }},
      // Every 5 minutes from the first pass. The sampler reads the
      // preference itself each time, so switching recording off takes
      // effect at the next sample.
      {"battery sampler", 10, 0, [](bool) { power::record_sample(core::host()); }},
      // Every minute from the first pass: the memory history behind the
      // leak indicators.
      {"memory sampler", 2, 0, [](bool) { processes::sample_memory(core::host()); }},
  };
  return jobs;
}

bool is_due(const ScheduledJob& job, uint64_t pass) { return job.every > 0 && pass % job.every == job.remainder; }

std::vector<const ScheduledJob*> due_jobs(uint64_t pass, const std::vector<ScheduledJob>& table) {
  std::vector<const ScheduledJob*> out;
  for (const auto& j : table)
    if (is_due(j, pass)) out.push_back(&j);
  return out;
}

PassReport scheduler_pass(uint64_t pass, bool interactive, const std::vector<ScheduledJob>& table,
                          const SchedulerDeps& deps) {
  PassReport report;
  if (!deps.is_recorder() && deps.try_become_recorder()) {
    report.took_over = true;
    ZLOG_INFO(kLog, "took over history recording");
  }
  const bool recording = deps.is_recorder();
  for (const ScheduledJob* job : due_jobs(pass, table)) {
    if (deps.stopping()) break;
    if (!recording && !job->unrecorded_too) continue;
    // One job's failure is its own; the others and the next pass still run.
    try {
      deps.run_job(*job, interactive);
    } catch (const std::exception& e) {
      ZLOG_ERROR(kLog, "scheduler: {} failed: {}", job->name, e.what());
    } catch (...) {
      ZLOG_ERROR(kLog, "scheduler: {} failed", job->name);
    }
    report.ran.push_back(job->name);
  }
  return report;
}

void scheduler_loop(bool interactive, const std::vector<ScheduledJob>& table, const SchedulerDeps& deps) {
  for (uint64_t pass = 0;; ++pass) {
    if (deps.stopping()) return;
    scheduler_pass(pass, interactive, table, deps);
    if (!deps.sleep()) return;
  }
}

void set_pass_interval(std::chrono::milliseconds interval) {
  if (interval.count() > 0) g_interval_ms.store(interval.count());
}

void request_stop() {
  {
    std::lock_guard lk(g_sleep_mutex);
    core::process::set_stop_requested();
  }
  g_sleep_cv.notify_all();
  alerts::stop_sampler();
}

bool wait_background_stopped(std::chrono::milliseconds budget) { return alerts::wait_sampler_stopped(budget); }
bool stop_requested() { return core::process::stop_requested(); }
int jobs_in_progress() { return g_busy.load(); }

int wait_for_running_work(const std::function<int()>& running, const std::function<bool()>& give_up,
                          std::chrono::milliseconds budget,
                          const std::function<void(std::chrono::milliseconds)>& sleep) {
  int n = running();
  if (n <= 0) return 0;
  ZLOG_INFO(kLog, "waiting for {} running task(s)", n);
  constexpr std::chrono::milliseconds kStep(100);
  for (std::chrono::milliseconds waited(0); waited < budget && !give_up(); waited += kStep) {
    sleep(kStep);
    if ((n = running()) <= 0) return 0;
  }
  ZLOG_WARN(kLog, "stopping with {} task(s) still running", n);
  return n;
}

void run_scheduler(bool interactive) {
  SchedulerDeps deps;
  deps.is_recorder = is_recorder;
  deps.try_become_recorder = try_become_recorder;
  deps.stopping = stop_requested;
  deps.sleep = real_sleep;
  deps.run_job = [](const ScheduledJob& job, bool inter) {
    // Counted before the stop flag is read again, so a shutdown that sees no
    // job in progress cannot miss one that is starting.
    g_busy.fetch_add(1);
    struct Done {
      ~Done() { g_busy.fetch_sub(1); }
    } done;
    if (!core::process::stop_requested()) {
      ZLOG_DEBUG(kLog, "scheduler: {}", job.name);
      job.run(inter);
    }
  };
  scheduler_loop(interactive, scheduled_jobs(), deps);
}

void start_background(bool interactive) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;  // once per process
  bool recorder = try_become_recorder();
  ZLOG_INFO(kLog, "background start: recorder={} interactive={}", recorder, interactive);
  // Every background process samples, recorder or not; only the recorder
  // stores the minute history.
  alerts::start_sampler(core::host());
  // The local API listener follows the preferences itself (off by default).
  api::start();
  try {
    std::thread([interactive] {
      pthread_setname_np(pthread_self(), "scheduler");
      run_scheduler(interactive);
    }).detach();
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLog, "scheduler thread could not be started: {}", e.what());
  }
}

}  // namespace app
