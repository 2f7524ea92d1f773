#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/recorder.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;

TEST(RunMarker, PidsAreReadLeniently) {
  EXPECT_EQ(app::marker_pids("1234"), std::vector<pid_t>{1234});
  EXPECT_EQ(app::marker_pids(" 12\n34\r\n\n56 "), (std::vector<pid_t>{12, 34, 56}));
  EXPECT_EQ(app::marker_pids("12x\n-4\n0\n99"), std::vector<pid_t>{99});
  EXPECT_TRUE(app::marker_pids("").empty());
}

TEST(RunMarker, StartKeepsLiveProcessesAndReportsEndedOnes) {
  zorq_test::TempDir dir;
  fs::path marker = dir.path / "running.marker";
  std::set<pid_t> alive = {100, 200};
  auto is_alive = [&](pid_t p) { return alive.count(p) > 0; };

  // No marker: a clean start.
  auto r = app::marker_on_start(marker, 100, is_alive);
  EXPECT_FALSE(r.unclean);
  EXPECT_EQ(zorq_test::read_file(marker), "100");

  // A second process while the first runs: not a crash.
  r = app::marker_on_start(marker, 200, is_alive);
  EXPECT_FALSE(r.unclean);
  EXPECT_EQ(zorq_test::read_file(marker), "100\n200");

  // The first ends cleanly, the second is killed.
  app::marker_on_clean_end(marker, 100);
  EXPECT_EQ(zorq_test::read_file(marker), "200");
  alive.erase(200);
  r = app::marker_on_start(marker, 300, is_alive);
  EXPECT_TRUE(r.unclean);
  EXPECT_EQ(r.ended, std::vector<pid_t>{200});
  EXPECT_EQ(zorq_test::read_file(marker), "300");

  // The last clean end removes the file.
  app::marker_on_clean_end(marker, 300);
  EXPECT_FALSE(fs::exists(marker));
  app::marker_on_clean_end(marker, 300);  // nothing to remove: ignored
}

TEST(RunMarker, OwnIdAndEmptyMarkerCountAsEarlierSessions) {
  zorq_test::TempDir dir;
  fs::path marker = dir.path / "running.marker";
  auto always = [](pid_t) { return true; };
  // An id equal to ours was left by an earlier session that had it.
  zorq_test::write_file(marker, "42");
  auto r = app::marker_on_start(marker, 42, always);
  EXPECT_TRUE(r.unclean);
  EXPECT_EQ(zorq_test::read_file(marker), "42");
  // A marker that names nobody is still a marker.
  zorq_test::write_file(marker, "");
  r = app::marker_on_start(marker, 43, always);
  EXPECT_TRUE(r.unclean);
  EXPECT_EQ(r.ended, std::vector<pid_t>{0});
}

TEST(RunMarker, LiveCheckWantsThisProgram) {
  // "Same program" compares with this process's own name.
  EXPECT_TRUE(app::same_program_alive(getpid()));
  EXPECT_FALSE(app::same_program_alive(1));  // init, alive but another program
  EXPECT_FALSE(app::same_program_alive(0));
  EXPECT_FALSE(app::same_program_alive(999999999));
}

TEST(RecorderLock, OnlyOneHolder) {
  zorq_test::TempDir dir;
  fs::path lock = dir.path / "agent.lock";
  // Someone else holds it.
  int other = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(app::try_lock_file(lock));
  ::close(other);  // the holder ends
  EXPECT_TRUE(app::try_lock_file(lock));
  int probe = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);
  EXPECT_EQ(zorq_test::read_file(lock), "");
}

TEST(CrashReports, NewestTwentyDatedFirstUnreadableSkipped) {
  zorq_test::TempDir dir;
  for (int i = 0; i < 25; ++i)
    zorq_test::write_file(dir.path / ("crash-" + std::to_string(i) + ".json"),
                          json{{"ts", fmt::format("2025-03-{:02}T10:00:00+00:00", i + 1)}, {"n", i}}.dump());
  zorq_test::write_file(dir.path / "junk.json", "not json");
  zorq_test::write_file(dir.path / "undated.json", R"({"message":"x"})");
  auto recs = app::crash_reports_in(dir.path);
  ASSERT_EQ(recs.size(), 20u);
  EXPECT_EQ(recs.front()["n"], 24);
  EXPECT_EQ(recs.back()["n"], 5);

  zorq_test::TempDir few;
  zorq_test::write_file(few.path / "undated.json", R"({"message":"x"})");
  zorq_test::write_file(few.path / "a.json", R"({"ts":"2025-01-01T00:00:00+00:00"})");
  zorq_test::write_file(few.path / "b.json", R"({"ts":7})");
  recs = app::crash_reports_in(few.path);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0]["ts"], "2025-01-01T00:00:00+00:00");
  EXPECT_TRUE(app::crash_reports_in(few.path / "missing").empty());
}

TEST(CrashReports, UncleanRecordHasItsTwoKeys) {
  zorq_test::TempDir dir;
  app::write_unclean_record(dir.path);
  app::write_unclean_record(dir.path);  // same millisecond or not: two records
  auto recs = app::crash_reports_in(dir.path);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]["message"], "Previous session did not shut down cleanly");
  EXPECT_EQ(recs[0].size(), 2u);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    ++files;
    EXPECT_EQ(e.path().filename().string().rfind("unclean-", 0), 0u) << e.path();
  }
  EXPECT_EQ(files, 2u);
}

TEST(CrashReports, LeftoverOfAKilledWriterDoesNotBlockTheNextRecord) {
  zorq_test::TempDir dir;
  // A process with our thread id was killed in the middle of writing.
  fs::path stale = dir.path / fmt::format(".unclean-{}.tmp", ::syscall(SYS_gettid));
  zorq_test::write_file(stale, "{\"mess");
  app::write_unclean_record(dir.path);
  auto recs = app::crash_reports_in(dir.path);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["message"], "Previous session did not shut down cleanly");
  EXPECT_FALSE(fs::exists(stale));
}
