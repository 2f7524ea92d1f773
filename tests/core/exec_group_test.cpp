#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "core/exec_groups.hpp"
#include "support/fixtures.hpp"

namespace {

// Alive: present and not yet a zombie waiting for whoever adopted it.
bool eg_alive(pid_t pid) {
  std::string text = zorq_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(StreamingGroup, CancelStopsWhatTheChildStarted) {
  pid_t grandchild = -1;
  auto r = core::exec::run_streaming(
      "sh", {"-c", "sleep 300 & echo $!; wait"}, {},
      [&](std::string_view line) { grandchild = static_cast<pid_t>(std::stol(std::string(line))); },
      [&] { return grandchild > 0; }, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
  ASSERT_GT(grandchild, 0);
  // SIGKILL is delivered at once; the adopting process may take a moment to notice.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (eg_alive(grandchild) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(eg_alive(grandchild));
  if (eg_alive(grandchild)) ::kill(grandchild, SIGKILL);
}

bool eg_gone_soon(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (eg_alive(pid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool gone = !eg_alive(pid);
  if (!gone) ::kill(pid, SIGKILL);
  return gone;
}

pid_t eg_read_pid(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// A plain run is a group of its own too: what the tool started goes with it
// at the time-out, when it is left holding the output after the tool ended,
// and when this process is being ended.
TEST(RunGroup, NothingTheToolStartedOutlivesTheRun) {
  zorq_test::TempDir dir;
  const std::string pidfile = (dir.path / "pid").string();
  auto previous = core::exec::drain_grace();
  core::exec::set_drain_grace(std::chrono::milliseconds(200));
  struct Case {
    const char* name;
    const char* script;  // writes the stray child's pid to $1
    bool timed_out;
    // Only the hung one is to run out of it, and only once the shell has
    // noted the pid, which a loaded machine can take a while to do; the
    // other must end well within.
    std::chrono::milliseconds limit;
  } cases[] = {
      {"hung at the time-out", "sleep 300 & echo $! > \"$1\"; wait", true, std::chrono::seconds(3)},
      {"left holding the output", "sleep 300 & echo $! > \"$1\"", false, std::chrono::seconds(60)},
  };
  for (const auto& c : cases) {
    pid_t stray = -1;
    // A shell that had not yet noted the pid when the time ran out says
    // nothing of the stray: the same again with more time.
    for (auto limit = c.limit; stray <= 0 && limit <= c.limit * 16; limit *= 2) {
      std::remove(pidfile.c_str());
      auto r = core::exec::run("sh", {"-c", c.script, "sh", pidfile}, limit);
      EXPECT_EQ(!r, c.timed_out) << c.name;
      if (!c.timed_out) break;
      std::ifstream f(pidfile);
      std::string text((std::istreambuf_iterator<char>(f)), {});
      if (!text.empty() && text.back() == '\n') stray = static_cast<pid_t>(std::stol(text));
    }
    if (!c.timed_out) stray = eg_read_pid(pidfile);
    ASSERT_GT(stray, 0) << c.name;
    EXPECT_TRUE(eg_gone_soon(stray)) << c.name << ": the tool's child outlived the run";
  }
  core::exec::set_drain_grace(previous);

  std::remove(pidfile.c_str());
  std::thread runner([&] {
    auto r = core::exec::run("sh", {"-c", "sleep 300 & echo $! > \"$1\"; wait", "sh", pidfile}, std::chrono::seconds(60));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 128 + SIGKILL);
  });
  pid_t stray = eg_read_pid(pidfile);
  ASSERT_GT(stray, 0);
  core::exec::kill_running_tools();
  runner.join();
  EXPECT_TRUE(eg_gone_soon(stray));
}

// Once the process is ending (its end signal taken), no tool starts: one
// started then would outlive it. Looked at in a process of its own, which
// ends right after.
TEST(RunGroup, NoToolStartsOnceTheProcessIsEnding) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool ran_before = core::exec::run("true", {}, std::chrono::seconds(10)).ok();
        core::exec::end_running_tools();
        const bool ran_after = core::exec::run("true", {}, std::chrono::seconds(10)).ok();
        std::exit(ran_before && !ran_after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(StreamingGroup, RunsInTheGivenFolder) {
  auto r = core::exec::run_streaming("pwd", {}, {}, {}, {}, false, std::string("/usr/share"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "/usr/share\n");
}

}  // namespace
