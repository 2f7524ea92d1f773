// Background reads at shutdown: a run started inside BackgroundRuns ends
// when the stop comes (SIGTERM to its group, SIGKILL after the grace) and
// answers "cancelled"; a run outside one (a task's) runs on. The stop is
// for good, so every case runs in a child process of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/exec.hpp"
#include "core/exec_background.hpp"
#include "core/process.hpp"
#include "support/fixtures.hpp"

namespace bg_stop_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Present and not a zombie waiting for whoever adopted it.
bool alive(pid_t pid) {
  std::string stat = zorq_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

struct Case {
  const char* what;
  bool streaming;   // run_streaming instead of run
  bool background;  // started inside BackgroundRuns
  bool obeys_term;  // the fake ends at SIGTERM; else it ignores it
  bool stop_first;  // the stop comes before the run is asked for
  std::string want;
};

// A fake that leaves a reader of a fifo in its group, says it has started,
// then waits for that reader: it ends only when the fifo is written or a
// signal takes it.
void write_fake(const fs::path& dir, bool obeys_term) {
  const std::string d = dir.string();
  std::string trap = obeys_term ? "trap 'echo TERM >> \"" + d + "/seen\"; exit 0' TERM\n" : "trap '' TERM\n";
  zorq_test::write_file(dir / "fake", "#!/bin/bash\n" + trap + "cat \"" + d + "/fifo\" > /dev/null &\necho $! > \"" +
                                          d + "/member.tmp\"\nmv \"" + d + "/member.tmp\" \"" + d +
                                          "/member\"\nwait\necho done\n");
  fs::permissions(dir / "fake", fs::perms::owner_all);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
}

// What the child saw, in words: how the run ended, then the fake's traces.
std::string scenario(const Case& c, const fs::path& dir) {
  // The fake that obeys gets all the time it needs to say so: only a fake
  // that ignores SIGTERM waits out the grace.
  core::exec::set_shutdown_grace(c.obeys_term ? std::chrono::minutes(5) : std::chrono::milliseconds(200));
  core::AppResult<core::exec::CommandOutput> result = core::AppError::make(core::ErrorCode::Internal, "not run");
  auto run = [&] {
    std::optional<core::exec::BackgroundRuns> reads;
    if (c.background) reads.emplace();
    const std::string fake = (dir / "fake").string();
    result = c.streaming ? core::exec::run_streaming(fake, {}, {}, nullptr, nullptr, false)
                         : core::exec::run(fake, {}, std::chrono::seconds(600));
  };
  if (c.stop_first) core::process::set_stop_requested();
  std::thread runner(run);
  if (!c.stop_first) {
    if (!zorq_test::eventually([&] { return fs::exists(dir / "member"); }, 20s)) return "the fake never started";
    core::process::set_stop_requested();
    if (!c.background) {
      // Only now released: a run the stop had ended could not see it.
      int fd = ::open((dir / "fifo").c_str(), O_WRONLY);
      if (fd >= 0) {
        (void)!::write(fd, "x", 1);
        ::close(fd);
      }
    }
  }
  runner.join();
  std::string out;
  if (result)
    out = "exit " + std::to_string(result->code) + " " + result->out;
  else
    out = std::string(result.error().code == core::ErrorCode::Cancelled ? "cancelled" : "error: ") +
          (result.error().code == core::ErrorCode::Cancelled ? "" : result.error().message) + "\n";
  out += "seen:" + zorq_test::read_file(dir / "seen");
  if (fs::exists(dir / "member")) {
    pid_t member = static_cast<pid_t>(std::stol(zorq_test::read_file(dir / "member")));
    // SIGKILL is delivered at once; whoever adopted it may take a moment to reap.
    bool gone = zorq_test::eventually([&] { return !alive(member); }, 10s);
    if (!gone) ::kill(member, SIGKILL);
    out += gone ? " member gone" : " member left running";
  } else {
    out += " not started";
  }
  return out;
}

// Runs the case in a child; its report, or why there is none.
std::string in_child(const Case& c, const fs::path& dir) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    std::string report = scenario(c, dir);
    (void)!::write(p[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(p[1]);
  // A stop that cancels nothing leaves the fake waiting on its fifo for good.
  int status = 0;
  bool ended = zorq_test::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  // Whatever a failed case left waiting on the fifo.
  int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
  return ended ? report : "still running after the stop: " + report;
}

TEST(ExecBackground, AStopEndsBackgroundReadsAndNothingElse) {
  const Case cases[] = {
      {"a read that obeys SIGTERM", false, true, true, false, "cancelled\nseen:TERM\n member gone"},
      {"a read that ignores SIGTERM gets SIGKILL", false, true, false, false, "cancelled\nseen: member gone"},
      {"a streamed read", true, true, true, false, "cancelled\nseen:TERM\n member gone"},
      {"a read asked for after the stop", false, true, true, true, "cancelled\nseen: not started"},
      {"a streamed read asked for after the stop", true, true, true, true, "cancelled\nseen: not started"},
      // A task's program: the stop does not touch it; it ends when released.
      {"a run outside BackgroundRuns", false, false, true, false, "exit 0 done\nseen: member gone"},
      {"a streamed run outside BackgroundRuns", true, false, true, false, "exit 0 done\nseen: member gone"},
  };
  for (const auto& c : cases) {
    zorq_test::TempDir dir;
    write_fake(dir.path, c.obeys_term);
    EXPECT_EQ(in_child(c, dir.path), c.want) << c.what;
  }
}

}  // namespace bg_stop_test
