// The scheduled pass over stored jobs and their history, with an injected
// clock and a recorder in place of the task start.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/util/time.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/scheduled.hpp"
#include "modules/backup/status.hpp"
#include "modules/notifications/centre.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using core::json;
using std::chrono::hours;
using std::chrono::sys_seconds;

// Cut to whole seconds, since that is the type the pass takes as its clock.
sys_seconds sp_now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }
std::string sp_iso(sys_seconds t) { return core::util::iso_from_epoch(t.time_since_epoch().count()); }

// Runs the scheduled pass with a chosen time. Stored jobs and history lines are real, but the
// start callback only records the job's name, so no backup ever runs.
class ScheduledPass : public backup_test::Folders {
 protected:
  std::vector<std::string> started;

  // Hides the base version and fills in what the schedule tests do not care about. Destination and
  // enabled are set only when the caller left them out.
  std::string save(json job) {
    job["kind"] = "files";
    job["engine"] = "rsync";
    job["sources"] = {"/srv"};
    if (!job.contains("destination")) job["destination"] = dir.path.string();
    if (!job.contains("enabled")) job["enabled"] = true;
    return Folders::save(std::move(job));
  }
  // Writes a history line with a chosen time, which is how a test gives a job a past run.
  void entry(const std::string& id, const char* result, sys_seconds at) {
    ASSERT_TRUE(backup::backup_log().append(json{{"ts", sp_iso(at)}, {"job", id}, {"name", "x"}, {"result", result}}));
  }
  std::vector<backup::ScheduledOutcome> pass(sys_seconds now) {
    return backup::run_scheduled_at(core::host(), now, [this](const backup::Job& j) { started.push_back(j.name); });
  }
  // Counts all stored notes, so tests compare the number before and after a pass.
  size_t notes() {
    size_t n = 0;
    notifications::with_notes([&](std::vector<notifications::Note>& v) { n = v.size(); });
    return n;
  }
};

TEST(ScheduledLastRun, CountsOnlyRunsOfTheJob) {
  // The list is newest first. For "a" the cancelled and verify_ok lines are passed over and the
  // started line wins over the older failed one, so a start counts as a run before its result is
  // known.
  const std::vector<json> entries = {
      json{{"ts", "c"}, {"job", "a"}, {"result", "cancelled"}},
      json{{"ts", "v"}, {"job", "a"}, {"result", "verify_ok"}},
      json{{"ts", "o"}, {"job", "b"}, {"result", "success"}},
      json{{"ts", "s"}, {"job", "a"}, {"result", "started"}},
      json{{"ts", "f"}, {"job", "a"}, {"result", "failed"}},
  };
  EXPECT_EQ(backup::last_run_text(entries, "a"), "s");
  EXPECT_EQ(backup::last_run_text(entries, "b"), "o");
  EXPECT_FALSE(backup::last_run_text(entries, "c"));
  // A time that is not text counts as no run.
  EXPECT_FALSE(backup::last_run_text({json{{"ts", 5}, {"job", "a"}, {"result", "success"}}}, "a"));
}

TEST_F(ScheduledPass, IntervalJobsRunWhenTheirTimeHasCome) {
  const auto now = sp_now();
  const std::string fresh = save({{"name", "Fresh"}, {"schedule", "every 6h"}});
  const std::string recent = save({{"name", "Recent"}, {"schedule", "every 6h"}});
  const std::string old = save({{"name", "Old"}, {"schedule", "every 6h"}});
  save({{"name", "Off"}, {"schedule", "every 5m"}, {"enabled", false}});
  save({{"name", "None"}, {"schedule", ""}});
  entry(recent, "success", now - hours(5));
  // Exactly six hours ago is already due for "every 6h", while five hours is not. Fresh has no run
  // at all and starts at once.
  entry(old, "success", now - hours(6));
  // Jobs that succeeded have their folder; without it the drive counts as gone.
  fs::create_directories(dir.path / "zorq-Recent");
  fs::create_directories(dir.path / "zorq-Old");
  const auto out = pass(now);
  EXPECT_EQ(started, (std::vector<std::string>{"Fresh", "Old"}));
  ASSERT_EQ(out.size(), 2u);
  // Each start wrote its "started" line, so the next pass leaves them be.
  const auto h = backup::backup_log().read_recent(10);
  // Newest first: Old was started after Fresh, so its line is on top.
  EXPECT_EQ(h[0]["result"], "started");
  EXPECT_EQ(h[0]["job"], old);
  EXPECT_EQ(h[1]["job"], fresh);
  started.clear();
  pass(now + std::chrono::seconds(30));
  EXPECT_TRUE(started.empty());
}

TEST_F(ScheduledPass, NeverRunDailyJobGetsItsFirstSlotOnce) {
  const auto now = sp_now();
  std::tm tm{};
  // Daily times are local, so the slot is built from the local hour and minute of the current
  // moment.
  const std::time_t t = now.time_since_epoch().count();
  localtime_r(&t, &tm);
  const std::string slot = fmt::format("daily {:02}:{:02}", tm.tm_hour, tm.tm_min);
  const std::string before = save({{"name", "Before"}, {"schedule", slot}});
  const std::string after = save({{"name", "After"}, {"schedule", slot}});
  // The created times as a hand edit would set them: an hour ago, and after the slot began.
  auto jobs = backup::load_jobs();
  // Only the job that already existed when the slot began may claim it; After, dated later, has to
  // wait for the next one.
  for (auto& j : jobs) j.created = sp_iso(j.id == before ? now - hours(1) : now + std::chrono::seconds(1));
  ASSERT_TRUE(core::store::save_json(backup::jobs_path(), jobs));
  // Going back to the start of the minute and adding 20 seconds puts the pass firmly inside the
  // slot. The second pass, at 50 seconds, is still in the same minute and must not start the job
  // again.
  const sys_seconds in_slot = now - std::chrono::seconds(tm.tm_sec) + std::chrono::seconds(20);
  pass(in_slot);
  EXPECT_EQ(started, (std::vector<std::string>{"Before"}));
  pass(in_slot + std::chrono::seconds(30));
  EXPECT_EQ(started.size(), 1u);
  (void)after;
}

TEST_F(ScheduledPass, MissingDriveIsReportedOnceAndABusyJobWaits) {
  const auto now = sp_now();
  const std::string away = save({{"name", "Away"}, {"schedule", "every 5m"}});
  const std::string busy = save({{"name", "Busy"}, {"schedule", "every 5m"}});
  // The destination goes away after the job was saved (as a drive does).
  auto jobs = backup::load_jobs();
  // The job is edited in the stored file because the destination has to vanish after saving.
  for (auto& j : jobs)
    if (j.id == away) j.destination = "/media/zorq-test-nobody/Disk";
  ASSERT_TRUE(core::store::save_json(backup::jobs_path(), jobs));
  std::optional<backup::JobLock> held;
  {
    // The lock is moved into the optional so that it outlives this block and can be released
    // halfway through the test with reset().
    auto lock = backup::JobLock::take(busy);
    ASSERT_TRUE(lock);
    held.emplace(std::move(*lock));
  }
  const size_t before = notes();
  const auto out = pass(now);
  // Both jobs are due, and outcomes follow the stored order: Away first, then Busy. Only the
  // missing drive leaves a history line and a note; the busy job leaves neither, so it stays due.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].step, backup::ScheduledStep::skipped_missing);
  EXPECT_EQ(out[1].step, backup::ScheduledStep::skipped_busy);
  EXPECT_TRUE(started.empty());
  const auto h = backup::backup_log().read_recent(10);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["result"], "failed");
  EXPECT_EQ(h[0]["error"], "Destination not available at scheduled time (drive not connected?)");
  EXPECT_EQ(notes(), before + 1);
  // The failed line is the last run: no retry at the next pass, no second note.
  held.reset();
  const auto again = pass(now + std::chrono::seconds(30));
  // Away is not due again 30 seconds after its failed line, so the only outcome is Busy, which
  // starts now that its lock is free.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].job_id, busy);
  EXPECT_EQ(again[0].step, backup::ScheduledStep::started);
  EXPECT_EQ(notes(), before + 1);
}

}  // namespace
