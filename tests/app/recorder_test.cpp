#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/recorder.hpp"
#include "core/json.hpp"
#include "core/util/time.hpp"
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

namespace {

// Local time text of a moment in a given zone, as now_iso() writes it.
std::string iso_in(const char* tz, std::time_t t) {
  zorq_test::ScopedTimeZone zone(tz);
  return core::util::iso_from_epoch(t);
}

// Runs `fail` in a child process that first ran the start check (when
// `hook`), and answers its wait status.
int in_child(const fs::path& data, const char* tz, bool hook, const std::function<void()>& fail) {
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);
    setenv("ZORQ_DATA_DIR", data.c_str(), 1);
    setenv("TZ", tz, 1);
    tzset();
    if (hook) app::check_unclean_shutdown();
    fail();
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void named_thread(const char* name, const std::function<void()>& body) {
  std::thread t([&] {
    if (name) pthread_setname_np(pthread_self(), name);
    body();
  });
  t.join();
}

}  // namespace

// The fatal-signal path writes its record with write(2) alone; the process
// must still end by its signal, and the record must read like any other.
TEST(CrashHook, FatalSignalLeavesARecordAndEndsTheProcess) {
  struct Case {
    const char* what;
    int sig;
    const char* tz;
    std::function<void()> fail;
    json thread;
    const char* message;
  } cases[] = {
      {"segfault on the main thread", SIGSEGV, "Asia/Kolkata", [] { raise(SIGSEGV); }, "main",
       "fatal signal 11 (Segmentation fault)"},
      {"abort on a named thread", SIGABRT, "America/St_Johns",
       [] { named_thread("metrics", [] { std::abort(); }); }, "metrics", "fatal signal 6 (Aborted)"},
      {"bus error on an unnamed thread", SIGBUS, "UTC", [] { named_thread(nullptr, [] { raise(SIGBUS); }); },
       nullptr, "fatal signal 7 (Bus error)"},
  };
  // "<object>+0x<offset>", or a bare address outside every known object.
  const std::regex frame(R"( ?\d+: ([^ "]+\+)?0x[0-9a-f]+)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zorq_test::TempDir dir;
    std::time_t before = std::time(nullptr);
    int status = in_child(dir.path, c.tz, true, c.fail);
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.path / "crash")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << "one record and no temporary file";
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(crash-\d{13}\.json)")))
        << files[0];
    std::string text = zorq_test::read_file(files[0]);
    auto parsed = core::json_io::parse(text);
    ASSERT_TRUE(parsed) << text;
    const json& rec = *parsed;
    // Byte for byte what the store writes for the same value.
    EXPECT_EQ(text, core::json_io::dump_pretty(rec));
    EXPECT_EQ(rec.size(), 5u) << text;
    EXPECT_EQ(rec["message"], c.message);
    EXPECT_EQ(rec["thread"], c.thread);
    EXPECT_EQ(rec["version"], ZORQ_VERSION);
    std::set<std::string> stamps;
    for (std::time_t t = before; t <= after; ++t) stamps.insert(iso_in(c.tz, t));
    EXPECT_TRUE(stamps.count(rec["ts"].get<std::string>())) << rec["ts"] << " not in " << *stamps.begin();
    ASSERT_TRUE(rec["backtrace"].is_array());
    EXPECT_GT(rec["backtrace"].size(), 0u);
    EXPECT_LE(rec["backtrace"].size(), 60u);
    bool own = false;
    for (const auto& line : rec["backtrace"]) {
      EXPECT_TRUE(std::regex_match(line.get<std::string>(), frame)) << line;
      own = own || line.get<std::string>().find("zorq-tests-app+0x") != std::string::npos;
    }
    EXPECT_TRUE(own) << rec["backtrace"];
    EXPECT_EQ(app::crash_reports_in(dir.path / "crash").size(), 1u);
  }
}

TEST(CrashHook, NoRecordBeforeTheStartCheck) {
  zorq_test::TempDir dir;
  int status = in_child(dir.path, "UTC", false, [] { raise(SIGSEGV); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(app::crash_reports_in(dir.path / "crash").empty());
}
