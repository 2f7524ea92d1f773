// The one loop that drains a child's two pipes, on small real shells: what
// each pipe brought, how the loop ended, and that it ends for every reason.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec/child.hpp"

using namespace std::chrono_literals;
namespace detail = core::exec::detail;
using core::exec::Ended;

namespace {

// Runs each case with pidfds and with the status-polling path.
class Drain : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { detail::set_pidfd_enabled(GetParam()); }
  void TearDown() override {
    detail::set_pidfd_enabled(true);
    core::exec::set_drain_grace(2s);
  }
};
INSTANTIATE_TEST_SUITE_P(Wait, Drain, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "pidfd" : "polling"; });

// What the hooks saw of one pipe.
struct Seen {
  std::string bytes;
  int ends = 0;             // at_end calls; exactly one once the pipe is read out
  bool other_open = false;  // the other pipe still open when this one ended
};

struct Piped {
  core::exec::Child child;
  Seen out, err;
  core::exec::Drain hooks;

  explicit Piped(const std::string& script, bool pipe_stdin = false) {
    EXPECT_EQ(child.start("/bin/sh", {"-c", script}, {}, pipe_stdin, nullptr, true), 0);
    hooks.on_out = [this](std::string_view b, bool at_end) {
      take(out, b, at_end, child.err_fd() >= 0);
      return true;
    };
    hooks.on_err = [this](std::string_view b, bool at_end) { take(err, b, at_end, child.out_fd() >= 0); };
  }
  static void take(Seen& s, std::string_view b, bool at_end, bool other_open) {
    if (!at_end) {
      s.bytes.append(b);
      return;
    }
    EXPECT_TRUE(b.empty());
    ++s.ends;
    s.other_open = other_open;
  }
  core::AppResult<Ended> drain() { return core::exec::drain(child, hooks); }
};

}  // namespace

TEST_P(Drain, ReadsBothPipesToTheirEnds) {
  struct Case {
    const char* what;
    const char* script;
    std::string out, err;
    int code;
  } cases[] = {
      {"both pipes", "printf 'one\\ntwo'; printf 'bad\\n' >&2; exit 3", "one\ntwo", "bad\n", 3},
      {"nothing at all", "exit 0", "", "", 0},
      {"interleaved", "for i in 1 2 3; do echo o$i; echo e$i >&2; done", "o1\no2\no3\n", "e1\ne2\ne3\n", 0},
      // More than a pipe holds on both at once: neither may stall the other.
      {"both past a pipe's size", "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2",
       std::string(300000, 'a'), std::string(300000, 'b'), 0},
  };
  for (const auto& c : cases) {
    Piped run(c.script);
    auto ended = run.drain();
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(*ended, Ended::Drained) << c.what;
    EXPECT_TRUE(run.child.exited()) << c.what;
    EXPECT_EQ(run.child.code(), c.code) << c.what;
    EXPECT_EQ(run.out.bytes, c.out) << c.what;
    EXPECT_EQ(run.err.bytes, c.err) << c.what;
    EXPECT_EQ(run.out.ends, 1) << c.what;
    EXPECT_EQ(run.err.ends, 1) << c.what;
  }
}

TEST_P(Drain, AChildClosingOnePipeEarlyIsStillReadOnTheOther) {
  // Standard output ends first; standard error goes on until the child says
  // (through its input) that it may finish.
  Piped run("exec 1>&-; echo waiting >&2; read line; echo \"late $line\" >&2", true);
  std::string input = "go\n";
  bool sent = false;
  run.hooks.on_input = [&] {
    // Only once standard output has ended, so the order is certain.
    if (sent || run.out.ends == 0) return;
    sent = true;
    ASSERT_EQ(::write(run.child.in_fd(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    run.child.close_in();
  };
  run.hooks.poll = [] { return false; };
  run.hooks.poll_ms = 5;
  auto ended = run.drain();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, Ended::Drained);
  EXPECT_EQ(run.out.bytes, "");
  EXPECT_EQ(run.out.ends, 1);
  EXPECT_TRUE(run.out.other_open);
  EXPECT_EQ(run.err.bytes, "waiting\nlate go\n");
  EXPECT_EQ(run.err.ends, 1);
  EXPECT_EQ(run.child.code(), 0);
}

TEST_P(Drain, EachStopComesBackToTheRunnerWithTheChildLeftToIt) {
  struct Case {
    const char* what;
    const char* script;
    Ended ended;
  } cases[] = {
      // Two megabytes against a limit of 100 000 bytes.
      {"output past a limit", "head -c 2000000 /dev/zero", Ended::Refused},
      {"a deadline", "exec sleep 30", Ended::TimedOut},
      {"the poll says stop", "echo started; exec sleep 30", Ended::Stopped},
  };
  for (const auto& c : cases) {
    Piped run(c.script);
    size_t limit = 100000;
    if (c.ended == Ended::Refused)
      run.hooks.on_out = [&](std::string_view b, bool) {
        run.out.bytes.append(b);
        return run.out.bytes.size() <= limit;
      };
    if (c.ended == Ended::TimedOut) run.hooks.deadline = core::exec::Clock::now() + 100ms;
    if (c.ended == Ended::Stopped) {
      run.hooks.poll = [&] { return !run.out.bytes.empty(); };
      run.hooks.poll_ms = 10;
    }
    auto ended = run.drain();
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(*ended, c.ended) << c.what;
    // The loop kills nothing: the child still runs until the runner acts.
    EXPECT_FALSE(run.child.exited()) << c.what;
    if (c.ended == Ended::Refused) {
      EXPECT_GT(run.out.bytes.size(), limit);
      EXPECT_LT(run.out.bytes.size(), 2000000u);
    }
    if (c.ended == Ended::Stopped) {
      EXPECT_EQ(run.out.bytes, "started\n");
    }
    run.child.kill_and_reap();
    EXPECT_TRUE(run.child.signalled()) << c.what;
  }
}

TEST_P(Drain, AGrandchildHoldingAPipeEndsTheLoopAfterTheGrace) {
  core::exec::set_drain_grace(100ms);
  Piped run("sleep 30 & echo hi");
  auto ended = run.drain();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, Ended::Lingered);
  EXPECT_TRUE(run.child.exited());
  EXPECT_EQ(run.out.bytes, "hi\n");
  // The `sleep` still holds the pipes; it goes with its group.
  run.child.kill_group();
}

TEST_P(Drain, InputIsFedAsThePipeTakesItAndClosedAtExit) {
  // Larger than a pipe holds: written in pieces as `cat` reads.
  const std::string input(200000, 'x');
  Piped run("cat", true);
  std::string_view pending = input;
  run.hooks.on_input = [&] {
    ssize_t w = ::write(run.child.in_fd(), pending.data(), pending.size());
    if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
    if (pending.empty() || w < 0) run.child.close_in();
  };
  auto ended = run.drain();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, Ended::Drained);
  EXPECT_EQ(run.out.bytes, input);
  EXPECT_LT(run.child.in_fd(), 0);
}
