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

#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "support/fixtures.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Seen {
  std::string what;  // shown, hidden, hints, close, signal, exit
  int w = 0, h = 0;
  long ms = 0;
  std::string title;  // for "hints": the rest of the line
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

struct Drive {
  std::string stop = "close";  // close, TERM, INT or HUP
  bool again = false;          // the same stop once more when the main window has gone
  std::string shot;
  std::string wait_for;        // the stop waits until the log holds this text
  std::string touch_on_main, touch_on_hide;
  long span_from = -1, span_to = -1;  // a span after launch whose drawing is reported (ms)

  Drive& stop_by(std::string v) { return stop = std::move(v), *this; }
  Drive& twice() { return again = true, *this; }
  Drive& shot_to(std::string v) { return shot = std::move(v), *this; }
  Drive& waiting_for(std::string v) { return wait_for = std::move(v), *this; }
  Drive& touch_when_main(std::string v) { return touch_on_main = std::move(v), *this; }
  Drive& touch_when_hidden(std::string v) { return touch_on_hide = std::move(v), *this; }
  Drive& drawing_between(long from, long to) { return span_from = from, span_to = to, *this; }
};

// xvfb-run -a DRIVER --stop STOP ... -- PROGRAM ARGS...; its whole output.
DriverRun drive(const std::vector<std::string>& program, const Drive& o = {}) {
  std::vector<std::string> args = {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", ZORQ_WINDOW_DRIVER,
                                   "--stop", o.stop, "--timeout", "40"};
  if (o.again) args.push_back("--again");
  if (!o.wait_for.empty()) {
    args.push_back("--wait-log");
    args.push_back((core::util::data_dir() / "logs").string());
    args.push_back(o.wait_for);
  }
  for (const auto& [flag, value] : {std::pair<const char*, const std::string&>{"--shot", o.shot},
                                    {"--touch-on-main", o.touch_on_main}, {"--touch-on-hide", o.touch_on_hide}}) {
    if (value.empty()) continue;
    args.push_back(flag);
    args.push_back(value);
  }
  if (o.span_from >= 0) {
    args.insert(args.end(), {"--cpu-from", std::to_string(o.span_from), "--cpu-to", std::to_string(o.span_to)});
  }
  args.push_back("--");
  args.insert(args.end(), program.begin(), program.end());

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
    if (s.what == "shown" || s.what == "hidden" || s.what == "hints") {
      std::string size;
      ls >> size;
      if (s.what != "hints") ls >> s.ms;
      std::sscanf(size.c_str(), "%dx%d", &s.w, &s.h);
      std::getline(ls >> std::ws, s.title);
    } else if (s.what == "exit") {
      ls >> run.exit_status >> run.exit_ms;
    }
    run.events.push_back(s);
  }
  return run;
}

std::vector<fs::path> unclean_records() {
  std::vector<fs::path> out;
  fs::path dir = core::util::data_dir() / "crash";
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("unclean", 0) == 0) out.push_back(e.path());
  return out;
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
  DriverRun run = drive({ZORQ_PROGRAM}, Drive().shot_to(shot.string()));
  ASSERT_FALSE(run.events.empty()) << run.raw;

  // The splash is the first window on screen; the main window follows.
  const Seen* first = nullptr;
  for (const auto& e : run.events)
    if (e.what == "shown") {
      first = &e;
      break;
    }
  ASSERT_NE(first, nullptr) << run.raw;
  EXPECT_EQ(first->w, 460);
  EXPECT_EQ(first->h, 300);
  const Seen* main = run.first("shown", 1360, 860);
  ASSERT_NE(main, nullptr) << run.raw;
  EXPECT_EQ(main->title, "Zerlap Orvan");
  EXPECT_EQ(first->title, "Zerlap Orvan");
  EXPECT_GE(main->ms, 1200) << run.raw;
  const Seen* splash_gone = run.first("hidden", 460, 300);
  ASSERT_NE(splash_gone, nullptr) << run.raw;
  EXPECT_GE(splash_gone->ms, main->ms);
  EXPECT_TRUE(fs::exists(shot));

  // What each window asks of a window manager: the main window has a minimum
  // size and every function; the splash has exactly its size, no frame, and
  // can be neither resized, minimised nor maximised.
  const Seen* main_hints = run.first("hints", 1360, 860);
  ASSERT_NE(main_hints, nullptr) << run.raw;
  EXPECT_EQ(main_hints->title, "min 960x600 max 0x0 funcs all decor 1") << run.raw;
  const Seen* splash_hints = run.first("hints", 460, 300);
  ASSERT_NE(splash_hints, nullptr) << run.raw;
  EXPECT_EQ(splash_hints->title, "min 460x300 max 460x300 funcs move,close decor 0") << run.raw;

  // Closing the main window ends the process cleanly.
  EXPECT_EQ(run.exit_status, 0) << run.raw;
  EXPECT_FALSE(fs::exists(core::util::data_dir() / "running.marker"));
  std::string log = app_log();
  EXPECT_TRUE(contains(log, "Zerlap Orvan " ZORQ_VERSION " starting")) << log;
  // The main window went on screen once its page reported a frame painted,
  // not by the wait's limit.
  EXPECT_FALSE(contains(log, "no first frame in")) << log;
  EXPECT_TRUE(contains(log, "startup complete in")) << log;
  EXPECT_TRUE(contains(log, "clean shutdown")) << log;
}

// Nothing in the window's top-left corner (the program's name) changes while
// the Dashboard follows its live samples. Damage there on each sample is an
// element repainting at the page's origin, and without a GPU WebKit then
// paints the whole box between it and the changed figures: most of the
// window, every two seconds.
TEST(WindowApp, LiveSamplesLeaveTheWindowsCornerAlone) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  auto saved = zorq_test::run_program({"--query", "app.save_prefs", R"({"prefs":{"first_run_done":true}})"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // Ten seconds of two-second samples, well after the page has settled.
  DriverRun run = drive({ZORQ_PROGRAM}, Drive().stop_by("TERM").drawing_between(20000, 30000));
  std::istringstream in(run.raw);
  std::string line;
  long long frames = -1;
  int x = -1, y = -1, w = 0, h = 0;
  while (std::getline(in, line)) {
    std::sscanf(line.c_str(), "frames %lld", &frames);
    std::sscanf(line.c_str(), "damage-box %d %d %d %d", &x, &y, &w, &h);
  }
  ASSERT_GT(frames, 0) << "the samples drew nothing:\n" << run.raw;
  EXPECT_TRUE(x >= 48 || y >= 48) << "damage box " << x << "," << y << " " << w << "x" << h << "\n" << run.raw;
  EXPECT_EQ(run.exit_status, 0) << run.raw;
}

TEST(WindowApp, SigtermIsANormalCloseAndTheNextStartFilesNoCrashRecord) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  DriverRun run = drive({ZORQ_PROGRAM}, Drive().stop_by("TERM"));
  ASSERT_NE(run.first("shown", 1360, 860), nullptr) << run.raw;
  EXPECT_EQ(run.exit_status, 0) << run.raw;
  EXPECT_FALSE(fs::exists(core::util::data_dir() / "running.marker"));
  std::string log = app_log();
  EXPECT_TRUE(contains(log, "signal SIGTERM received; closing")) << log;
  EXPECT_TRUE(contains(log, "clean shutdown")) << log;

  DriverRun next = drive({ZORQ_PROGRAM});
  EXPECT_EQ(next.exit_status, 0) << next.raw;
  EXPECT_TRUE(unclean_records().empty());
  EXPECT_FALSE(contains(app_log(), "did not shut down cleanly")) << app_log();
}

TEST(WindowApp, AStopSignalWaitsForRunningTasksAndASecondOneEndsTheWait) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  fs::path page = zorq_test::fixture("window/never-ready");
  {
    // SIGINT: the windows go, the process stays until the task has finished.
    fs::path done = core::util::data_dir() / "task-done";
    DriverRun run = drive({ZORQ_WINDOW_PROBE, page.string(), "--fallback-ms", "500", "--task-until", done.string()},
                          Drive().stop_by("INT").touch_when_hidden(done.string()));
    const Seen* gone = run.first("hidden", 1360, 860);
    ASSERT_NE(gone, nullptr) << run.raw;
    EXPECT_EQ(run.exit_status, 0) << run.raw;
    std::string log = app_log();
    EXPECT_TRUE(contains(log, "signal SIGINT received; closing")) << log;
    EXPECT_TRUE(contains(log, "main window closed while 1 task(s) run; exiting when they finish")) << log;
    EXPECT_TRUE(contains(log, "tasks finished; exiting")) << log;
  }
  {
    // SIGHUP twice: the second ends the wait with the task still running.
    DriverRun run = drive({ZORQ_WINDOW_PROBE, page.string(), "--fallback-ms", "500", "--task-until",
                           (core::util::data_dir() / "never").string()},
                          Drive().stop_by("HUP").twice());
    EXPECT_NE(run.first("hidden", 1360, 860), nullptr) << run.raw;
    EXPECT_EQ(run.exit_status, 0) << run.raw;
    std::string log = app_log();
    EXPECT_TRUE(contains(log, "second close request; exiting with 1 task(s) still running")) << log;
  }
  EXPECT_FALSE(fs::exists(core::util::data_dir() / "running.marker"));
  EXPECT_TRUE(unclean_records().empty());
}

TEST(WindowApp, PageRoundTripsAndAnotherOriginIsRefused) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  fs::path fx = zorq_test::fixture("window");
  // The probe's task ends once the main window is up, so its end reaches the page.
  fs::path done = core::util::data_dir() / "task-done";
  DriverRun run = drive({ZORQ_WINDOW_PROBE, (fx / "ready").string(), "--foreign", (fx / "foreign.html").string(),
                         "--task-until", done.string()},
                        Drive().waiting_for("refused IPC message from").touch_when_main(done.string()));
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
  fs::path done = core::util::data_dir() / "task-done";
  DriverRun run = drive({ZORQ_WINDOW_PROBE, zorq_test::fixture("window/never-ready").string(), "--fallback-ms", "3000",
                         "--task-until", done.string()},
                        Drive().waiting_for("PROBE idle page loaded").touch_when_hidden(done.string()));
  const Seen* main = run.first("shown", 1360, 860);
  ASSERT_NE(main, nullptr) << run.raw;
  EXPECT_GE(main->ms, 3000) << run.raw;
  // The splash shows once its page has loaded; on a loaded machine that can
  // come after the fallback, and then it never shows. Shown, it goes.
  if (run.first("shown", 460, 300)) {
    EXPECT_NE(run.first("hidden", 460, 300), nullptr) << run.raw;
  }
  std::string log = app_log();
  EXPECT_TRUE(contains(log, "PROBE idle page loaded")) << log;
  EXPECT_TRUE(contains(log, "front end not ready in time")) << log;

  // Closed while the task ran: the window went away at once; the process
  // stayed until the task had finished (it ends only once the window is gone).
  const Seen* gone = run.first("hidden", 1360, 860);
  ASSERT_NE(gone, nullptr) << run.raw;
  EXPECT_GE(run.exit_ms, gone->ms) << run.raw;
  EXPECT_EQ(run.exit_status, 0) << run.raw;
  EXPECT_TRUE(contains(log, "main window closed while 1 task(s) run; exiting when they finish")) << log;
  EXPECT_TRUE(contains(log, "tasks finished; exiting")) << log;
  EXPECT_TRUE(contains(log, "clean shutdown")) << log;
  EXPECT_FALSE(fs::exists(core::util::data_dir() / "running.marker"));
}

namespace {
// Runs a program with the given environment; its exit status and both outputs together.
std::pair<int, std::string> run_with(std::vector<std::string> args, char** envp) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {-1, "pipe failed"};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  if (rc != 0) return {-1, "spawn failed"};
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, text};
}

// Runs a program under xvfb-run.
std::pair<int, std::string> run_on_display(std::vector<std::string> program) {
  std::vector<std::string> args = {"/usr/bin/xvfb-run", "-a"};
  args.insert(args.end(), program.begin(), program.end());
  return run_with(std::move(args), environ);
}

// This process's environment without the display settings, with `more`.
std::vector<std::string> environment_without_display(const std::vector<std::string>& more = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("GDK_BACKEND=") ||
        v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("ZORQ_DATA_DIR="))
      continue;
    env.emplace_back(v);
  }
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

std::pair<int, std::string> run_in(std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  return run_with(std::move(args), envp.data());
}

// An X display number no server listens on here, by socket file or by
// abstract name; picked at run time.
std::string unserved_x_display() {
  const std::string sockets = zorq_test::read_file("/proc/net/unix");
  for (int n = 57; n < 1000; ++n) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    bool used = fs::exists(path);
    for (size_t at = sockets.find(path); !used && at != std::string::npos; at = sockets.find(path, at + 1)) {
      const size_t end = at + path.size();
      used = end == sockets.size() || sockets[end] == '\n';
    }
    if (!used) return ":" + std::to_string(n);
  }
  return "";
}
}  // namespace

TEST(WindowApp, WithoutADisplayItSaysSoInOneLineAndExitsOneWithoutACrashRecord) {
  auto [status, text] = run_in({ZORQ_PROGRAM}, environment_without_display(
                                                   {"ZORQ_DATA_DIR=" + core::util::data_dir().string()}));
  EXPECT_EQ(status, 1) << text;
  EXPECT_EQ(text, "No display found: the window needs a desktop session; use --query or --agent without one.\n");
  EXPECT_TRUE(unclean_records().empty());
  EXPECT_FALSE(fs::exists(core::util::data_dir() / "running.marker"));
}

// A display that is named but not there is the user's setting: said by name,
// exit 1, and neither a crash record nor a running marker for the next start.
TEST(WindowApp, ADisplayThatCannotBeOpenedIsNamedAndExitsOneWithoutACrashRecord) {
  const std::string x = unserved_x_display();
  ASSERT_FALSE(x.empty());
  zorq_test::TempDir runtime;
  const std::string tail = " cannot be opened: the window needs a running desktop session; use --query or --agent "
                           "without one.\n";
  struct Case {
    std::vector<std::string> env;
    std::string want;
  } cases[] = {
      {{"DISPLAY=" + x}, "The display '" + x + "'" + tail},
      {{"WAYLAND_DISPLAY=zorq-none"}, "The display 'zorq-none'" + tail},
      {{"DISPLAY=" + x, "WAYLAND_DISPLAY=zorq-none"}, "The display 'zorq-none' or '" + x + "'" + tail},
  };
  for (auto& c : cases) {
    zorq_test::TempDir data;
    c.env.push_back("ZORQ_DATA_DIR=" + data.path.string());
    c.env.push_back("XDG_RUNTIME_DIR=" + runtime.path.string());
    auto [status, text] = run_in({ZORQ_PROGRAM}, environment_without_display(c.env));
    EXPECT_EQ(status, 1) << text;
    EXPECT_EQ(text, c.want);
    EXPECT_FALSE(fs::exists(data.path / "crash")) << c.want;
    EXPECT_FALSE(fs::exists(data.path / "running.marker")) << c.want;
  }
}

TEST(WindowProbe, RunsAScriptOnceTheFrontEndIsReadyAndWritesItsResult) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  fs::path pages = zorq_test::fixture("window/ready");
  fs::path out = core::util::data_dir() / "eval.json";
  // The page's own work (its queries, then "app_ready") is over before the script runs.
  auto [status, text] = run_on_display(
      {ZORQ_WINDOW_PROBE, pages.string(), "--eval",
       "await new Promise((r) => setTimeout(r, 10)); return { title: document.title, bridge: typeof window.__ZORQ__ }",
       "--out", out.string()});
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(zorq_test::read_file(out), "{\"title\":\"Zerlap Orvan\",\"bridge\":\"object\"}\n");
  EXPECT_TRUE(contains(app_log(), "PROBE ready-done")) << app_log();
  EXPECT_TRUE(unclean_records().empty());

  // A script that throws: no file, and the probe says why.
  fs::path none = core::util::data_dir() / "none.json";
  auto [failed, why] = run_on_display({ZORQ_WINDOW_PROBE, pages.string(), "--eval", "throw new Error('boom')",
                                       "--out", none.string()});
  EXPECT_EQ(failed, 1) << why;
  EXPECT_TRUE(contains(why, "boom")) << why;
  EXPECT_FALSE(fs::exists(none));
}

namespace {
// Offers `names` one after another as downloads of blobs holding `texts`, each
// once the window reported the one before; the reports in order.
std::string download_script(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string list = "[";
  for (const auto& [name, text] : files) list += "[\"" + name + "\",\"" + text + "\"],";
  list.back() = ']';
  return "const z = window.__ZORQ__; const reports = []; let wake = null;\n"
         "await z.listen('download', (p) => { reports.push(p); if (wake) wake(); });\n"
         "for (const [name, text] of " + list + ") {\n"
         "  const before = reports.length;\n"
         "  const seen = new Promise((r) => { wake = () => { if (reports.length > before) r(); }; });\n"
         "  const a = document.createElement('a');\n"
         "  a.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));\n"
         "  a.download = name; document.body.appendChild(a); a.click(); a.remove();\n"
         "  await Promise.race([seen, new Promise((r) => setTimeout(r, 20000))]);\n"
         "}\n"
         "return reports;";
}

struct EnvGuard {
  std::string key, old;
  bool had;
  EnvGuard(const char* k, const std::string& v) : key(k) {
    const char* o = std::getenv(k);
    had = o != nullptr;
    if (o) old = o;
    setenv(k, v.c_str(), 1);
  }
  ~EnvGuard() {
    if (had) setenv(key.c_str(), old.c_str(), 1);
    else unsetenv(key.c_str());
  }
};
}  // namespace

TEST(WindowDownloads, GoToTheDownloadFolderUnderFreshNamesAndReportTheirPaths) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  fs::path root = zorq_test::make_temp_dir("downloads");
  fs::path dl = root / "Dl";
  fs::create_directories(dl);
  fs::create_directories(root / "config");
  zorq_test::write_file(root / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + dl.string() + "\"\n");
  zorq_test::write_file(dl / "logs.txt", "the user's own file");
  EnvGuard config("XDG_CONFIG_HOME", (root / "config").string());

  fs::path out = root / "reports.json";
  auto [status, text] = run_on_display({ZORQ_WINDOW_PROBE, zorq_test::fixture("window/ready").string(), "--eval",
                                        download_script({{"logs.txt", "first"}, {"logs.txt", "second"}}), "--out",
                                        out.string()});
  ASSERT_EQ(status, 0) << text;
  auto reports = nlohmann::json::parse(zorq_test::read_file(out));
  fs::path one = dl / "logs (1).txt", two = dl / "logs (2).txt";
  EXPECT_EQ(reports, nlohmann::json::parse("[{\"name\":\"logs.txt\",\"path\":" + nlohmann::json(one.string()).dump() +
                                           "},{\"name\":\"logs.txt\",\"path\":" + nlohmann::json(two.string()).dump() + "}]"));
  EXPECT_EQ(zorq_test::read_file(dl / "logs.txt"), "the user's own file");
  EXPECT_EQ(zorq_test::read_file(one), "first");
  EXPECT_EQ(zorq_test::read_file(two), "second");
  fs::remove_all(root);
}

TEST(WindowDownloads, WithoutADownloadFolderTheHomeFolderTakesThemAndAFailureSaysWhy) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";
  fs::path root = zorq_test::make_temp_dir("downloads");
  fs::create_directories(root / "config");
  EnvGuard config("XDG_CONFIG_HOME", (root / "config").string());

  // No user-dirs file: the home folder (the test's own).
  fs::path out = root / "home.json";
  auto [status, text] = run_on_display({ZORQ_WINDOW_PROBE, zorq_test::fixture("window/ready").string(), "--eval",
                                        download_script({{"../inventory.json", "{}"}}), "--out", out.string()});
  ASSERT_EQ(status, 0) << text;
  fs::path home = core::util::home_dir();
  auto reports = nlohmann::json::parse(zorq_test::read_file(out));
  ASSERT_EQ(reports.size(), 1u) << reports;
  EXPECT_EQ(reports[0].value("path", ""), (home / "inventory.json").string()) << reports;
  EXPECT_EQ(zorq_test::read_file(home / "inventory.json"), "{}");
  fs::remove(home / "inventory.json");

  // A download folder that does not exist gives way to the home folder; a
  // home that is gone too: the report names the reason.
  zorq_test::write_file(root / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + (root / "gone").string() + "\"\n");
  fs::path fail_out = root / "fail.json";
  {
    EnvGuard gone_home("HOME", (root / "gone").string());
    auto [st2, text2] = run_on_display({ZORQ_WINDOW_PROBE, zorq_test::fixture("window/ready").string(), "--eval",
                                        download_script({{"logs.txt", "x"}}), "--out", fail_out.string()});
    ASSERT_EQ(st2, 0) << text2;
  }
  auto failed = nlohmann::json::parse(zorq_test::read_file(fail_out));
  ASSERT_EQ(failed.size(), 1u) << failed;
  EXPECT_EQ(failed[0].value("error", ""), "No such file or directory") << failed;
  EXPECT_FALSE(failed[0].contains("path")) << failed;
  fs::remove_all(root);
}
