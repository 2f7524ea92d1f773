// The streaming runner: live lines, bounded copies, cancellation, and output
// that must survive the end of the child.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "support/fixtures.hpp"

using namespace std::chrono_literals;
using core::ErrorCode;
namespace exec = core::exec;

namespace {

class Streaming : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { core::exec::detail::set_pidfd_enabled(GetParam()); }
  void TearDown() override { core::exec::detail::set_pidfd_enabled(true); }

  std::vector<std::string> lines;
  int cancel_asks = 0;

  core::AppResult<exec::CommandOutput> stream(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const exec::EnvPairs& env = {},
                                              bool cancellable = false,
                                              std::function<bool()> cancelled = {}) {
    if (!cancelled) cancelled = [] { return false; };
    return exec::run_streaming(
        program, args, env, [this](std::string_view l) { lines.emplace_back(l); },
        [this, cancelled] {
          ++cancel_asks;
          return cancelled();
        },
        cancellable);
  }
};
INSTANTIATE_TEST_SUITE_P(Wait, Streaming, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "pidfd" : "polling"; });

}  // namespace

TEST_P(Streaming, LinesOfBothStreams) {
  auto r = stream("sh", {"-c", "printf 'a\\nb\\r\\nc'; printf 'e1\\n' >&2; exit 2"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->code, 2);
  // The last line needs no line feed; a CR before the LF goes.
  EXPECT_EQ(r->out, "a\nb\nc\n");
  EXPECT_EQ(r->err, "e1\n");
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "e1"}));
  EXPECT_EQ(cancel_asks, 0);
}

TEST_P(Streaming, ProgressRedrawsAreLinesAsTheyArrive) {
  // A meter redraws after a bare CR and never prints a line feed until the
  // end: each redraw must reach the caller while the child still runs. The
  // child goes on only once the caller has seen the first figure.
  const zorq_test::TempDir tmp;
  const std::string seen = (tmp.path / "seen").string();
  auto r = exec::run_streaming(
      "sh",
      {"-c", "printf '\\r  5%%\\r 10%%'; i=0; until [ -e \"$1\" ]; do i=$((i+1)); "
             "[ $i -gt 3000 ] && exit 3; sleep 0.01; done; printf '\\r 99%%\\r\\nx\\r'",
       "sh", seen},
      {},
      [&](std::string_view l) {
        lines.emplace_back(l);
        if (l == "  5%") zorq_test::write_file(seen, "");
      },
      {}, false);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->code, 0);
  // Empty redraws are dropped, CR LF is one line end, a trailing CR ends the last line.
  EXPECT_EQ(lines, (std::vector<std::string>{"  5%", " 10%", " 99%", "x"}));
  EXPECT_EQ(r->out, "  5%\n 10%\n 99%\nx\n");
}

TEST_P(Streaming, LineFeedsAndBlankLinesAcrossReads) {
  // The CR of a CR LF pair can end one read and its LF start the next.
  auto r = stream("sh", {"-c", "printf 'a\\r'; sleep 0.05; printf '\\n\\nb\\r\\n'"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(r->out, "a\n\nb\n");
}

TEST_P(Streaming, InvalidUtf8LineIsReplacedAndReadingGoesOn) {
  auto r = stream("printf", {"first\\n\\377\\376bad\\nafter\\n"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "\uFFFD\uFFFDbad", "after"}));
  EXPECT_EQ(r->out, "first\n\uFFFD\uFFFDbad\nafter\n");
}

TEST_P(Streaming, BurstRightBeforeExitIsKeptWhole) {
  auto r = stream("seq", {"1", "30000"});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(lines.size(), 30000u);
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], std::to_string(i + 1));
  EXPECT_EQ(r->out.size(), 168894u);  // digits of 1..30000 plus line feeds
}

TEST_P(Streaming, OutputAfterTheChildExitsIsDrained) {
  // The grandchild writes after its parent is gone, well past a short settle.
  auto r = stream("sh", {"-c", "(sleep 0.2; echo late; echo late-err >&2) & echo early"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "early\nlate\n");
  EXPECT_EQ(r->err, "late-err\n");
}

TEST_P(Streaming, KeptOutputIsBoundedPerStream) {
  // 2100 lines of 999 characters: kept up to 2,000,000 bytes, all delivered.
  auto r = stream("sh", {"-c",
                         "head -c 2097900 /dev/zero | tr '\\0' a | fold -w 999; "
                         "echo e1 >&2; echo e2 >&2"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(lines.size(), 2100u + 2u);
  EXPECT_EQ(r->out.size(), 2000u * 1000u);
  EXPECT_EQ(r->err, "e1\ne2\n");
}

TEST_P(Streaming, EnvironmentSetsLcAllOnly) {
  ::setenv("LANG", "de_DE.UTF-8", 1);
  auto r = stream("sh", {"-c", "echo \"$LC_ALL|$LANG|$RESTIC_REPOSITORY\""}, {{"RESTIC_REPOSITORY", "/r"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "C.UTF-8|de_DE.UTF-8|/r\n");
  lines.clear();
  auto o = stream("sh", {"-c", "echo \"$LC_ALL|$LANG\""}, {{"LC_ALL", "C"}, {"LANG", "C"}});
  ::unsetenv("LANG");
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->out, "C|C\n");
}

TEST_P(Streaming, CancellationKillsTheChildPromptly) {
  zorq_test::TempDir dir;
  auto pidfile = dir.path / "pid";
  auto t0 = std::chrono::steady_clock::now();
  // Cancelled once the child has written its id, never before it could.
  auto r = stream("sh", {"-c", "echo $$ > \"$1\"; echo started; exec sleep 60", "sh", pidfile.string()},
                  {}, true, [&] { return !zorq_test::read_file(pidfile).empty(); });
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Cancelled);
  EXPECT_EQ(r.error().message, "Operation cancelled by user");
  // The child sleeps a minute: a prompt kill ends the call long before, even
  // on a loaded machine.
  EXPECT_LT(took, 30s);
  auto pid = zorq_test::read_file(pidfile);
  ASSERT_FALSE(pid.empty());
  struct stat st;
  EXPECT_NE(::stat(("/proc/" + std::to_string(std::stol(pid))).c_str(), &st), 0);
}

TEST_P(Streaming, NotCancellableNeverAsks) {
  auto r = stream("sh", {"-c", "sleep 0.1; echo done"}, {}, false, [] { return true; });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "done\n");
  EXPECT_EQ(cancel_asks, 0);
}

TEST(StreamingErrors, MissingToolAndStartFailure) {
  auto m = exec::run_streaming("borg", {}, {}, {}, {}, false);
  if (!exec::command_exists("borg")) {
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().code, ErrorCode::MissingDependency);
    EXPECT_EQ(m.error().recovery.value_or(""), "Install it with: sudo apt install borgbackup");
  }
  zorq_test::TempDir dir;
  auto r = exec::run_streaming(dir.path.string(), {}, {}, {}, {}, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::CommandFailed);
  EXPECT_EQ(r.error().message.rfind("failed to start " + dir.path.string() + ": ", 0), 0u);
}

TEST_P(Streaming, AGrandchildHoldingThePipesDoesNotHoldTheCaller) {
  core::exec::set_drain_grace(150ms);
  auto t0 = std::chrono::steady_clock::now();
  // Far longer than any delay of a loaded machine: an end before it shows
  // the caller did not wait for the grandchild.
  auto s = stream("sh", {"-c", "sleep 30 & echo hi"});
  auto r = exec::run("sh", {"-c", "sleep 30 & echo hi"}, 60s);
  auto took = std::chrono::steady_clock::now() - t0;
  core::exec::set_drain_grace(2s);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->out, "hi\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "hi\n");
  EXPECT_LT(took, 25s);
}
