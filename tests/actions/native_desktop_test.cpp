// Launchers, login applications, processes and accounts run in-process
// against fake tools, a temporary home and this test's own children.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "actions/native.hpp"
#include "actions/plan/planner.hpp"
#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "core/util/descriptors.hpp"
#include "exec_support.hpp"
#include "modules/services/autostart.hpp"

namespace {

namespace fs = std::filesystem;
using zorq_exec_test::make_script;
using zorq_exec_test::RecordingSink;

// Runs desktop, account and process actions through actions::native::execute, with HOME and the
// tools replaced by temporary folders and shell scripts. A fake leaves its arguments in the out
// folder and args_of waits for them, because a detached program outlives the call that started it.
// The signal tests use real child processes, and the pid reuse test forks into a namespace and
// reports back through a pipe as lines of text. In the fixture, home has to be declared before
// env, whose initializer reads its path.
struct DesktopFixture : ::testing::Test {
  zorq_test::TempDir home, tools, out;
  zorq_test::ScopedEnv env{"HOME", home.path.c_str()};
  core::AppResult<nlohmann::json> exec(const actions::Action& a) {
    RecordingSink sink;
    return actions::native::execute(a, sink);
  }
  // A fake that records its arguments and where its standard output goes.
  void fake(const std::string& name, const std::string& extra = "") {
    // The arguments go to a .tmp file that is renamed as the last step, so once the .args file
    // exists it is complete and so is the .stdout file. $$ stays the pid of the script's own shell
    // inside $( ), so readlink sees the script's standard output and not the pipe of the
    // substitution.
    make_script(tools.path, name,
                "printf '%s\\n' \"$@\" > " + (out.path / (name + ".args")).string() + ".tmp\no=$(readlink /proc/$$/fd/1)\necho \"$o\" > " +
                    (out.path / (name + ".stdout")).string() + "\n" + extra + "mv " +
                    (out.path / (name + ".args")).string() + ".tmp " + (out.path / (name + ".args")).string());
  }
  // Waits for the started program to say what it was given.
  std::string args_of(const std::string& name) {
    fs::path p = out.path / (name + ".args");
    // Polls every 5 ms for up to 10 s. On a timeout the caller gets a text that cannot equal the
    // expected arguments, so the comparison reports it.
    zorq_test::eventually([&] { return fs::exists(p); }, std::chrono::seconds(10), std::chrono::milliseconds(5));
    return fs::exists(p) ? zorq_test::read_file(p) : "(never started)";
  }
};

TEST_F(DesktopFixture, LaunchPrefersGtkLaunchThenGioAndLeavesNoZombie) {
  // Limits the tool search to the test's folder, so programs installed on the machine are not
  // found. The folder is still empty here, which gives the MissingDependency below.
  core::exec::ScopedToolFolders only({tools.path.string()});
  auto none = exec(actions::LaunchApp{"org.gnome.Calculator.desktop"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, core::ErrorCode::MissingDependency);
  EXPECT_NE(none.error().message.find("gtk-launch"), std::string::npos);

  fs::path launcher = home.path / ".local/share/applications/org.gnome.Calculator.desktop";
  zorq_test::write_file(launcher, "[Desktop Entry]\nName=Calculator\nExec=true\n");
  fake("gio");
  auto r = exec(actions::LaunchApp{"org.gnome.Calculator.desktop"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ((*r)["verification"]["status"], "unverifiable");
  EXPECT_EQ((*r)["verification"]["detail"], "Launch requested; the application starts independently");
  EXPECT_EQ(args_of("gio"), "launch\n" + launcher.string() + "\n");
  // Can be read at once: args_of has already seen the .args file, which the fake puts in place
  // after this one.
  EXPECT_EQ(zorq_test::read_file(out.path / "gio.stdout"), "/dev/null\n");

  // The gio fake is still there, so the arguments arriving at gtk-launch show which of the two is
  // preferred.
  fake("gtk-launch");
  // The doubled ending is deliberate input: gtk-launch must receive the name with both .desktop
  // endings removed.
  ASSERT_TRUE(exec(actions::LaunchApp{"org.gnome.Calculator.desktop.desktop"}));
  EXPECT_EQ(args_of("gtk-launch"), "org.gnome.Calculator\n");
  int status = 0;
  // A result of -1 with ECHILD means that this process has no children at all, running or zombie.
  // A launcher waiting to be reaped would make waitpid return its pid instead.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "the launcher is nobody's child here";
  EXPECT_EQ(errno, ECHILD);

  fake("gnome-control-center");
  auto panel = exec(actions::OpenSettingsPanel{"wifi"});
  ASSERT_TRUE(panel) << panel.error().text();
  EXPECT_EQ((*panel)["verification"]["detail"], "Settings opened in a separate window");
  EXPECT_EQ(args_of("gnome-control-center"), "wifi\n");
}

TEST_F(DesktopFixture, StartFailuresAreReported) {
  // The file gets its execute bit next but is neither a script with an interpreter line nor a
  // binary, so it exists and still cannot be executed. That failure has to reach the caller as an
  // error.
  zorq_test::write_file(tools.path / "not-a-program", "plain text");
  ::chmod((tools.path / "not-a-program").c_str(), 0755);
  auto r = actions::native::start_detached((tools.path / "not-a-program").string(), {});
  ASSERT_FALSE(r);
  auto gone = actions::native::start_detached((tools.path / "none").string(), {});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, core::ErrorCode::NotFound);
}

TEST_F(DesktopFixture, AutostartAddDelayAndRemove) {
  fs::path launcher = home.path / ".local/share/applications/tray.desktop";
  zorq_test::write_file(launcher, "[Desktop Entry]\nName=Tray\n");
  ::chmod(launcher.c_str(), 0600);
  fs::path copy = home.path / ".config/autostart/tray.desktop";
  zorq_test::write_file(copy, "old");
  auto added = exec(actions::AutostartAdd{"tray.desktop"});
  ASSERT_TRUE(added) << added.error().text();
  EXPECT_EQ((*added)["verification"]["detail"], "Created " + copy.string());
  EXPECT_EQ((*added)["verification"]["status"], "verified");
  EXPECT_EQ(zorq_test::read_file(copy), "[Desktop Entry]\nName=Tray\n") << "an existing copy is replaced, unchanged";
  auto missing = exec(actions::AutostartAdd{"none.desktop"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "not found");

  auto delayed = exec(actions::AutostartDelay{copy.string(), 10});
  ASSERT_TRUE(delayed) << delayed.error().text();
  EXPECT_EQ(*delayed, (nlohmann::json{{"file", copy.string()},
                                      {"verification", {{"status", "verified"}, {"detail", "Startup delay is now 10 s"}}}}));
  // Without the [Desktop Entry] group the delay does not take effect. The action still returns a
  // value; only the verification says failed, with 0 s as the delay it found.
  zorq_test::write_file(copy, "Name=No group\n");
  auto unread = exec(actions::AutostartDelay{copy.string(), 10});
  ASSERT_TRUE(unread);
  EXPECT_EQ((*unread)["verification"], (nlohmann::json{{"status", "failed"}, {"detail", "Startup delay is now 0 s"}}));

  auto toggled = exec(actions::AutostartToggle{copy.string(), false});
  ASSERT_TRUE(toggled);
  EXPECT_EQ(*toggled, (nlohmann::json{{"file", copy.string()}}));

  auto removed = exec(actions::AutostartRemove{copy.string()});
  ASSERT_TRUE(removed);
  EXPECT_EQ((*removed)["verification"], (nlohmann::json{{"status", "verified"}, {"detail", "Entry removed"}}));
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(DesktopFixture, SignalsAndNiceReachTheProcess) {
  core::exec::Child child;
  ASSERT_EQ(child.start("/bin/sleep", {"30"}, {}), 0);
  const uint32_t pid = static_cast<uint32_t>(child.pid());
  auto reniced = exec(actions::ProcessRenice{pid, 7});
  ASSERT_TRUE(reniced) << reniced.error().text();
  // getpriority may return -1 as a real nice value, so errno is cleared first to tell that from an
  // error.
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, child.pid()), 7);
  auto sent = exec(actions::ProcessSignal{pid, actions::Signal::Term});
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, (nlohmann::json{{"signalled", pid}}));
  // The child has to be reaped before the cases below. As a zombie it would keep its pid, and a
  // signal to it would still succeed.
  while (!child.exited()) {
    child.wait_events(1000);
    ASSERT_TRUE(child.try_wait());
  }
  EXPECT_TRUE(child.signalled());
  // A death by signal is reported in the shell's way: SIGTERM is 15, so the code is 143.
  EXPECT_EQ(child.code(), 128 + SIGTERM);
  for (const actions::Action& gone : {actions::Action(actions::ProcessSignal{pid, actions::Signal::Kill}),
                                      actions::Action(actions::ProcessRenice{pid, 1})}) {
    auto r = exec(gone);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(r.error().message, "Process no longer exists");
  }
}

// Without a password no absolute program runs, so fakes in the tool folders suffice.
TEST_F(DesktopFixture, AccountToolsArgumentsAndExitCodes) {
  core::exec::ScopedToolFolders only({tools.path.string()});
  struct Case {
    actions::Action action;
    const char* tool;
    // The exit code the fake is made to return. userdel's 12 means that the home directory could
    // not be removed and counts as success, while 8, the user being logged in, does not.
    int code;
    // One argument per line, so an empty full name shows as an empty line after -c. The -- before
    // the account name keeps it from being read as an option.
    std::string args;
    bool ok;
  } cases[] = {
      {actions::UserCreate{"ann", "Ann Lee", true, std::nullopt}, "useradd", 0,
       "-m\n-s\n/bin/bash\n-c\nAnn Lee\n-G\nsudo\n--\nann\n", true},
      {actions::UserCreate{"ann", "", false, std::nullopt}, "useradd", 9, "-m\n-s\n/bin/bash\n-c\n\n--\nann\n", false},
      {actions::UserDelete{"ann", true}, "userdel", 12, "-r\n--\nann\n", true},
      {actions::UserDelete{"ann", false}, "userdel", 0, "--\nann\n", true},
      {actions::UserDelete{"ann", false}, "userdel", 8, "--\nann\n", false},
  };
  for (auto& c : cases) {
    // Left in place, the file from the previous case would satisfy args_of before the new run had
    // written anything.
    fs::remove(out.path / (std::string(c.tool) + ".args"));
    fake(c.tool, "");
    // Cuts ten characters, the length of "#!/bin/sh" and its newline, off the script just written
    // so that its head is not repeated. The exit line goes after the mv, so the arguments are
    // recorded even when the fake fails.
    make_script(tools.path, c.tool,
                zorq_test::read_file(tools.path / c.tool).substr(10) + "\nexit " + std::to_string(c.code));
    auto r = exec(c.action);
    EXPECT_EQ(args_of(c.tool), c.args);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.tool << " " << c.code;
    if (r) EXPECT_EQ(*r, nlohmann::json::object());
    else EXPECT_EQ(r.error().message, fmt::format("{} exited with code {}", c.tool, c.code));
  }
}

}  // namespace

TEST_F(DesktopFixture, CronToggleReachesTheUserCrontab) {
  core::exec::ScopedToolFolders only({tools.path.string()});
  // Two lines: index 2 is past the end, and nothing is installed.
  make_script(tools.path, "crontab", "printf '# c\\n* * * * * /bin/true\\n'");
  auto r = exec(actions::CronToggle{2, false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
  EXPECT_EQ(r.error().message, "line");
}

namespace {

// Clock ticks since boot, the unit of a process's start time.
uint64_t boot_ticks() {
  // CLOCK_BOOTTIME also counts time spent suspended, as the start times in /proc do;
  // CLOCK_MONOTONIC would fall behind them after a suspend.
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  const uint64_t hz = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
  // Divides nanoseconds by the length of a tick. With 100 ticks a second a tick is 10,000,000 ns,
  // so 12.34 s gives 1234.
  return (static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec)) /
         (1'000'000'000ull / hz);
}

[[noreturn]] void pause_forever() {
  // pause returns after a handled signal, so the loop keeps the process waiting until a signal
  // ends it.
  for (;;) ::pause();
}

// The pid of a process that ended, handed to a new one between the plan and
// the run. Inside a pid namespace of its own (pid 1 is this test's child,
// with its own /proc), a process is planned for and ends; the next process
// is given its pid (ns_last_pid). Neither the planner nor the executor lets
// the signal reach the newcomer; the newcomer's own start time does.
TEST(ProcessSignalPidfd, APidReusedBetweenPlanAndRunIsNeverSignalled) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a pid namespace";
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  // The child and its own children leave only through _exit, so they do not return into the test
  // runner or run its exit handlers.
  if (outer == 0) {
    ::close(report[0]);
    // Writes straight to the pipe without a stdio buffer, so nothing is lost when _exit skips the
    // flush.
    auto say = [&](const std::string& line) { (void)core::util::write_all(report[1], line + "\n"); };
    // CLONE_NEWPID applies to children forked afterwards, not to the caller. That is why a second
    // fork follows, whose child becomes pid 1.
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
      say("skip: no pid namespace");
      _exit(77);
    }
    const pid_t init = ::fork();
    if (init < 0) _exit(1);
    if (init > 0) {
      int st = 0;
      ::waitpid(init, &st, 0);
      // Hands the inner exit code on to the test, with 1 standing for a death by signal. A code of
      // 77 means skip, and the text in the pipe gives the reason.
      _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 1);
    }
    // Mounts are made private first, throughout the tree, so that the new /proc does not spread to
    // the mount namespace outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", 0, nullptr) != 0) {
      say("skip: cannot mount a /proc of the namespace");
      _exit(77);
    }
    // The first fork inside the new namespace gets pid 2, the number that appears in the expected
    // report.
    const pid_t first = ::fork();
    if (first == 0) pause_forever();
    actions::Action chosen = actions::ProcessSignal{.pid = static_cast<uint32_t>(first), .signal = actions::Signal::Term};
    // Records the start time of the chosen process. Pid and start time together identify it, and
    // the checks further down rely on that after the pid has changed hands.
    actions::exec::pin_process(chosen);
    const uint64_t started = std::get<actions::ProcessSignal>(chosen).start_time;
    say(fmt::format("pinned: {}", started != 0));
    auto planned = actions::plan::plan(chosen);
    say(fmt::format("planned: {}", planned ? "yes" : planned.error().message));
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    // The newcomer starts in a later clock tick than the process chosen.
    while (boot_ticks() <= started) ::sched_yield();
    // The kernel continues from the number written here, so with first at 2 it writes 1 and the
    // next fork gets 2. The old process had to be reaped before this, since a zombie still
    // occupies its pid.
    const std::string last = std::to_string(first - 1);
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || core::util::write_all(fd, last) != 0) {
      say("skip: ns_last_pid cannot be written");
      _exit(77);
    }
    ::close(fd);
    const pid_t second = ::fork();
    if (second == 0) pause_forever();
    // If the pid was not handed out again the situation under test did not arise, so the run is
    // skipped and not counted as passed.
    if (second != first) {
      say(fmt::format("skip: pid {} was not given again ({})", first, second));
      ::kill(second, SIGKILL);
      _exit(77);
    }
    // The action still carries the old start time while its pid now belongs to the newcomer, so
    // the planner must refuse it.
    auto replanned = actions::plan::plan(chosen);
    say("replanned: " + (replanned ? std::string("yes") : replanned.error().message));
    RecordingSink sink;
    auto sent = actions::native::execute(chosen, sink);
    say("run: " + (sent ? std::string("signalled") : sent.error().message));
    // With WNOHANG a result of 0 means that the child exists and has not ended. Its pid would be
    // returned if it had died.
    say(fmt::format("newcomer alive: {}", ::waitpid(second, nullptr, WNOHANG) == 0));
    // Chosen as itself, by its own start time, the newcomer is reached.
    actions::Action newcomer = actions::ProcessSignal{.pid = static_cast<uint32_t>(second), .signal = actions::Signal::Term};
    actions::exec::pin_process(newcomer);
    sent = actions::native::execute(newcomer, sink);
    int st = 0;
    ::waitpid(second, &st, 0);
    // The blocking waitpid above returns once the newcomer ends, and the status must name SIGTERM
    // as the cause.
    say(fmt::format("newcomer signalled: {}", sent && WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM));
    _exit(0);
  }
  ::close(report[1]);
  // Reading stops at end of file, which needs every write end closed: this process has just closed
  // its own, and the others close as the children exit. Reading before waitpid also keeps a child
  // from blocking on a full pipe.
  std::string text;
  (void)core::util::read_all(report[0], text);
  ::close(report[0]);
  int st = 0;
  ASSERT_EQ(::waitpid(outer, &st, 0), outer);
  ASSERT_TRUE(WIFEXITED(st)) << text;
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << text;
  ASSERT_EQ(WEXITSTATUS(st), 0) << text;
  // The whole report is compared at once, so a missing or additional line fails as well as a wrong
  // one.
  EXPECT_EQ(text,
            "pinned: true\n"
            "planned: yes\n"
            "replanned: Process 2 has ended; its number now belongs to another process\n"
            "run: Process no longer exists\n"
            "newcomer alive: true\n"
            "newcomer signalled: true\n");
}

}  // namespace
