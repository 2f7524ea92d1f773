// Application management over a damaged or hostile data folder, in process.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/maintenance.hpp"
#include "app/prefs.hpp"
#include "app/query_table.hpp"
#include "app/recorder.hpp"
#include "core/history.hpp"
#include "core/json.hpp"
#include "modules/mod.hpp"
#include "app_folders.hpp"
#include "core/store_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;

namespace {
struct FolderFaults : zorq_test::AppFolders {};

void ff_sparse(const fs::path& p, off_t size) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

void ff_age(const fs::path& p, std::time_t secs_ago) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = std::time(nullptr) - secs_ago;
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}
}  // namespace

TEST_F(FolderFaults, ThreadsSavingDifferentKeysKeepEveryKey) {
  const std::vector<json> patches = {
      {{"theme", "dark"}},        {{"language", "pt-BR"}},         {{"monitor_interval_secs", 7}},
      {{"refresh_secs", 99}},     {{"log_retention_days", 40}},    {{"metrics_retention_days", 50}},
      {{"font_scale", 1.25}},     {{"api_port", 50001}},           {{"reduce_motion", true}},
      {{"high_contrast", true}},  {{"show_commands", false}},      {{"local_only", true}},
  };
  std::vector<std::thread> threads;
  std::vector<int> ok(patches.size(), 0);
  for (size_t i = 0; i < patches.size(); ++i)
    threads.emplace_back([&, i] { ok[i] = app::query("app.save_prefs", json{{"prefs", patches[i]}}).ok(); });
  for (auto& t : threads) t.join();
  json saved = json::parse(zorq_test::read_file(settings()));
  for (size_t i = 0; i < patches.size(); ++i) {
    EXPECT_TRUE(ok[i]) << patches[i];
    for (auto& [k, v] : patches[i].items()) EXPECT_EQ(saved[k], v) << k;
  }
}

TEST_F(FolderFaults, SaveMergesOntoTheFileNotAStaleCopy) {
  // Another process saved since this one filled its cache.
  ASSERT_TRUE(app::query("app.prefs", nullptr).ok());
  auto other = core::store::Prefs::defaults();
  other.theme = "dark";
  ASSERT_TRUE(core::store::save_json(settings(), other).ok());
  ASSERT_TRUE(app::query("app.save_prefs", json{{"prefs", {{"font_scale", 1.5}}}}).ok());
  json saved = json::parse(zorq_test::read_file(settings()));
  EXPECT_EQ(saved["theme"], "dark");
  EXPECT_EQ(saved["font_scale"], 1.5);
}

TEST_F(FolderFaults, ResetNeverWritesThroughALinkOrLeavesAPartialBackup) {
  const fs::path bak = dir.path / "config/settings.json.bak";
  const fs::path elsewhere = dir.path / "elsewhere.txt";
  zorq_test::write_file(elsewhere, "not yours");
  auto mine = core::store::Prefs::defaults();
  mine.theme = "light";
  ASSERT_TRUE(core::store::save_json(settings(), mine).ok());
  const std::string before = zorq_test::read_file(settings());
  fs::create_symlink(elsewhere, bak);
  auto r = app::query("app.reset_prefs", nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(zorq_test::read_file(elsewhere), "not yours");
  EXPECT_FALSE(fs::is_symlink(bak));
  EXPECT_EQ(zorq_test::read_file(bak), before);
  for (const auto& e : fs::directory_iterator(dir.path / "config")) EXPECT_NE(e.path().extension(), ".tmp");

  // A settings file that cannot be copied: nothing changes, and the error says why.
  fs::remove(settings());
  ASSERT_EQ(::mkfifo(settings().c_str(), 0600), 0);
  auto refused = app::query("app.reset_prefs", nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Could not back up " + settings().string() + ": a FIFO, not a regular file");
  EXPECT_EQ(zorq_test::read_file(bak), before);
}

TEST_F(FolderFaults, CrashFolderOfSpecialFilesGivesOnlyTheRecords) {
  const fs::path crash = data() / "crash";
  fs::create_directories(crash);
  zorq_test::write_file(crash / "crash-1.json", R"({"ts": "2026-01-01T00:00:00+00:00", "message": "m"})");
  ASSERT_EQ(::mkfifo((crash / "crash-2.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", crash / "crash-3.json");
  fs::create_symlink("/dev/urandom", crash / "crash-4.json");
  ff_sparse(crash / "crash-5.json", off_t(8) << 30);
  auto recs = app::crash_reports();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["message"], "m");
  auto first = app::query("app.first_run", nullptr);
  ASSERT_TRUE(first.ok());
  auto diag = app::query("app.diagnostics", nullptr);
  ASSERT_TRUE(diag.ok());
  EXPECT_EQ(diag.value()["data"]["crash_reports"].size(), 1u);

  // A crash folder that is a link to another folder is neither read nor written.
  fs::remove_all(crash);
  fs::create_directories(dir.path / "other");
  zorq_test::write_file(dir.path / "other/crash-9.json", R"({"ts": "2026-01-01T00:00:00+00:00"})");
  fs::create_directory_symlink(dir.path / "other", crash);
  EXPECT_TRUE(app::crash_reports().empty());
  app::write_unclean_record(crash);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "other"), fs::directory_iterator()), 1);
}

TEST_F(FolderFaults, MaintenanceNeverFollowsALinkedFolder) {
  zorq_test::LogCapture log;
  const fs::path outside = dir.path / "outside";
  fs::create_directories(outside / "deeper");
  for (const char* n : {"old.json", "old-no-dot", "deeper/old.json"}) {
    zorq_test::write_file(outside / n, "x");
    ff_age(outside / n, 40 * 86400);
  }
  ff_age(outside / "deeper", 40 * 86400);
  fs::create_directories(data());
  fs::create_directory_symlink(outside, data() / "tmp");
  fs::create_directory_symlink(outside, data() / "reports");
  auto r = app::query("app.maintenance", nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value()["data"]["removed"].empty()) << r.value();
  for (const char* n : {"old.json", "old-no-dot", "deeper/old.json"}) EXPECT_TRUE(fs::exists(outside / n)) << n;
  auto lines = log.lines();
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("maintenance skips") != std::string::npos; }),
            2)
      << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARN zorq::app: maintenance skips " + (data() / "tmp").string() +
                          ": a symbolic link, not a folder"),
            lines.end());
}

TEST_F(FolderFaults, RecorderLockThatCannotBeUsedIsNamedOnce) {
  zorq_test::LogCapture log;
  fs::create_directories(data());
  ASSERT_EQ(::mkfifo((data() / "spare.lock").c_str(), 0600), 0);
  EXPECT_FALSE(app::try_lock_file(data() / "spare.lock"));
  EXPECT_FALSE(app::try_lock_file(data() / "spare.lock"));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "WARN zorq::app: history recording is off in this process: cannot use " +
                          (data() / "spare.lock").string() + ": a FIFO, not a regular file");
}

TEST_F(FolderFaults, MarkerOfThousandsOfIdsGivesOneShortWarning) {
  fs::create_directories(data());
  std::string ids;
  for (int i = 0; i < 5000; ++i) ids += std::to_string(4000000 + i) + "\n";
  zorq_test::write_file(data() / "running.marker", ids);
  zorq_test::LogCapture log;
  auto r = app::marker_on_start(data() / "running.marker", 77, [](pid_t) { return false; });
  EXPECT_EQ(r.ended.size(), 5000u);
  EXPECT_EQ(zorq_test::read_file(data() / "running.marker"), "77");
  // A marker past its cap is not read whole; it counts as one unclean end.
  zorq_test::write_file(data() / "running.marker", std::string(1 << 20, '7'));
  r = app::marker_on_start(data() / "running.marker", 78, [](pid_t) { return false; });
  EXPECT_TRUE(r.unclean);
  EXPECT_EQ(zorq_test::read_file(data() / "running.marker"), "78");
  for (const auto& l : log.lines()) EXPECT_LT(l.size(), 300u) << l;
  // A FIFO in its place is skipped, not waited on.
  fs::remove(data() / "running.marker");
  ASSERT_EQ(::mkfifo((data() / "running.marker").c_str(), 0600), 0);
  r = app::marker_on_start(data() / "running.marker", 79, [](pid_t) { return false; });
  EXPECT_FALSE(r.unclean);
}

TEST_F(FolderFaults, MaintenanceUnderAHeldHistoryLockFailsThatRunNamingTheHolder) {
  const fs::path history = data() / "history";
  fs::create_directories(history);
  zorq_test::write_file(history / "operations.jsonl", "{\"id\":\"a\"}\n");
  pid_t holder = ::fork();
  if (holder == 0) {
    int fd = ::open((history / "operations.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(holder, &st, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(st));
  const auto wait_before = core::store::lock_wait();
  core::store::set_lock_wait(std::chrono::milliseconds(200));
  auto r = app::maintenance();
  core::store::set_lock_wait(wait_before);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, core::ErrorCode::Timeout);
  EXPECT_EQ(r.error().message, "Timed out after 0.2 s waiting for the lock file " +
                                   (history / "operations.lock").string() + " (held by process " +
                                   std::to_string(holder) + " (zorq-tests-app, stopped))");
  EXPECT_EQ(zorq_test::read_file(history / "operations.jsonl"), "{\"id\":\"a\"}\n");
}
