#pragma once
// Background work shared by the window application and the agent: the
// recorder decision and the "scheduler" thread with its cadences.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace app {

// One periodic job of the recorder: due in pass c when c % every == remainder.
// A pass starts about 30·c seconds after the scheduler thread started; the
// count runs on whether or not this process records, so a process that takes
// over keeps the global cadence.
struct ScheduledJob {
  std::string_view name;
  uint64_t every;
  uint64_t remainder;
  void (*run)(bool interactive);
  // Also run in a process that does not record (its own code then asks
  // is_recorder before recording work).
  bool unrecorded_too = false;
};

// The recorder's jobs. A subsystem with periodic work adds its row here.
const std::vector<ScheduledJob>& scheduled_jobs();
bool is_due(const ScheduledJob& job, uint64_t pass);
std::vector<const ScheduledJob*> due_jobs(uint64_t pass, const std::vector<ScheduledJob>& table);

// What one pass needs from the outside world; tests pass fakes.
struct SchedulerDeps {
  std::function<bool()> is_recorder;
  std::function<bool()> try_become_recorder;
  std::function<void(const ScheduledJob&, bool interactive)> run_job;
  // True once the process is shutting down: no new job starts.
  std::function<bool()> stopping;
  // Sleeps one pass interval; false ends the loop (shutdown, or a test's end).
  std::function<bool()> sleep;
};

struct PassReport {
  bool took_over = false;
  std::vector<std::string_view> ran;
};

// One pass: take over the recorder role when free, then the due jobs while
// this process records (and the jobs marked unrecorded_too in any case).
PassReport scheduler_pass(uint64_t pass, bool interactive, const std::vector<ScheduledJob>& table,
                          const SchedulerDeps& deps);
// Passes from 0 until deps.sleep answers false.
void scheduler_loop(bool interactive, const std::vector<ScheduledJob>& table, const SchedulerDeps& deps);

// Pass interval of the real scheduler; 30 s unless set before the start.
void set_pass_interval(std::chrono::milliseconds interval);

// Tries to become the recorder, logs the outcome and starts the thread
// "scheduler"; returns at once.
void start_background(bool interactive);
// Body of the thread "scheduler": runs until shutdown is requested.
void run_scheduler(bool interactive);

// Shutdown: no scheduler job starts after this; a sleeping scheduler wakes
// and the metrics sampler ends. Returns at once.
void request_stop();
// Waits up to `budget` for the metrics sampler to have ended (a sample in
// progress finishes first); true when it has.
bool wait_background_stopped(std::chrono::milliseconds budget);
bool stop_requested();
// Scheduler jobs in progress at this moment.
int jobs_in_progress();

// Lets running work finish before the process ends: while `running` answers
// more than 0, sleeps in short steps until `budget` is spent or `give_up`
// answers true. Logs "waiting for N running task(s)"; answers what is left.
int wait_for_running_work(const std::function<int()>& running, const std::function<bool()>& give_up,
                          std::chrono::milliseconds budget,
                          const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace app
