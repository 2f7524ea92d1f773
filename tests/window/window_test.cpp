// The real window under Xvfb: the splash and the reveal, the bridge from a
// page, the refusal of another origin, and a clean close. Skipped where
// xvfb-run is missing. The driver tool reports the windows it sees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/folders.hpp"
#include "support/fixtures.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Seen {
  std::string what;  // shown, hidden, close, exit
  int w = 0, h = 0;
  long ms = 0;
  std::string title;
  int status = -1;
};

struct DriverRun {
  std::vector<Seen> events;
  std::string raw;
  int exit_status = -1;
  long exit_ms = 0;

  const Seen* first(const std::string& what, int w, int h) const {
    for (const auto& e : events)
      if (e.what == what && e.w == w && e.h == h) return &e;
    return nullptr;
  }
};

bool have_xvfb() { return access("/usr/bin/xvfb-run", X_OK) == 0; }

// xvfb-run -a DRIVER --close --shot FILE -- PROGRAM ARGS...; its whole output.
// With `wait_for`, the close waits until the log holds that text.
DriverRun drive(const std::vector<std::string>& program, const std::string& shot = {},
                const std::string& wait_for = {}) {
  std::vector<std::string> args = {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", ZORQ_WINDOW_DRIVER,
                                   "--close", "--timeout", "40"};
  if (!wait_for.empty()) {
    args.push_back("--wait-log");
    args.push_back((core::util::data_dir() / "logs").string());
    args.push_back(wait_for);
  }
  if (!shot.empty()) {
    args.push_back("--shot");
    args.push_back(shot);
  }
  args.push_back("--");
  args.insert(args.end(), program.begin(), program.end());
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);

  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  DriverRun run;
  if (rc != 0) {
    close(out[0]);
    return run;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) run.raw.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st;
  waitpid(pid, &st, 0);

  std::istringstream in(run.raw);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    Seen s;
    ls >> s.what;
    if (s.what == "shown" || s.what == "hidden") {
      std::string size;
      ls >> size >> s.ms;
      std::sscanf(size.c_str(), "%dx%d", &s.w, &s.h);
      std::getline(ls >> std::ws, s.title);
    } else if (s.what == "exit") {
      ls >> run.exit_status >> run.exit_ms;
    }
    run.events.push_back(s);
  }
  return run;
}

std::string app_log() {
  std::string all;
  fs::path dir = core::util::data_dir() / "logs";
  if (!fs::exists(dir)) return all;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("app.log.", 0) == 0) all += zorq_test::read_file(e.path());
  return all;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

TEST(WindowApp, SplashFirstThenMainAndACleanCloseExitsZero) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  auto shot = core::util::data_dir() / "main.png";
  DriverRun run = drive({ZORQ_PROGRAM}, shot.string());
  ASSERT_FALSE(run.events.empty()) << run.raw;

  // The splash is the first window on screen; the main window follows.
  const Seen& first = run.events.front();
  EXPECT_EQ(first.what, "shown") << run.raw;
  EXPECT_EQ(first.w, 460);
  EXPECT_EQ(first.h, 300);
  const Seen* main = run.first("shown", 1360, 860);
  ASSERT_NE(main, nullptr) << run.raw;
  EXPECT_EQ(main->title, "Zerlap Orvan");
  EXPECT_GE(main->ms, 1200) << run.raw;
  const Seen* splash_gone = run.first("hidden", 460, 300);
  ASSERT_NE(splash_gone, nullptr) << run.raw;
  EXPECT_GE(splash_gone->ms, main->ms);
  EXPECT_TRUE(fs::exists(shot));

  // Closing the main window ends the process cleanly.
  EXPECT_EQ(run.exit_status, 0) << run.raw;
  EXPECT_FALSE(fs::exists(core::util::data_dir() / "running.marker"));
  std::string log = app_log();
  EXPECT_TRUE(contains(log, "Zerlap Orvan " ZORQ_VERSION " starting")) << log;
  EXPECT_TRUE(contains(log, "startup complete in")) << log;
  EXPECT_TRUE(contains(log, "clean shutdown")) << log;
}

TEST(WindowApp, PageRoundTripsAndAnotherOriginIsRefused) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  fs::path fx = zorq_test::fixture("window");
  DriverRun run = drive({ZORQ_WINDOW_PROBE, (fx / "ready").string(), "--foreign", (fx / "foreign.html").string(),
                         "--task-ms", "6000"},
                        {}, "refused IPC message from");
  EXPECT_EQ(run.exit_status, 0) << run.raw;
  std::string log = app_log();

  // "query" of app.prefs answers the envelope.
  EXPECT_TRUE(contains(log, "PROBE prefs {\"ok\":true,\"value\":{\"_availability\"")) << log;
  // Argument errors and unknown commands come back as error records.
  EXPECT_TRUE(contains(log, "PROBE missing-arg {\"ok\":false,\"error\":{\"code\":\"internal\",\"message\":"
                            "\"invalid args `name` for command `query`: command query missing required key name\"}}")) << log;
  EXPECT_TRUE(contains(log, "PROBE unknown-command {\"ok\":false")) << log;
  EXPECT_TRUE(contains(log, "PROBE task-get {\"ok\":true,\"value\":null}")) << log;
  // log_ui_error masks the secret in the log and in the audit line.
  EXPECT_TRUE(contains(log, "PROBE secret password=[REDACTED] end (probe)")) << log;
  EXPECT_FALSE(contains(log, "hunter2")) << log;
  std::string audit;
  for (const auto& e : fs::directory_iterator(core::util::data_dir() / "history"))
    if (e.path().filename().string().rfind("audit", 0) == 0 && e.path().extension() == ".jsonl")
      audit += zorq_test::read_file(e.path());
  EXPECT_TRUE(contains(audit, "\"event\":\"ui_error\"")) << audit;
  EXPECT_TRUE(contains(audit, "password=[REDACTED]")) << audit;
  EXPECT_FALSE(contains(audit, "hunter2")) << audit;
  EXPECT_TRUE(contains(log, "PROBE ready-done")) << log;
  // Events reach the page's listeners.
  EXPECT_TRUE(contains(log, "PROBE task-event probe task success")) << log;

  // The page's inline script was blocked by the policy.
  EXPECT_FALSE(contains(log, "inline script ran")) << log;
  // The page of another origin reached the handler and was turned away.
  EXPECT_TRUE(contains(log, "refused IPC message from zorqtest://other/")) << log;
  EXPECT_FALSE(contains(log, "foreign call accepted")) << log;
}

TEST(WindowApp, MainShowsByTheFallbackAndClosingWaitsForRunningTasks) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  // The program's fallback is 15 s; the probe shortens it to keep the test short.
  DriverRun run = drive({ZORQ_WINDOW_PROBE, zorq_test::fixture("window/never-ready").string(), "--fallback-ms", "3000",
                         "--task-ms", "10000"});
  const Seen* main = run.first("shown", 1360, 860);
  ASSERT_NE(main, nullptr) << run.raw;
  EXPECT_GE(main->ms, 3000) << run.raw;
  EXPECT_NE(run.first("hidden", 460, 300), nullptr) << run.raw;
  std::string log = app_log();
  EXPECT_TRUE(contains(log, "PROBE idle page loaded")) << log;
  EXPECT_TRUE(contains(log, "front end not ready in time")) << log;

  // Closed while the task ran: the window went away at once, the process
  // only when the task had finished. The task is long enough that a loaded
  // machine still closes the window while it runs.
  const Seen* gone = run.first("hidden", 1360, 860);
  ASSERT_NE(gone, nullptr) << run.raw;
  EXPECT_LT(gone->ms, 10000) << run.raw;
  EXPECT_GE(run.exit_ms, 10000) << run.raw;
  EXPECT_EQ(run.exit_status, 0) << run.raw;
  EXPECT_TRUE(contains(log, "main window closed while 1 task(s) run; exiting when they finish")) << log;
  EXPECT_TRUE(contains(log, "tasks finished; exiting")) << log;
  EXPECT_TRUE(contains(log, "clean shutdown")) << log;
  EXPECT_FALSE(fs::exists(core::util::data_dir() / "running.marker"));
}
