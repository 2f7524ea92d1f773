// Service, process, startup, power and session plans, action by action. The
// process plans look at sleep children that this test starts (the planner
// never signals them; the test ends them itself) and at a /proc fixture for
// owners and nice values; autostart entries live in a temporary home and a
// fixture root. crontab and powerprofilesctl are absent here, so their
// missing paths are real; fake tools stand in for them otherwise.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/tasks.hpp"
#include "core/util/text.hpp"
#include "modules/fake_tools.hpp"
#include "plan_support.hpp"
#include "support/fixtures.hpp"

// POSIX leaves it to the program to declare environ. It is handed to posix_spawn so that the sleep
// children run with the test's own environment.
extern char** environ;

namespace {

using core::ErrorCode;
using plan_support::expected_plan;
using plan_support::json;
using plan_support::step;

// The preview line expected for a native plan that has no steps.
const std::string kSvcNative = "(performed natively by Zerlap Orvan; no shell involved)";

// A child running `program 300`, ended and reaped when the object goes.
struct SvcSleepChild {
  // -1 means there is no child. The destructor acts only on values above 0, because kill() with -1
  // would signal every process the user is allowed to signal.
  pid_t pid = -1;
  explicit SvcSleepChild(const std::string& program) {
    // The full path is argv[0], so /proc shows the command line as, for example, "/usr/bin/sleep
    // 300", which is the text the plans are expected to quote.
    const char* argv[] = {program.c_str(), "300", nullptr};
    // posix_spawn returns once the child has entered exec, but the kernel sets
    // the new command line a moment later: wait until /proc shows it.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      // A failed spawn leaves pid at -1, and the tests stop on their ASSERT_GT before they plan
      // anything with it.
      pid = -1;
      return;
    }
    // The limit keeps a child that never shows a command line from hanging the test. After ten
    // seconds the constructor returns all the same, with pid set.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (zorq_test::read_file("/proc/" + std::to_string(pid) + "/cmdline").empty() &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }
  // Killing alone would leave a zombie that keeps its process id and its /proc entry until this
  // program ends, so the child is also waited for. SIGKILL cannot be caught or ignored, which
  // keeps that wait short.
  ~SvcSleepChild() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string id() const { return std::to_string(pid); }
};

// The path is spelled out because posix_spawn, unlike posix_spawnp, does not search PATH.
std::string svc_sleep_program() { return access("/usr/bin/sleep", X_OK) == 0 ? "/usr/bin/sleep" : "/bin/sleep"; }

// The id is text but lands in the JSON without quotes, as a number. This lets a case use
// 4294967295, which would not fit in a pid_t.
std::string svc_signal(const std::string& pid, const std::string& sig) {
  return R"({"kind":"process_signal","pid":)" + pid + R"(,"signal":")" + sig + R"("})";
}
std::string svc_renice(const std::string& pid, int nice) {
  return R"({"kind":"process_renice","pid":)" + pid + R"(,"nice":)" + std::to_string(nice) + "}";
}

// A stat line with the nice value in field 19.
std::string svc_stat_with_nice(const std::string& nice) {
  // Counting from 1, the id is field 1, the name in brackets field 2, the state S field 3, the
  // priority 20 field 18 and the given nice value field 19. The value is passed as text and goes
  // in as it is.
  return "77 (fake) S 1 1 1 0 -1 4194560 100 0 0 0 1 1 0 0 20 " + nice + " 1 0 7 8192 7\n";
}

}  // namespace

// Covers which units are rated important, which operations are refused for them, and how the undo
// command follows from the operation. start, stop, mask and disable have an opposite to offer,
// while restart, reload and reset_failed have none.
TEST(PlanServices, ServicePlansAndTheirRules) {
  // The rating of the SSH daemon depends on this variable, so it is cleared first. Otherwise a run
  // from an SSH login would turn the "high" expected for reloading sshd.service into "critical".
  zorq_test::ScopedEnv ssh("SSH_CONNECTION", nullptr);
  actions::plan::Machine m;
  auto svc = [](const json& fields) { return expected_plan("services", fields); };
  // The "--" before the unit stands in the step and the command line but not in the summary.
  // reset_failed in the action becomes reset-failed for systemctl. The confirm phrase depends on
  // the operation as well as on the unit: disabling NetworkManager.service asks for it, while
  // reloading sshd.service at the same "high" risk does not. The restart policy is a native plan,
  // so its drop-in and the daemon-reload appear as details and not as steps.
  plan_support::expect_plans(
      {
          {R"({"kind":"service","unit":"foo.service","op":"start"})",
           svc({{"title", "Start foo.service"},
                {"summary", "systemctl start foo.service"},
                {"polkit", true},
                {"steps", {step("systemctl", {"start", "--", "foo.service"})}},
                {"undo", "systemctl stop foo.service"},
                {"recovery", "Inspect with: journalctl -u foo.service -b"},
                {"commands", {"systemctl start -- foo.service"}}})},
          {R"({"kind":"service","unit":"foo.service","op":"mask"})",
           svc({{"title", "Mask foo.service"},
                {"summary", "systemctl mask foo.service"},
                {"risk", "medium"},
                {"polkit", true},
                {"steps", {step("systemctl", {"mask", "--", "foo.service"})}},
                {"undo", "systemctl unmask foo.service"},
                {"recovery", "Inspect with: journalctl -u foo.service -b"}})},
          {R"({"kind":"service","unit":"foo.service","op":"reset_failed"})",
           svc({{"title", "Reset-failed foo.service"},
                {"summary", "systemctl reset-failed foo.service"},
                {"polkit", true},
                {"steps", {step("systemctl", {"reset-failed", "--", "foo.service"})}},
                {"recovery", "Inspect with: journalctl -u foo.service -b"}})},
          // A critical unit may be restarted: critical, warned, no phrase, no undo.
          {R"({"kind":"service","unit":"dbus.service","op":"restart"})",
           svc({{"title", "Restart dbus.service"},
                {"summary", "systemctl restart dbus.service"},
                {"risk", "critical"},
                {"polkit", true},
                {"steps", {step("systemctl", {"restart", "--", "dbus.service"})}},
                {"warnings", {"dbus.service is an important system service. Restart may affect networking, login, "
                              "hardware or the desktop."}},
                {"recovery", "Inspect with: journalctl -u dbus.service -b"}})},
          // A user unit is never rated.
          {R"({"kind":"service","unit":"dbus.service","op":"stop","user":true})",
           svc({{"title", "Stop dbus.service"},
                {"summary", "systemctl stop dbus.service (user session)"},
                {"risk", "medium"},
                {"steps", {step("systemctl", {"--user", "stop", "--", "dbus.service"})}},
                {"undo", "systemctl --user start dbus.service"},
                {"recovery", "Inspect with: journalctl -u dbus.service -b"}})},
          {R"({"kind":"service","unit":"NetworkManager.service","op":"disable"})",
           svc({{"title", "Disable NetworkManager.service"},
                {"summary", "systemctl disable NetworkManager.service"},
                {"risk", "high"},
                {"polkit", true},
                {"confirm_phrase", "NetworkManager.service"},
                {"steps", {step("systemctl", {"disable", "--", "NetworkManager.service"})}},
                {"warnings", {"NetworkManager.service is an important system service. Disable may affect networking, "
                              "login, hardware or the desktop."}},
                {"undo", "systemctl enable NetworkManager.service"},
                {"recovery", "Inspect with: journalctl -u NetworkManager.service -b"}})},
          {R"({"kind":"service","unit":"sshd.service","op":"reload"})",
           svc({{"title", "Reload sshd.service"},
                {"summary", "systemctl reload sshd.service"},
                {"risk", "high"},
                {"polkit", true},
                {"steps", {step("systemctl", {"reload", "--", "sshd.service"})}},
                {"warnings", {"sshd.service is an important system service. Reload may affect networking, login, "
                              "hardware or the desktop."}},
                {"recovery", "Inspect with: journalctl -u sshd.service -b"}})},
          {R"({"kind":"service_restart_policy","unit":"NetworkManager.service","policy":"on-failure"})",
           svc({{"title", "Set Restart=on-failure for NetworkManager.service"},
                {"summary", "Write a systemd drop-in that controls automatic restart on failure."},
                {"risk", "medium"},
                {"privileged", true},
                {"native", true},
                {"details", {"/etc/systemd/system/NetworkManager.service.d/zorq-restart.conf: [Service] "
                             "Restart=on-failure RestartSec=5s",
                             "systemctl daemon-reload"}},
                {"undo", "Set policy back or delete the drop-in"},
                {"commands", {kSvcNative}}})},
      },
      m);
  // The refusal names the unit and then goes on with this fixed text, so the cases below add only
  // the name.
  const std::string blocked = " is a critical system service; stopping, disabling or masking it is blocked to protect your system";
  // The first policy case has both a bad unit and a bad policy and reports the unit, which shows
  // the order of the checks. "On-failure" is refused because the policy names are case-sensitive.
  // "-.mount" gets as far as the critical rule, so a leading dash alone does not make a unit name
  // invalid; "dbus" fails for want of a suffix and "-x.service --now" holds a space.
  plan_support::expect_refusals(
      {
          {R"({"kind":"service","unit":"dbus","op":"start"})", ErrorCode::InvalidInput, "Invalid systemd unit: dbus"},
          {R"({"kind":"service","unit":"-x.service --now","op":"start"})", ErrorCode::InvalidInput,
           "Invalid systemd unit: -x.service --now"},
          {R"({"kind":"service","unit":"dbus.service","op":"stop"})", ErrorCode::Protected, "dbus.service" + blocked},
          {R"({"kind":"service","unit":"user@1000.service","op":"disable"})", ErrorCode::Protected,
           "user@1000.service" + blocked},
          {R"({"kind":"service","unit":"gdm.service","op":"mask"})", ErrorCode::Protected, "gdm.service" + blocked},
          {R"({"kind":"service","unit":"-.mount","op":"stop"})", ErrorCode::Protected, "-.mount" + blocked},
          {R"({"kind":"service","unit":"init.scope","op":"stop"})", ErrorCode::Protected, "init.scope" + blocked},
          {R"({"kind":"service_restart_policy","unit":"x","policy":"sometimes"})", ErrorCode::InvalidInput,
           "Invalid systemd unit: x"},
          {R"({"kind":"service_restart_policy","unit":"x.service","policy":"On-failure"})", ErrorCode::InvalidInput,
           "policy must be no/on-failure/on-abnormal/always"},
          {R"({"kind":"service_restart_policy","unit":"systemd-journald.service","policy":"always"})",
           ErrorCode::Protected, "Critical service recovery policy cannot be changed here"},
      },
      m);

  // Over SSH (even an empty SSH_CONNECTION) the SSH daemon is critical.
  zorq_test::ScopedEnv over("SSH_CONNECTION", "");
  // Without the variable this daemon was rated "high" for a reload. With it set, a restart is
  // still planned but as critical, like dbus.service above.
  auto r = plan_support::plan_text(R"({"kind":"service","unit":"sshd.service","op":"restart"})", m);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->risk, actions::Risk::Critical);
  // No phrase is asked for, since a restart brings the unit back.
  EXPECT_FALSE(r->confirm_phrase);
  // The rule covers the daemon under both of its unit names, ssh.service and sshd.service, and
  // stopping it is now refused outright.
  plan_support::expect_refusals(
      {{R"({"kind":"service","unit":"ssh.service","op":"stop"})", ErrorCode::Protected, "ssh.service" + blocked}}, m);
}

// Uses real processes for the texts, risks and phrases of each signal, then turns to the ids that
// must be refused. Everything is only planned, so the same two children serve all the cases.
TEST(PlanServices, SignalsForRunningChildren) {
  SvcSleepChild sleeper(svc_sleep_program());
  ASSERT_GT(sleeper.pid, 0);
  // Declared before session so that it is destroyed after it: the child running from this folder
  // is ended first, and only then is the folder removed.
  zorq_test::TempDir copies;
  const auto shell = copies.path / "gnome-shell";
  // The kernel takes a process's short name from the file it executes, so a copy of sleep called
  // gnome-shell is seen as a session process without any desktop running.
  std::filesystem::copy_file(svc_sleep_program(), shell);
  SvcSleepChild session(shell.string());
  ASSERT_GT(session.pid, 0);
  actions::plan::Machine m;
  // The children run under this test's own user, so their plans carry no warning about another
  // owner and need no administrator rights.
  const std::string owner = "Owner UID " + std::to_string(::getuid()) + ", command: ";
  // phrase is a json value so that a case can pass nullptr for a plan without a confirm phrase.
  // Only the kill of an ordinary process asks for "KILL"; for a session process the name takes its
  // place.
  auto proc = [&](const std::string& title, const std::string& summary, const std::string& risk, json phrase,
                  const std::string& cmd, json warnings = json::array()) {
    return expected_plan("processes", {{"title", title},
                                       {"summary", summary},
                                       {"risk", risk},
                                       {"native", true},
                                       {"confirm_phrase", phrase},
                                       {"details", {owner + cmd}},
                                       {"warnings", warnings},
                                       {"commands", {kSvcNative}}});
  };
  const std::string s = sleeper.id(), g = session.id();
  const std::string sleep_cmd = svc_sleep_program() + " 300", shell_cmd = shell.string() + " 300";
  // The braces make this an array with one string, the shape in which the plan lists its warnings.
  const json session_warning = {"gnome-shell is part of your desktop session or system. Stopping it may log you out "
                                "or freeze the system."};
  // For the plain child only "kill" raises the risk to "high", and the other four signals stay at
  // "medium". For gnome-shell both tested signals are "critical", and the session warning is the
  // same for either.
  plan_support::expect_plans(
      {
          {svc_signal(s, "kill"),
           proc("Send SIGKILL to sleep (" + s + ")", "Force the process to stop immediately. Unsaved data will be lost.",
                "high", "KILL", sleep_cmd)},
          {svc_signal(s, "term"),
           proc("Send SIGTERM to sleep (" + s + ")", "Ask the process to exit gracefully (it can save its work).",
                "medium", nullptr, sleep_cmd)},
          {svc_signal(s, "stop"),
           proc("Send SIGSTOP to sleep (" + s + ")", "Pause (freeze) the process.", "medium", nullptr, sleep_cmd)},
          {svc_signal(s, "cont"),
           proc("Send SIGCONT to sleep (" + s + ")", "Resume a paused process.", "medium", nullptr, sleep_cmd)},
          {svc_signal(s, "hup"),
           proc("Send SIGHUP to sleep (" + s + ")", "Ask the process to reload.", "medium", nullptr, sleep_cmd)},
          // A session process keeps its own name as the phrase, whatever the signal.
          {svc_signal(g, "kill"),
           proc("Send SIGKILL to gnome-shell (" + g + ")",
                "Force the process to stop immediately. Unsaved data will be lost.", "critical", "gnome-shell",
                shell_cmd, session_warning)},
          {svc_signal(g, "term"),
           proc("Send SIGTERM to gnome-shell (" + g + ")", "Ask the process to exit gracefully (it can save its work).",
                "critical", "gnome-shell", shell_cmd, session_warning)},
      },
      m);
  // Two promises keep the thread in step with the test: tid hands its id over, and release keeps
  // it alive while the refusals are checked. Were it to end sooner, its id would no longer exist
  // and the plan would be refused for a different reason.
  std::promise<pid_t> tid;
  std::promise<void> release;
  std::thread worker([&] {
    // gettid is needed here because getpid returns the same number in every thread of a program.
    tid.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
    release.get_future().wait();
  });
  // Waits until the worker has stored its id, so the cases below never use an unset one.
  const pid_t worker_tid = tid.get_future().get();
  // The name of PID 1 is read at run time because it differs between machines and containers.
  // 4294967295 is the largest 32-bit number and would become -1 as a pid_t, which kill() takes as
  // "every process"; the plan has to answer that no such process exists.
  plan_support::expect_refusals(
      {
          {svc_signal("0", "term"), ErrorCode::InvalidInput, "Process 0 does not exist"},
          {svc_signal("1", "kill"), ErrorCode::Protected,
           "PID 1 (" + core::util::trim(zorq_test::read_file("/proc/1/comm")) + ") cannot be signalled"},
          {svc_signal(std::to_string(::getpid()), "term"), ErrorCode::Protected,
           "Refusing to signal Zerlap Orvan itself"},
          // Another thread of this program: its id would signal the whole program.
          {svc_signal(std::to_string(worker_tid), "kill"), ErrorCode::Protected,
           "Refusing to signal Zerlap Orvan itself"},
          {svc_signal("4294967295", "kill"), ErrorCode::InvalidInput, "Process 4294967295 does not exist"},
      },
      m);
  // Must come before join(), since the worker waits on this promise and would otherwise never
  // return.
  release.set_value();
  worker.join();
}

// Compares the plans for a child's nice value with the value the kernel reports. The refusals
// include both ends of int, the lower one written as -2147483647 - 1 because 2147483648 does not
// fit in an int before the minus sign is applied.
TEST(PlanServices, ReniceOfAChild) {
  SvcSleepChild sleeper(svc_sleep_program());
  ASSERT_GT(sleeper.pid, 0);
  actions::plan::Machine m;
  // getpriority may return -1 as a real nice value, so only errno tells an error apart. It is not
  // reset by a successful call and has to be cleared beforehand.
  errno = 0;
  // The child inherits its nice value from the test runner, so it is read here and not taken to be
  // 0.
  const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(sleeper.pid));
  ASSERT_EQ(errno, 0);
  const std::string s = sleeper.id();
  const std::string raise_warning =
      "Raising priority (lower nice) or changing another user's process requires administrator rights.";
  // raised stands for a nice value below the current one. The same flag decides both the
  // administrator rights and the warning, so the two are expected together or not at all.
  auto renice = [&](int nice, bool raised) {
    return expected_plan("processes",
                         {{"title", "Set priority of sleep (" + s + ") to " + std::to_string(nice)},
                          {"summary", "Change CPU scheduling priority (lower nice = higher priority)."},
                          {"native", true},
                          {"privileged", raised},
                          {"details", {"Current nice: " + std::to_string(current) + " → new nice: " + std::to_string(nice)}},
                          {"warnings", raised ? json::array({raise_warning}) : json::array()},
                          {"undo", "Set nice back to " + std::to_string(current)}});
  };
  // 19 is the lowest priority and needs no rights. Setting the current value again does not count
  // as raising. -20 is the highest priority and does.
  plan_support::expect_plans({{svc_renice(s, 19), renice(19, false)},
                              {svc_renice(s, current), renice(current, false)},
                              {svc_renice(s, -20), renice(-20, true)}},
                             m);
  // The range is checked before the process is looked up.
  plan_support::expect_refusals(
      {
          {svc_renice("4294967295", 20), ErrorCode::InvalidInput, "Nice value must be between -20 and 19"},
          {svc_renice("4294967295", -21), ErrorCode::InvalidInput, "Nice value must be between -20 and 19"},
          {svc_renice(s, 2147483647), ErrorCode::InvalidInput, "Nice value must be between -20 and 19"},
          {svc_renice(s, -2147483647 - 1), ErrorCode::InvalidInput, "Nice value must be between -20 and 19"},
          {svc_renice("4294967295", 0), ErrorCode::InvalidInput, "Process does not exist"},
          {svc_renice("0", 0), ErrorCode::InvalidInput, "Process does not exist"},
      },
      m);
}

// A made-up /proc gives owners and nice values that an ordinary test user could not set up with
// real processes, such as a process of another user.
TEST(PlanServices, OwnersAndNiceValuesFromAProcFixture) {
  zorq_test::TempDir root;
  // One above the own id always differs from it, also when the tests run as root, where it gives
  // 1.
  const uint32_t me = ::getuid(), other = me + 1;
  // Writes the files that describe one process. With an empty stat text that file is left out
  // altogether.
  auto add = [&](uint32_t pid, uint32_t uid, const std::string& comm, const std::string& stat) {
    auto d = root.path / "proc" / std::to_string(pid);
    // The Uid line holds the real, effective, saved and filesystem ids in that order. Only the
    // first is set to the wanted owner and the rest are 0, so a plan that read any other column
    // would take process 701 for root's.
    zorq_test::write_file(d / "status", "Name:\tx\nUid:\t" + std::to_string(uid) + "\t0\t0\t0\n");
    zorq_test::write_file(d / "comm", comm + "\n");
    // The kernel ends each argument with a NUL byte. The length of 16 (3 + 1 for "app", 11 + 1 for
    // the token) keeps those bytes, where a plain literal would stop after "app".
    zorq_test::write_file(d / "cmdline", std::string("app\0--token=abc\0", 16));
    if (!stat.empty()) zorq_test::write_file(d / "stat", stat);
  };
  add(700, other, "app", svc_stat_with_nice("5"));
  add(701, me, "app", svc_stat_with_nice("5"));
  add(702, me, "app", "702 (app");  // a cut stat line: no nice value, counted as 0
  add(703, other, "Xorg", svc_stat_with_nice("0"));
  add(1, 0, "tini", svc_stat_with_nice("0"));
  actions::plan::Machine m;
  // Moving the root makes the planner read the process files below the fixture, so ids such as 700
  // do not touch the machine's real processes.
  m.host.root = root.path;
  // Not always systemd: a container's first process is named as it is.
  auto first = plan_support::plan_text(svc_signal("1", "term"), m);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "PID 1 (tini) cannot be signalled");
  const std::string other_warning = "This process belongs to another user or root; administrator authentication is required.";
  const std::string raise_warning =
      "Raising priority (lower nice) or changing another user's process requires administrator rights.";

  auto r = plan_support::plan_text(svc_signal("700", "term"), m);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->privileged);
  // The NUL between the arguments is shown as a space, and the token's value is blanked before it
  // gets into the plan.
  EXPECT_EQ(r->details, std::vector<std::string>{"Owner UID " + std::to_string(other) + ", command: app --token=[REDACTED]"});
  EXPECT_EQ(r->warnings, std::vector<std::string>{other_warning});
  EXPECT_EQ(r->commands, std::vector<std::string>{kSvcNative});
  // Both warnings, the owner's first; the session rule sets the phrase and the risk.
  r = plan_support::plan_text(svc_signal("703", "kill"), m);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{other_warning, "Xorg is part of your desktop session or system. "
                                                                  "Stopping it may log you out or freeze the system."}));
  EXPECT_EQ(r->confirm_phrase, "Xorg");
  EXPECT_EQ(r->risk, actions::Risk::Critical);

  // Rights are needed either for another owner or for a lower nice value. Process 700 goes from 5
  // to 10, which alone would be free, yet needs them for its owner. Process 701 is the user's own,
  // so 5 to 5 is free and 5 to 4 is not. Process 702 counts as 0, so 0 is free and -1 is not.
  struct Case {
    std::string pid;
    int nice;
    bool privileged;
    std::string detail;
  } cases[] = {
      {"700", 10, true, "Current nice: 5 → new nice: 10"},  // another user's, though lowering priority
      {"701", 10, false, "Current nice: 5 → new nice: 10"},
      {"701", 5, false, "Current nice: 5 → new nice: 5"},
      {"701", 4, true, "Current nice: 5 → new nice: 4"},
      {"702", 0, false, "Current nice: 0 → new nice: 0"},
      {"702", -1, true, "Current nice: 0 → new nice: -1"},
  };
  for (const auto& c : cases) {
    auto p = plan_support::plan_text(svc_renice(c.pid, c.nice), m);
    ASSERT_TRUE(p) << c.pid;
    EXPECT_EQ(p->privileged, c.privileged) << c.pid << " " << c.nice;
    EXPECT_EQ(p->details, std::vector<std::string>{c.detail});
    // Both reasons share one warning text, so the list has one entry or none and does not say
    // which reason applied.
    EXPECT_EQ(p->warnings, c.privileged ? std::vector<std::string>{raise_warning} : std::vector<std::string>{});
  }
}

// Sets one entry in the user's own folder against one in the system folder: which operations each
// allows, and which paths are not taken as entries at all.
TEST(PlanServices, AutostartEntries) {
  zorq_test::TempDir home, root;
  // The user's autostart folder is found through HOME, so the test points it at a temporary folder
  // and leaves the real one alone. System entries are found below the host's root instead.
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  actions::plan::Machine m;
  m.host.root = root.path;
  const auto user_dir = home.path / ".config/autostart", system_dir = root.path / "etc/xdg/autostart";
  zorq_test::write_file(user_dir / "a.desktop", "[Desktop Entry]\nName=A\n");
  // The stored delay of 5 is there for the delay case further down, which must show it as the
  // current value and offer it as the undo.
  zorq_test::write_file(system_dir / "s.desktop", "[Desktop Entry]\nX-GNOME-Autostart-Delay=5\n");
  zorq_test::write_file(root.path / "usr/share/applications/app.desktop", "[Desktop Entry]\nType=Application\n");
  const std::string a = (user_dir / "a.desktop").string(), s = (system_dir / "s.desktop").string();
  // rest carries any further fields and starts with its own comma, so an action that needs only a
  // file can leave it empty.
  auto entry = [](const std::string& kind, const std::string& file, const std::string& rest = "") {
    return R"({"kind":")" + kind + R"(","file":")" + file + "\"" + rest + "}";
  };
  // Every autostart plan here is native, so the flag is set once in this helper and not in each
  // case.
  auto svc = [](const json& fields) {
    json p = expected_plan("services", fields);
    p["native"] = true;
    return p;
  };
  const std::string gnome = "Supported by GNOME sessions; other desktops may ignore the delay.";
  // A system entry may be switched off or delayed, since both edits go to the user's own entry.
  // 600 is the largest delay accepted. An entry without a delay shows "none" but has 0 s as its
  // undo. A delay of 0 changes the title to "Remove startup delay".
  plan_support::expect_plans(
      {
          {entry("autostart_toggle", s, R"(,"enabled":false)"),
           svc({{"title", "Disable startup entry"},
                {"summary", "Edit the user autostart entry (X-GNOME-Autostart-enabled / Hidden)."},
                {"details", {"Entry: " + s}},
                {"undo", "Toggle again"},
                {"commands", {kSvcNative}}})},
          {entry("autostart_toggle", a, R"(,"enabled":true)"),
           svc({{"title", "Enable startup entry"},
                {"summary", "Edit the user autostart entry (X-GNOME-Autostart-enabled / Hidden)."},
                {"details", {"Entry: " + a}},
                {"undo", "Toggle again"}})},
          {R"({"kind":"autostart_add","desktop_id":"app.desktop"})",
           svc({{"title", "Start app.desktop at login"},
                {"summary", "Copy the application's launcher into ~/.config/autostart."},
                {"undo", "Remove the autostart entry"}})},
          {entry("autostart_remove", a),
           svc({{"title", "Remove startup entry"}, {"summary", "Delete the user autostart file."}, {"risk", "medium"}})},
          {entry("autostart_delay", a, R"(,"seconds":600)"),
           svc({{"title", "Delay startup by 600 s"},
                {"summary", "Edit X-GNOME-Autostart-Delay in your user autostart entry."},
                {"details", {"Entry: " + a, "Current delay: none", gnome}},
                {"undo", "Set the delay back to 0 s"}})},
          {entry("autostart_delay", s, R"(,"seconds":0)"),
           svc({{"title", "Remove startup delay"},
                {"summary", "Edit X-GNOME-Autostart-Delay in your user autostart entry."},
                {"details", {"Entry: " + s, "Current delay: 5 s", gnome}},
                {"undo", "Set the delay back to 5 s"}})},
      },
      m);
  // Two of the refused paths would lead to files that exist: the one with "/../autostart/" and the
  // desktop id "../applications/app.desktop". They are turned down for the way they are written.
  // a.desktop directly in the home folder is refused for being outside the autostart folders,
  // before anyone asks whether it exists.
  const std::string home_text = home.path.string();
  plan_support::expect_refusals(
      {
          {entry("autostart_toggle", "a.desktop", R"(,"enabled":true)"), ErrorCode::InvalidInput,
           "Invalid path: a.desktop"},
          {entry("autostart_toggle", home_text + "/.config/autostart/../autostart/a.desktop", R"(,"enabled":true)"),
           ErrorCode::InvalidInput, "Invalid path: " + home_text + "/.config/autostart/../autostart/a.desktop"},
          {entry("autostart_toggle", home_text + "/a.desktop", R"(,"enabled":true)"), ErrorCode::InvalidInput,
           "Not an autostart entry"},
          {entry("autostart_toggle", home_text + "/.config/autostart/b.desktop", R"(,"enabled":true)"),
           ErrorCode::InvalidInput, "Entry not found"},
          {R"({"kind":"autostart_add","desktop_id":"none.desktop"})", ErrorCode::InvalidInput,
           "Application launcher not found"},
          {R"({"kind":"autostart_add","desktop_id":"../applications/app.desktop"})", ErrorCode::InvalidInput,
           "Application launcher not found"},
          {R"({"kind":"autostart_add","desktop_id":""})", ErrorCode::InvalidInput, "Application launcher not found"},
          {entry("autostart_remove", s), ErrorCode::Protected,
           "System-wide autostart entries can only be disabled (overridden per user), not deleted"},
          {entry("autostart_remove", "/etc/passwd"), ErrorCode::InvalidInput, "Not an autostart entry"},
          // The entry is checked before the number of seconds.
          {entry("autostart_delay", "/etc/passwd", R"(,"seconds":601)"), ErrorCode::InvalidInput,
           "Not an autostart entry"},
          {entry("autostart_delay", a, R"(,"seconds":601)"), ErrorCode::InvalidInput, "Delay must be 0–600 seconds"},
          {entry("autostart_delay", a, R"(,"seconds":4294967295)"), ErrorCode::InvalidInput,
           "Delay must be 0–600 seconds"},
      },
      m);

  // With the home folder at "/", every path begins with the home folder's
  // text; a system entry still cannot be deleted.
  zorq_test::ScopedEnv slash("HOME", "/");
  plan_support::expect_refusals({{entry("autostart_remove", s), ErrorCode::Protected,
                                  "System-wide autostart entries can only be disabled (overridden per user), not "
                                  "deleted"}},
                                m);
}

TEST(PlanServices, CronLinesFromTheUserCrontab) {
  actions::plan::Machine m;
  // The line number is 64 bits wide so that a case can pass the largest value the type holds.
  auto cron = [](std::uint64_t line, bool enabled) {
    return R"({"kind":"cron_toggle","line_no":)" + std::to_string(line) + R"(,"enabled":)" +
           (enabled ? "true" : "false") + "}";
  };
  auto plan = [](const std::string& title, const std::string& detail) {
    return expected_plan("services", {{"title", title},
                                      {"summary", "Comment or uncomment one line of your user crontab."},
                                      {"native", true},
                                      {"details", {detail}},
                                      {"undo", "Toggle again"}});
  };
  {
    // Without crontab there is no line at all.
    zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
    m.host = none.host();
    plan_support::expect_refusals({{cron(0, true), ErrorCode::InvalidInput, "Line not found"}}, m);
  }
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  m.host = tools.host();
  // The text mixes line ends on purpose: CRLF after the first three lines and nothing after the
  // last. That makes four lines, 0 to 3, with the empty third one counted, and no carriage return
  // may show up in the details.
  tools.prints("crontab", "MAILTO=me\r\n# 0 5 * * * backup password=hunter2\r\n\r\n*/5 * * * * job");
  plan_support::expect_plans({{cron(0, false), plan("Disable cron job", "Line 1: MAILTO=me")},
                              {cron(1, true), plan("Enable cron job", "Line 2: # 0 5 * * * backup password=[REDACTED]")},
                              {cron(2, true), plan("Enable cron job", "Line 3: ")},
                              {cron(3, false), plan("Disable cron job", "Line 4: */5 * * * * job")}},
                             m);
  // 4 is the first index past the end. The second number is the largest 64-bit value; adding 1 to
  // it, as the shown line number does, would wrap round to 0, so it has to be refused before that.
  plan_support::expect_refusals({{cron(4, true), ErrorCode::InvalidInput, "Line not found"},
                                 {cron(18446744073709551615ull, true), ErrorCode::InvalidInput, "Line not found"}},
                                m);
}

// Covers plans for the lid, shutdown, power and sessions, which hold the command as a step, except
// for the lid action, which is native. The values that make up a command are checked against fixed
// lists or ranges first.
TEST(PlanServices, PowerPlans) {
  actions::plan::Machine m;
  auto power = [](const json& fields) { return expected_plan("power", fields); };
  // Expected for reboot and poweroff only. Hibernate and suspend keep the open applications, so
  // their plans carry neither this warning nor a phrase, though hibernate is still rated "high".
  const json lost = {"Unsaved work in open applications will be lost."};
  // on_battery becomes HandleLidSwitch and on_ac becomes HandleLidSwitchExternalPower, joined by a
  // line feed into a single detail. The minutes 1 and 10080 are the two ends of the accepted
  // range, the larger being seven days (7 × 24 × 60). The reboot flag chooses between -r and -h.
  plan_support::expect_plans(
      {
          {R"({"kind":"set_lid_action","on_battery":"suspend","on_ac":"ignore"})",
           power({{"title", "Set lid-close behaviour"},
                  {"summary", "Write /etc/systemd/logind.conf.d/zorq-lid.conf and reload logind."},
                  {"risk", "medium"},
                  {"privileged", true},
                  {"native", true},
                  {"details", {"HandleLidSwitch=suspend\nHandleLidSwitchExternalPower=ignore"}},
                  {"warnings", {"Takes effect after systemd-logind reloads; your session is not restarted."}},
                  {"undo", "Delete the drop-in file"}})},
          {R"({"kind":"schedule_shutdown","minutes":15,"reboot":true})",
           power({{"title", "Schedule restart in 15 min"},
                  {"summary", "Runs shutdown -r +15; you can cancel at any time (shutdown -c)."},
                  {"risk", "medium"},
                  {"polkit", true},
                  {"steps", {step("shutdown", {"-r", "+15"})}},
                  {"undo", "shutdown -c"},
                  {"commands", {"shutdown -r +15"}}})},
          {R"({"kind":"schedule_shutdown","minutes":1,"reboot":false})",
           power({{"title", "Schedule shutdown in 1 min"},
                  {"summary", "Runs shutdown -h +1; you can cancel at any time (shutdown -c)."},
                  {"risk", "medium"},
                  {"polkit", true},
                  {"steps", {step("shutdown", {"-h", "+1"})}},
                  {"undo", "shutdown -c"}})},
          {R"({"kind":"schedule_shutdown","minutes":10080,"reboot":false})",
           power({{"title", "Schedule shutdown in 10080 min"},
                  {"summary", "Runs shutdown -h +10080; you can cancel at any time (shutdown -c)."},
                  {"risk", "medium"},
                  {"polkit", true},
                  {"steps", {step("shutdown", {"-h", "+10080"})}},
                  {"undo", "shutdown -c"}})},
          {R"({"kind":"cancel_shutdown"})",
           power({{"title", "Cancel scheduled shutdown/restart"},
                  {"summary", "shutdown -c"},
                  {"polkit", true},
                  {"steps", {step("shutdown", {"-c"})}}})},
          {R"({"kind":"power_now","op":"reboot"})",
           power({{"title", "Restart now"}, {"summary", "systemctl reboot"}, {"risk", "high"}, {"polkit", true},
                  {"confirm_phrase", "REBOOT"}, {"warnings", lost}, {"steps", {step("systemctl", {"reboot"})}}})},
          {R"({"kind":"power_now","op":"poweroff"})",
           power({{"title", "Shut down now"}, {"summary", "systemctl poweroff"}, {"risk", "high"}, {"polkit", true},
                  {"confirm_phrase", "POWEROFF"}, {"warnings", lost}, {"steps", {step("systemctl", {"poweroff"})}}})},
          {R"({"kind":"power_now","op":"hibernate"})",
           power({{"title", "Hibernate"}, {"summary", "systemctl hibernate"}, {"risk", "high"}, {"polkit", true},
                  {"steps", {step("systemctl", {"hibernate"})}}})},
          {R"({"kind":"power_now","op":"suspend"})",
           power({{"title", "Suspend"}, {"summary", "systemctl suspend"}, {"polkit", true},
                  {"steps", {step("systemctl", {"suspend"})}}})},
          {R"({"kind":"terminate_session","session":"c2"})",
           expected_plan("users", {{"title", "Terminate session c2"},
                                   {"summary", "loginctl terminate-session — all processes of the session are killed."},
                                   {"risk", "high"},
                                   {"polkit", true},
                                   {"confirm_phrase", "TERMINATE"},
                                   {"warnings", {"Unsaved work in that session will be lost."}},
                                   {"steps", {step("loginctl", {"terminate-session", "c2"})}},
                                   {"commands", {"loginctl terminate-session c2"}}})},
      },
      m);
  // 15 characters is the longest session id accepted. The same text with an "8" added makes 16 and
  // is among the refusals below.
  const std::string fifteen(15, '7');
  auto r = plan_support::plan_text(R"({"kind":"terminate_session","session":")" + fifteen + "\"}", m);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->steps[0].args, (std::vector<std::string>{"terminate-session", fifteen}));

  // 0 and 10081 lie just outside the range of minutes, and 4294967295 shows that a large number is
  // not cut down to a valid one. Names are case-sensitive, so "Balanced" and "Reboot" fail. In the
  // last case the raw string leaves the escape to the JSON parser, while the expected message
  // holds the letter itself: a letter outside ASCII is not allowed in a session id.
  std::vector<plan_support::RefusalCase> refusals = {
      {R"({"kind":"set_power_profile","profile":"Balanced"})", ErrorCode::InvalidInput, "Unknown power profile"},
      {R"({"kind":"set_lid_action","on_battery":"sleep","on_ac":"ignore"})", ErrorCode::InvalidInput,
       "Invalid lid action"},
      {R"({"kind":"set_lid_action","on_battery":"lock","on_ac":"--help"})", ErrorCode::InvalidInput,
       "Invalid lid action"},
      {R"({"kind":"schedule_shutdown","minutes":0,"reboot":true})", ErrorCode::InvalidInput, "Minutes must be 1..10080"},
      {R"({"kind":"schedule_shutdown","minutes":10081,"reboot":true})", ErrorCode::InvalidInput,
       "Minutes must be 1..10080"},
      {R"({"kind":"schedule_shutdown","minutes":4294967295,"reboot":false})", ErrorCode::InvalidInput,
       "Minutes must be 1..10080"},
      {R"({"kind":"power_now","op":"halt"})", ErrorCode::InvalidInput, "Unknown power operation"},
      {R"({"kind":"power_now","op":"Reboot"})", ErrorCode::InvalidInput, "Unknown power operation"},
      // An empty id would be logind's "the caller's own session".
      {R"({"kind":"terminate_session","session":""})", ErrorCode::InvalidInput, "Invalid session: "},
      {R"({"kind":"terminate_session","session":"c-1"})", ErrorCode::InvalidInput, "Invalid session: c-1"},
      {R"({"kind":"terminate_session","session":"-c2"})", ErrorCode::InvalidInput, "Invalid session: -c2"},
      {R"({"kind":"terminate_session","session":")" + fifteen + "8\"}", ErrorCode::InvalidInput,
       "Invalid session: " + fifteen + "8"},
      {R"({"kind":"terminate_session","session":"c\u00e92"})", ErrorCode::InvalidInput, "Invalid session: c\u00e92"},
  };
  // "Balanced" was refused for its name although the tool is absent here as well, so the name is
  // checked first and only a valid one gets as far as the tool. The package to install has a
  // different name from the tool, and the recovery hint must give the package.
  refusals.push_back({R"({"kind":"set_power_profile","profile":"balanced"})", ErrorCode::MissingDependency,
                      "'powerprofilesctl' is not installed",
                      "Install it with: sudo apt install power-profiles-daemon"});
  // Nothing is added to these tools yet, so powerprofilesctl is absent for the refusals even on a
  // machine that has it.
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  m.host = tools.host();
  plan_support::expect_refusals(refusals, m);

  // m.host already points at these tools, so adding the program is enough for the next plan to
  // find it.
  tools.add("powerprofilesctl", "exit 0\n");
  plan_support::expect_plans({{R"({"kind":"set_power_profile","profile":"power-saver"})",
                               power({{"title", "Set power profile: power-saver"},
                                      {"summary", "Switch the power-profiles-daemon profile."},
                                      {"steps", {step("powerprofilesctl", {"set", "power-saver"})}}})}},
                             m);
  // The plan looks for the tool but does not run it: the record of calls is still empty.
  EXPECT_EQ(tools.calls(), "");
}

// The warning depends on the count of running tasks, which the whole program shares, so the test
// measures from the count it finds and puts it back at the end.
TEST(PlanServices, PowerNowWarnsWhileOtherTasksRun) {
  actions::plan::Machine m;
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one. A refused plan therefore gives an empty list and a recorded failure.
  auto warnings = [&](const std::string& op) {
    auto r = plan_support::plan_text(R"({"kind":"power_now","op":")" + op + "\"}", m);
    EXPECT_TRUE(r) << op;
    return r ? r->warnings : std::vector<std::string>{};
  };
  const size_t before = core::tasks::running_count();
  // The test needs to see the count at exactly 1 and then at 2. With two tasks already running it
  // could not reach the first state.
  ASSERT_LT(before, 2u);
  // Jobs that return without finishing leave their tasks running until the test finishes them.
  std::vector<std::string> ids;
  while (core::tasks::running_count() < 1) ids.push_back(core::tasks::spawn("t", "test", false, [](core::tasks::TaskHandle) {}));
  // One running task is not enough for the warning; it appears from the second one on.
  EXPECT_EQ(warnings("suspend"), std::vector<std::string>{});
  ids.push_back(core::tasks::spawn("t", "test", false, [](core::tasks::TaskHandle) {}));
  ASSERT_EQ(core::tasks::running_count(), 2u);
  EXPECT_EQ(warnings("suspend"), std::vector<std::string>{"Other Zerlap Orvan tasks are still running."});
  // The warning about unsaved work comes first and the one about tasks is added after it. Suspend
  // has no warning of its own, so there the second stands alone.
  EXPECT_EQ(warnings("reboot"), (std::vector<std::string>{"Unsaved work in open applications will be lost.",
                                                          "Other Zerlap Orvan tasks are still running."}));
  // Nothing else would end these tasks. Left running, they would add the warning to the power
  // plans of later tests in the same program.
  for (const auto& id : ids) core::tasks::finish(id, core::tasks::Status::Success, std::nullopt, std::nullopt);
  EXPECT_EQ(core::tasks::running_count(), before);
}

// The plans here depend on a value read from gsettings while planning, so a script stands in for
// it and answers only for chosen keys.
TEST(PlanServices, DesktopSettingPlansAndTheirValueChecks) {
  actions::plan::Machine m;
  auto power = [](const json& fields) { return expected_plan("power", fields); };
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  m.host = tools.host();
  // gsettings prints the stored value; anything but "get" would be a change.
  tools.add("gsettings",
            "[ \"$1\" = get ] || exit 9\n"
            "case \"$3\" in idle-delay) echo 'uint32 300';; sleep-inactive-ac-type) echo \"'suspend'\";;\n"
            "  *) echo 'No such key' >&2; exit 1;; esac\n");
  // The action uses short keys that stand for a schema and its real key: "sleep-ac-type" becomes
  // sleep-inactive-ac-type in the power plugin's schema. The new value goes into the step as it
  // was given, with the quotes of 'nothing' and the plus sign of +30 still there. The current
  // value is shown as gsettings prints it, type name included, as in "uint32 300".
  plan_support::expect_plans(
      {{R"({"kind":"set_gsetting","key":"idle-delay","value":"600"})",
        power({{"title", "Change idle-delay"},
               {"summary", "gsettings set org.gnome.desktop.session idle-delay 600"},
               {"details", {"Current value: uint32 300"}},
               {"steps", {step("gsettings", {"set", "org.gnome.desktop.session", "idle-delay", "600"})}},
               {"undo", "gsettings set org.gnome.desktop.session idle-delay uint32 300"}})},
       {R"({"kind":"set_gsetting","key":"sleep-ac-type","value":"'nothing'"})",
        power({{"title", "Change sleep-inactive-ac-type"},
               {"summary", "gsettings set org.gnome.settings-daemon.plugins.power sleep-inactive-ac-type 'nothing'"},
               {"details", {"Current value: 'suspend'"}},
               {"steps", {step("gsettings", {"set", "org.gnome.settings-daemon.plugins.power",
                                             "sleep-inactive-ac-type", "'nothing'"})}},
               {"undo", "gsettings set org.gnome.settings-daemon.plugins.power sleep-inactive-ac-type 'suspend'"}})},
       // A key gsettings does not know: the failed read leaves the current value empty.
       {R"({"kind":"set_gsetting","key":"lock-delay","value":"+30"})",
        power({{"title", "Change lock-delay"},
               {"summary", "gsettings set org.gnome.desktop.screensaver lock-delay +30"},
               {"details", {"Current value: "}},
               {"steps", {step("gsettings", {"set", "org.gnome.desktop.screensaver", "lock-delay", "+30"})}},
               {"undo", "gsettings set org.gnome.desktop.screensaver lock-delay "}})}},
      m);
  // Reading the current value is the one thing planning may do with gsettings. A "set" among the
  // calls would mean that the plan had already changed something.
  EXPECT_EQ(tools.calls().find("gsettings set"), std::string::npos);

  // Each refusal of a value names the type that the setting expects. 604801 is one more than the
  // seconds in a week (7 × 86400 = 604800), a negative number is refused for a timeout, and
  // "--help" is refused where a number is wanted, so it cannot reach the command line as an
  // option.
  std::vector<plan_support::RefusalCase> refusals = {
      {R"({"kind":"set_gsetting","key":"Idle-Delay","value":"600"})", ErrorCode::InvalidInput, "Setting not supported"},
      {R"({"kind":"set_gsetting","key":"","value":"600"})", ErrorCode::InvalidInput, "Setting not supported"},
      {R"({"kind":"set_gsetting","key":"idle-delay","value":"604801"})", ErrorCode::InvalidInput,
       "Invalid value 604801 for uint32"},
      {R"({"kind":"set_gsetting","key":"sleep-ac-timeout","value":"-1"})", ErrorCode::InvalidInput,
       "Invalid value -1 for int"},
      {R"({"kind":"set_gsetting","key":"sleep-ac-type","value":"logout"})", ErrorCode::InvalidInput,
       "Invalid value logout for sleep-type"},
      {R"({"kind":"set_gsetting","key":"text-scaling","value":"--help"})", ErrorCode::InvalidInput,
       "Invalid value --help for double"},
  };
  plan_support::expect_refusals(refusals, m);

  // Without gsettings the plan still stands, with an empty current value.
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  // Unlike a power profile, which is refused when its tool is absent, this plan is still made. An
  // absent gsettings gives the same empty current value as the failed read of lock-delay above.
  m.host = none.host();
  auto r = plan_support::plan_text(R"({"kind":"set_gsetting","key":"idle-delay","value":"0"})", m);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->details, std::vector<std::string>{"Current value: "});
  EXPECT_EQ(r->undo, "gsettings set org.gnome.desktop.session idle-delay ");
}
