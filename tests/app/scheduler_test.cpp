// The scheduler's cadences on a fake clock: each "sleep" advances virtual
// time by one pass interval.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/background.hpp"

namespace {
void noop(bool) {}

// Cadences of the kind later subsystems add, to show the arithmetic.
const std::vector<app::ScheduledJob> kTable = {
    {"every_pass", 1, 0, noop},
    {"even", 2, 0, noop},
    {"every_5_min", 10, 0, noop},
    {"hourly", 120, 0, noop},
    {"daily_second_pass", 2880, 1, noop},
};

// Stands in for the clock, the recorder lock and the stop flag of the scheduler, and notes which
// jobs ran in which pass. It works on one thread: time moves only when the sleep hook is called,
// so 2882 passes take no real waiting.
struct FakeWorld {
  uint64_t now_s = 0;           // virtual seconds since the thread started
  uint64_t lock_free_at = 0;    // when the other holder of the lock ends
  bool recorder = false;
  bool stop = false;
  uint64_t passes = 0;
  uint64_t max_passes = 0;
  std::map<uint64_t, std::vector<std::string>> ran;  // pass -> jobs
  std::vector<uint64_t> took_over_at;

  // The hooks capture this object by pointer, so the world must outlive the returned deps and stay
  // where it is. Because of that, a test can change w.stop or read w.passes after the deps are
  // built.
  app::SchedulerDeps deps() {
    app::SchedulerDeps d;
    d.is_recorder = [this] { return recorder; };
    // Succeeds as soon as the virtual clock reaches lock_free_at, and the role is then kept. With
    // the default of 0 the first attempt wins.
    d.try_become_recorder = [this] {
      if (now_s >= lock_free_at) recorder = true;
      return recorder;
    };
    // The pass number comes from the clock, not from the scheduler: 210 s / 30 = pass 7. This
    // holds only while there is exactly one sleep after each pass.
    d.run_job = [this](const app::ScheduledJob& j, bool) { ran[now_s / 30].emplace_back(j.name); };
    d.stopping = [this] { return stop; };
    // False tells the loop to end. With max_passes = 3 the answers are true, true, false, so
    // passes 0, 1 and 2 run.
    d.sleep = [this] {
      now_s += 30;
      return ++passes < max_passes;
    };
    return d;
  }
};

// Looks up without inserting, so a pass in which nothing ran gives an empty list.
std::vector<std::string> jobs_at(const FakeWorld& w, uint64_t pass) {
  auto it = w.ran.find(pass);
  return it == w.ran.end() ? std::vector<std::string>{} : it->second;
}
using V = std::vector<std::string>;
}  // namespace

// A row is due when the pass number leaves its offset as the remainder of its period. For the
// daily row, 2881 leaves 1 and is due, while 2880 leaves 0 and 2882 leaves 2. At 30 s a pass, 2880
// passes make one day.
TEST(Scheduler, DueArithmetic) {
  const auto& daily = kTable[4];
  for (uint64_t c : {0ull, 2ull, 2880ull, 2882ull}) EXPECT_FALSE(app::is_due(daily, c)) << c;
  for (uint64_t c : {1ull, 2881ull, 5761ull}) EXPECT_TRUE(app::is_due(daily, c)) << c;
  std::vector<std::string> at0;
  for (const auto* j : app::due_jobs(0, kTable)) at0.emplace_back(j->name);
  EXPECT_EQ(at0, (V{"every_pass", "even", "every_5_min", "hourly"}));
  // A period of 0 has no remainder to take, so such a row must count as not due instead of
  // dividing by zero.
  app::ScheduledJob never{"never", 0, 0, noop};
  EXPECT_FALSE(app::is_due(never, 0));
}

TEST(Scheduler, RecorderFromTheStart) {
  FakeWorld w;
  w.recorder = true;
  // Passes 0 to 2881 run, just enough to reach the second daily run in the last one.
  w.max_passes = 2882;
  app::scheduler_loop(false, kTable, w.deps());
  EXPECT_EQ(jobs_at(w, 0), (V{"every_pass", "even", "every_5_min", "hourly"}));
  EXPECT_EQ(jobs_at(w, 1), (V{"every_pass", "daily_second_pass"}));
  EXPECT_EQ(jobs_at(w, 2), (V{"every_pass", "even"}));
  EXPECT_EQ(jobs_at(w, 2880), (V{"every_pass", "even", "every_5_min", "hourly"}));
  EXPECT_EQ(jobs_at(w, 2881), (V{"every_pass", "daily_second_pass"}));
}

// Calls scheduler_pass directly, since its result tells in which pass the role was won. The test
// must then call the sleep hook itself to move the clock, and it ignores the answer because the
// for loop sets the end.
TEST(Scheduler, TakeOverKeepsTheGlobalCadence) {
  FakeWorld w;
  w.lock_free_at = 200;  // the first recorder ends 200 s after our start
  w.max_passes = 130;
  auto deps = w.deps();
  for (uint64_t c = 0; c < w.max_passes; ++c) {
    auto r = app::scheduler_pass(c, true, kTable, deps);
    if (r.took_over) w.took_over_at.push_back(c);
    deps.sleep();
  }
  // Pass 7 starts at 210 s: the first pass after the lock became free.
  EXPECT_EQ(w.took_over_at, std::vector<uint64_t>{7});
  for (uint64_t c = 0; c < 7; ++c) EXPECT_TRUE(jobs_at(w, c).empty()) << c;
  // Pass 7 is odd, so only the row of period 1 is due. Had counting restarted at the take-over,
  // this pass would have acted as pass 0 and run the hourly job too.
  EXPECT_EQ(jobs_at(w, 7), V{"every_pass"});
  EXPECT_EQ(jobs_at(w, 8), (V{"every_pass", "even"}));
  EXPECT_EQ(jobs_at(w, 10), (V{"every_pass", "even", "every_5_min"}));
  EXPECT_EQ(jobs_at(w, 120), (V{"every_pass", "even", "every_5_min", "hourly"}));
  // Taken over at most one pass interval after the lock became free.
  EXPECT_LE(7 * 30 - w.lock_free_at, 30u);
}

TEST(Scheduler, TheFirstPassOfARecorderDoesNotRetryTheLock) {
  int tries = 0;
  app::SchedulerDeps d;
  d.is_recorder = [] { return true; };
  // Counts the attempt and then answers true, so a needless try shows up in the counter even
  // though it would succeed.
  d.try_become_recorder = [&] { return ++tries, true; };
  d.run_job = [](const app::ScheduledJob&, bool) {};
  d.stopping = [] { return false; };
  auto r = app::scheduler_pass(0, false, kTable, d);
  EXPECT_FALSE(r.took_over);
  EXPECT_EQ(tries, 0);
}

TEST(Scheduler, ShutdownStartsNoNewJob) {
  FakeWorld w;
  w.recorder = true;
  w.max_passes = 100;
  auto deps = w.deps();
  int runs = 0;
  // Replaces the recording hook, so w.ran stays empty here. The stop is raised from inside the
  // second job, which means the flag has to be looked at between jobs and not just between passes.
  deps.run_job = [&](const app::ScheduledJob&, bool) {
    if (++runs == 2) w.stop = true;
  };
  app::scheduler_loop(false, kTable, deps);
  EXPECT_EQ(runs, 2);  // pass 0 had four due jobs; the stop came during the second
  // The sleep hook was called once and answered true (1 < 100), so it was the stop flag that ended
  // the loop, not the pass limit.
  EXPECT_EQ(w.passes, 1u);
}

TEST(Scheduler, TheRealTableRunsMaintenanceOnTheSecondPassAndDaily) {
  std::vector<uint64_t> maint;
  for (uint64_t c = 0; c < 6000; ++c)
    for (const auto* j : app::due_jobs(c, app::scheduled_jobs()))
      if (j->name == std::string("maintenance")) maint.push_back(c);
  // The next run would be pass 8641, beyond the 6000 that are tried.
  EXPECT_EQ(maint, (std::vector<uint64_t>{1, 2881, 5761}));
}

TEST(Scheduler, TheBatterySamplerRunsEveryTenthPassFromTheFirst) {
  std::vector<uint64_t> due;
  for (uint64_t c = 0; c < 25; ++c)
    for (const auto* j : app::due_jobs(c, app::scheduled_jobs()))
      if (j->name == std::string("battery sampler")) due.push_back(c);
  EXPECT_EQ(due, (std::vector<uint64_t>{0, 10, 20}));
}

TEST(Shutdown, WaitsForRunningWorkWithinItsBudget) {
  using ms = std::chrono::milliseconds;
  // The fake sleep finishes a task whenever the total reaches a whole second, so the three tasks
  // are gone after 1000, 2000 and 3000 ms. The returned number is the count still running when the
  // wait ends.
  int left = 3;
  ms slept(0);
  auto sleep = [&](ms d) {
    slept += d;
    if (slept.count() % 1000 == 0 && left > 0) --left;  // one task ends per second
  };
  EXPECT_EQ(app::wait_for_running_work([&] { return left; }, [] { return false; }, ms(60000), sleep), 0);
  EXPECT_EQ(slept, ms(3000));

  // Nothing running: no wait at all.
  slept = ms(0);
  EXPECT_EQ(app::wait_for_running_work([] { return 0; }, [] { return false; }, ms(60000), sleep), 0);
  EXPECT_EQ(slept, ms(0));

  // A task that never ends: the budget bounds the wait.
  slept = ms(0);
  EXPECT_EQ(app::wait_for_running_work([] { return 1; }, [] { return false; }, ms(2000), [&](ms d) { slept += d; }),
            1);
  EXPECT_EQ(slept, ms(2000));

  // A second stop request gives up at once.
  slept = ms(0);
  int checks = 0;
  // The first three checks answer false and are each followed by a sleep; the fourth answers true.
  // The total of 300 ms therefore also fixes the polling step at 100 ms.
  EXPECT_EQ(app::wait_for_running_work([] { return 2; }, [&] { return ++checks > 3; }, ms(60000),
                                       [&](ms d) { slept += d; }),
            2);
  EXPECT_EQ(slept, ms(300));
}

TEST(Scheduler, AFailingJobEndsNeitherThePassNorTheLoop) {
  FakeWorld w;
  w.recorder = true;
  w.max_passes = 3;
  auto deps = w.deps();
  std::vector<std::string> ran;
  // The name is noted before the throw, so failed jobs are listed as well. The throwing row is the
  // first in the table, which leaves later jobs in every pass to prove that the pass went on.
  deps.run_job = [&](const app::ScheduledJob& j, bool) {
    ran.emplace_back(j.name);
    if (j.name == std::string("every_pass")) throw std::runtime_error("disk on fire");
  };
  app::scheduler_loop(false, kTable, deps);
  EXPECT_EQ(w.passes, 3u);
  EXPECT_EQ(ran, (V{"every_pass", "even", "every_5_min", "hourly", "every_pass", "daily_second_pass", "every_pass",
                    "even"}));
}

// The fifth field of a row, true for the first one here, lets it run while another process holds
// the lock. The lock is free at 60 s, the start of pass 2; from then on both rows run, and the
// flagged one still runs just once in a pass.
TEST(Scheduler, AFlaggedRowAlsoRunsWithoutTheRecorderRole) {
  const std::vector<app::ScheduledJob> table = {{"window_too", 1, 0, noop, true}, {"every_pass", 1, 0, noop}};
  FakeWorld w;
  w.lock_free_at = 60;
  w.max_passes = 4;
  app::scheduler_loop(true, table, w.deps());
  EXPECT_EQ(jobs_at(w, 0), V{"window_too"});
  EXPECT_EQ(jobs_at(w, 1), V{"window_too"});
  EXPECT_EQ(jobs_at(w, 2), (V{"window_too", "every_pass"}));
}

TEST(Scheduler, AutomationLeadsTheRealTableEveryPass) {
  const auto& jobs = app::scheduled_jobs();
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.front().name, std::string("automation"));
  EXPECT_TRUE(jobs.front().unrecorded_too);
  for (uint64_t c = 0; c < 5; ++c) EXPECT_TRUE(app::is_due(jobs.front(), c)) << c;
  // Starts at 1 because the front row is the one allowed to carry the flag. A second flagged row
  // would run in a process that does not hold the recorder role.
  for (size_t i = 1; i < jobs.size(); ++i) EXPECT_FALSE(jobs[i].unrecorded_too) << jobs[i].name;
}
