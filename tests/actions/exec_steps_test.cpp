// Command steps: progress parsers, failure analysis, secrets, cancellation
// and output of any kind, against small scripts standing in for programs.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "core/util/text.hpp"
#include "exec_support.hpp"

namespace {

using actions::Plan;
using actions::ProgressParser;
using actions::Step;
using actions::exec::StepStream;
using zorq_exec_test::make_script;
using zorq_exec_test::RecordingSink;

// Scripts written into dir are found by name through tools. tools is declared after dir, so it is
// destroyed first and the lookup ends before the folder goes.
struct StepsFixture : ::testing::Test {
  zorq_test::TempDir dir;
  std::optional<core::exec::ScopedToolFolders> tools;
  void SetUp() override { tools.emplace(std::vector<std::string>{dir.path.string()}); }
  // Sets the steps directly, past add_step and finish, so run_steps can be given a plan that
  // finish would refuse.
  Plan plan_of(std::vector<Step> steps, bool cancellable = false) {
    Plan p = Plan::make("files", "T", "S");
    p.steps = std::move(steps);
    p.cancellable = cancellable;
    return p;
  }
  Step step(const std::string& name, const std::string& body, std::vector<actions::Arg> args = {}) {
    make_script(dir.path, name, body);
    Step s = Step::make(name, std::move(args));
    s.progress = ProgressParser::None;
    return s;
  }
};

TEST(StepLine, ParsersTurnLinesIntoProgressLogAndCapture) {
  // For apt, 50 percent of a download gives 15 and 50 percent of an install gives 65, which fits
  // downloads filling the first 30 points and installs the other 70. Text after the third colon is
  // kept whole, colons included. In other lines the first percentage counts, so "..7% and 90%"
  // reads 7; the minus in "-5%" is not read, and 150 gives no report.
  struct Case {
    ProgressParser parser;
    StepStream stream;
    std::string line;
    // The part of the whole plan that this step fills. The reported value is base + span * percent
    // / 100: 42.5 with base 25 and span 25 gives 25 + 10.625 = 35.625.
    double base, span;
    std::optional<double> percent;  // nullopt: no progress report
    std::string stage;
    // False for the status lines the apt parser consumes, even the one with "abc" that yields no
    // progress: they reach neither the log nor the capture.
    bool logged;
  } cases[] = {
      {ProgressParser::AptStatusFd, StepStream::Stdout, "dlstatus:3:50:Get pkg", 0, 100, 15, "Downloading: Get pkg", false},
      {ProgressParser::AptStatusFd, StepStream::Stdout, "pmstatus:pkg:50:Setting up", 0, 100, 65, "Installing: Setting up", false},
      {ProgressParser::AptStatusFd, StepStream::Stdout, "pmstatus:pkg:abc:Setting up", 0, 100, std::nullopt, "", false},
      {ProgressParser::AptStatusFd, StepStream::Stdout, "dlstatus:1:0:a:b:c", 0, 100, 0, "Downloading: a:b:c", false},
      // Only standard output carries status lines; no percentage scan for apt.
      {ProgressParser::AptStatusFd, StepStream::Stderr, "dlstatus:1:50:x", 0, 100, std::nullopt, "", true},
      {ProgressParser::AptStatusFd, StepStream::Stdout, "at 40% now", 0, 100, std::nullopt, "", true},
      {ProgressParser::None, StepStream::Stderr, "copied 42.5% so far", 25, 25, 35.625, "copied 42.5% so far", true},
      {ProgressParser::Percent, StepStream::Stdout, "done 150%", 0, 100, std::nullopt, "", true},
      {ProgressParser::Lines, StepStream::Stdout, "delta -5% x", 0, 100, 5, "delta -5% x", true},
      {ProgressParser::None, StepStream::Stdout, "..7% and 90%", 0, 50, 3.5, "..7% and 90%", true},
      {ProgressParser::None, StepStream::Stdout, "no number %", 0, 100, std::nullopt, "", true},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    Step s = Step::make("p", {});
    s.progress = c.parser;
    actions::exec::StepCapture cap;
    actions::exec::step_line(s, c.base, c.span, sink, c.stream, c.line, cap);
    SCOPED_TRACE(c.line);
    if (c.percent) {
      ASSERT_EQ(sink.reports.size(), 1u);
      EXPECT_DOUBLE_EQ(*sink.reports[0].percent, *c.percent);
      EXPECT_EQ(sink.reports[0].stage, c.stage);
    } else {
      EXPECT_TRUE(sink.reports.empty());
    }
    EXPECT_EQ(!sink.logs.empty(), c.logged);
    const std::string& captured = c.stream == StepStream::Stdout ? cap.out : cap.err;
    EXPECT_EQ(captured, c.logged ? c.line + "\n" : "");
  }
}

TEST(StepLine, StageKeepsTheFirst120CharactersAndCaptureStopsPastItsLimit) {
  RecordingSink sink;
  Step s = Step::make("p", {});
  s.progress = ProgressParser::None;
  actions::exec::StepCapture cap;
  // 204 characters long, so the stage keeps "50% " and 116 of the x's.
  std::string line = "50% " + std::string(200, 'x');
  actions::exec::step_line(s, 0, 100, sink, StepStream::Stdout, line, cap);
  EXPECT_EQ(sink.reports[0].stage, line.substr(0, 120));
  std::string big(600'000, 'a');
  // Each accepted call adds 600,001 bytes. The second is still taken because the capture is below
  // its limit then; the third and fourth find 1,200,002 bytes and add nothing.
  for (int i = 0; i < 4; ++i) actions::exec::step_line(s, 0, 100, sink, StepStream::Stderr, big, cap);
  // Grows while at most 999,999 bytes, so at most one line beyond.
  EXPECT_EQ(cap.err.size(), 2 * (big.size() + 1));
}

TEST(StepReaders, OutputSplitsAtCarriageReturnsAndErrorLinesAtLineFeeds) {
  // pending carries an unfinished piece from one call to the next; passing true says that no more
  // input comes and hands out what is left.
  std::vector<std::string> pieces;
  std::string pending;
  auto keep = [&](std::string_view p) { pieces.emplace_back(p); };
  actions::exec::read_output_pieces(pending, "10%\r20%\r", false, keep);
  // The \r and \n that open this chunk leave empty pieces, which are not passed on. "last" has no
  // end yet and waits in pending; its stray byte 0xff comes out as U+FFFD.
  actions::exec::read_output_pieces(pending, "\r\nlast\xff", false, keep);
  actions::exec::read_output_pieces(pending, "", true, keep);
  EXPECT_EQ(pieces, (std::vector<std::string>{"10%", "20%", "last\xEF\xBF\xBD"}));
  pieces.clear();
  pending.clear();
  // For lines, a \r right before the line feed is dropped, so "a\r\n" gives "a", while the \r
  // inside "b\rc" stays.
  actions::exec::read_lines(pending, "a\r\nb\rc\n\xfe", false, keep);
  actions::exec::read_lines(pending, "", true, keep);
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b\rc", "\xEF\xBF\xBD"}));
}

TEST(StepLogTail, KeepsTheLastFortyLinesOutputFirst) {
  std::string out, err;
  for (int i = 0; i < 50; ++i) out += "o" + std::to_string(i) + "\n";
  err = "e1\ne2\ne3\n";
  auto tail = actions::exec::log_tail(out, err);
  ASSERT_EQ(tail.size(), 40u);
  // 50 output and 3 error lines make 53, so the first 13, o0 to o12, fall away. Index 36 is then
  // o49, and the three error lines follow it.
  EXPECT_EQ(tail.front(), "o13");
  EXPECT_EQ(tail[36], "o49");
  EXPECT_EQ(tail.back(), "e3");
  std::string many_err;
  for (int i = 0; i < 45; ++i) many_err += "e" + std::to_string(i) + "\n";
  tail = actions::exec::log_tail(out, many_err);
  // 45 error lines alone exceed the forty, so no output line is left and e0 to e4 go too.
  EXPECT_EQ(tail.front(), "e5");
  EXPECT_EQ(tail.back(), "e44");
}

TEST(StepFailure, NamesTheMostTellingErrorLine) {
  // A line beginning with "E:" is chosen over later lines. Without one, the later of two lines
  // containing the word error wins, and failing that the last line; a lower-case "e:" does not
  // count. With no error output the exit code is named. A secret in the chosen line is redacted.
  struct Case {
    std::string err;
    std::string message;
  } cases[] = {
      {"x\nE: Unable to locate package foo\nmore\nnoise\n", "tool failed: E: Unable to locate package foo"},
      {"Error one\nsomething ERROR two\nlast\n", "tool failed: something ERROR two"},
      {"e: lower case\nplain\n", "tool failed: plain"},
      {"", "tool exited with code 3"},
      {"token=abc123secret\n", "tool failed: token=[REDACTED]"},
  };
  Plan p = Plan::make("m", "t", "s").set_recovery("Try again");
  for (const auto& c : cases) {
    auto e = actions::exec::step_failure(Step::make("tool", {}), p, core::exec::CommandOutput{"", c.err, 3});
    EXPECT_EQ(e.message.substr(0, c.message.size()), c.message) << c.err;
    EXPECT_EQ(e.recovery, std::optional<std::string>("Try again"));
  }
}

TEST_F(StepsFixture, RunsStepsWithSecretCodesFolderAndTail) {
  const std::string out = (dir.path / "secret.out").string();
  // cat ends at end of input, so this step finishes only if standard input is closed after the
  // secret. The file also shows that no line feed is added to it.
  Step secret = step("zq-secret", "cat > \"$1\"; echo read it", {out});
  secret.stdin_secret = "s3cret pass";
  Step twice = step("zq-two", "echo two; exit 2");
  twice.ok_codes = {0, 2};
  std::filesystem::create_directory(dir.path / "work");
  Step where = step("zq-pwd", "pwd");
  where.cwd = (dir.path / "work").string();
  RecordingSink sink;
  auto r = actions::exec::run_steps(plan_of({secret, twice, where}), sink);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(zorq_test::read_file(out), "s3cret pass");
  // The tail belongs to the last step alone: neither "read it" nor "two" from the earlier steps is
  // in it.
  EXPECT_EQ((*r)["log_tail"], nlohmann::json::array({(dir.path / "work").string()}));
  for (const auto& l : sink.logs) EXPECT_EQ(l.find("s3cret"), std::string::npos);
  ASSERT_GE(sink.reports.size(), 3u);
  EXPECT_EQ(sink.reports[0].stage, "Running zq-secret");
  // The scripts print no percentage, so these reports mark the starts of steps: with three equal
  // shares the second begins at 100 / 3.
  EXPECT_NEAR(*sink.reports[1].percent, 100.0 / 3, 1e-9);

  auto empty = actions::exec::run_steps(plan_of({}), sink);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, nlohmann::json({{"log_tail", nlohmann::json::array()}}));
}

TEST_F(StepsFixture, FailuresStopTheRun) {
  zorq_test::TempDir marks;
  const std::string later = (marks.path / "later").string();
  Step fails = step("zq-fail", "echo 'E: broken' >&2; echo after >&2; exit 2");
  Step never = step("zq-never", "touch \"$1\"", {later});
  RecordingSink sink;
  auto r = actions::exec::run_steps(plan_of({fails, never}), sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "zq-fail failed: E: broken");
  EXPECT_EQ(r.error().code, core::ErrorCode::CommandFailed);
  EXPECT_FALSE(std::filesystem::exists(later));

  // No script was written under this name. A program that cannot be found gets its own error code,
  // not CommandFailed.
  auto missing = actions::exec::run_steps(plan_of({Step::make("zq-absent", {})}), sink);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, core::ErrorCode::MissingDependency);
  EXPECT_EQ(missing.error().message, "'zq-absent' is not installed");

  // Killed by a signal: never a success, even when its code is accepted.
  Step killed = step("zq-killed", "kill -KILL $$");
  // 137 is 128 + 9, the shell's way to report SIGKILL. It is listed as accepted so that a check of
  // the code alone would let the step pass.
  killed.ok_codes = {0, 137};
  auto k = actions::exec::run_steps(plan_of({killed}), sink);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().message, "zq-killed exited with code 137");
}

// A word that begins with "-" reaches a program as an option only when the
// planner marked it so; text from outside is a value, and refused.
TEST(OptionWords, OnlyMarkedWordsMayBeginWithADash) {
  using actions::Arg;
  // As std::string these count as text from outside, while the string literals in the cases count
  // as the planner's own words. The type decides: "-f" passes as a literal, and user_rf does not.
  const std::string user_rf = "-rf", user_sep = "--", user_dash = "-";
  struct Case {
    const char* what;
    // A marked "--" lets the values after it begin with a dash, because programs take them as
    // operands there. An unmarked "--" does not open that, and is itself refused.
    std::vector<Arg> args;
    const char* refused;  // the word named in the refusal; nullptr: accepted
  } cases[] = {
      {"a value that begins with a dash", {"-f", user_rf}, "-rf"},
      {"a lone dash as a value", {user_dash}, "-"},
      {"the planner's own options and plain values",
       {"-f", "--force", std::string("/tmp/x"), std::string("a-b")},
       nullptr},
      {"an option built at run time", {Arg::opt("--label=" + user_rf)}, nullptr},
      {"the planner's separator, then plain values", {"-y", "--", std::string("pkg")}, nullptr},
      {"a dash value after the planner's separator", {"-y", "--", user_rf, user_sep}, nullptr},
      {"a separator given as a value opens nothing", {user_sep, user_rf}, "--"},
      {"a dash value before the separator", {user_rf, "--", std::string("pkg")}, "-rf"},
      {"an empty value", {std::string()}, nullptr},
  };
  for (const auto& c : cases) {
    Step s = Step::make("rm", c.args);
    auto r = actions::check_option_words(s);
    if (!c.refused) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message;
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << c.what;
    EXPECT_EQ(r.error().message,
              fmt::format("Refused argument \"{}\" for rm: a value may not begin with \"-\"", c.refused))
        << c.what;
  }
  // A word added to args without going through the step's marks is a value.
  Step direct = Step::make("rm", {"-f"});
  direct.args.push_back("-r");
  EXPECT_FALSE(actions::check_option_words(direct));
  // The planner's last word refuses such a step too.
  Plan p = Plan::make("files", "T", "S");
  // add_step takes the word without reporting it; the refusal comes from finish, which consumes
  // the plan.
  p.add_step(Step::make("rm", {user_rf}));
  EXPECT_FALSE(std::move(p).finish());
}

TEST_F(StepsFixture, ARefusedWordStopsThePlanBeforeAnyStepRuns) {
  zorq_test::TempDir marks;
  const std::string first = (marks.path / "first").string(), seen = (marks.path / "seen").string();
  Step before = step("zq-first", "touch \"$1\"", {first});
  Step hostile = step("zq-rm", "echo \"$@\" > \"$1\"", {seen, std::string("-rf")});
  RecordingSink sink;
  auto r = actions::exec::run_steps(plan_of({before, hostile}), sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
  // This file belongs to a step whose own words are fine. Its absence shows that the words of the
  // whole plan are checked before the first program starts.
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(seen));

  // Marked options reach the program as given.
  Step marked =
      step("zq-args", "out=\"$1\"; shift; printf '%s|' \"$@\" > \"$out\"", {seen, "-n", "--", std::string("x-y")});
  auto ok = actions::exec::run_steps(plan_of({marked}), sink);
  ASSERT_TRUE(ok) << ok.error().message;
  // Each argument is printed with a bar after it, so the word borders show. The separator is
  // handed to the program, not removed.
  EXPECT_EQ(zorq_test::read_file(seen), "-n|--|x-y|");
}

TEST_F(StepsFixture, ErrorOutputIsReadToItsEndWhateverItsBytes) {
  // A burst of error lines, a bad byte early on, then the telling line last.
  Step s = step("zq-burst",
                "printf 'bad \\377 byte\\n' >&2; i=0; while [ $i -lt 3000 ]; do echo \"line $i\" >&2; i=$((i+1)); done;"
                " echo 'E: the last word' >&2; exit 1");
  RecordingSink sink;
  auto r = actions::exec::run_steps(plan_of({s}), sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "zq-burst failed: E: the last word");
  // One line with the bad byte, 3000 numbered ones and the last one: a line lost when the script
  // exits would change the count.
  EXPECT_EQ(sink.logs.size(), 3002u);
  EXPECT_EQ(sink.logs[0], "bad \xEF\xBF\xBD byte");
}

TEST_F(StepsFixture, CancellationEndsARunningStepOnlyWhenThePlanAllowsIt) {
  // exec puts sleep in place of the shell, so ending the step's process ends the sleep too and no
  // child keeps the pipes open.
  Step slow = step("zq-slow", "echo started; exec sleep 30");
  RecordingSink sink;
  auto r = [&] {
    // The log line says the program runs; the flag is set from outside.
    struct CancelOnStart : RecordingSink {
      void log(std::string_view line) override {
        RecordingSink::log(line);
        if (line == "started") cancel = true;
      }
    } s;
    return actions::exec::run_steps(plan_of({slow}, true), s);
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
  EXPECT_EQ(r.error().message, "Operation cancelled");

  // Here the flag is up before the run begins, and the message is "Cancelled" instead of
  // "Operation cancelled". With cancellable false the same flag is ignored and the run succeeds.
  sink.cancel = true;
  auto before = actions::exec::run_steps(plan_of({step("zq-quick", "echo hi")}, true), sink);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().message, "Cancelled");
  auto ignored = actions::exec::run_steps(plan_of({step("zq-quick2", "echo hi")}, false), sink);
  EXPECT_TRUE(ignored);
}

TEST_F(StepsFixture, AGrandchildHoldingThePipesDoesNotHoldTheRun) {
  core::exec::set_drain_grace(std::chrono::milliseconds(200));
  // The script exits at once, but the background sleep inherits its output pipes and holds them
  // open for 30 seconds. Reading to end of file would take that long; the drain grace limits the
  // wait.
  Step s = step("zq-daemon", "sleep 30 & echo done");
  RecordingSink sink;
  auto start = std::chrono::steady_clock::now();
  auto r = actions::exec::run_steps(plan_of({s}), sink);
  // Set again before the checks, because a failed ASSERT_TRUE returns from the test and would
  // leave the 200 ms in force for later tests.
  core::exec::set_drain_grace(std::chrono::seconds(2));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["log_tail"], nlohmann::json::array({"done"}));
  // The bound lies below the 30 seconds of the sleep and far above the grace, so a slow machine
  // still passes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(StepsFixture, RandomBytesOnBothStreamsAreReadToTheEnd) {
  std::mt19937 rng(19);
  for (int round = 0; round < 12; ++round) {
    // 1 to 200,000 bytes, so the file is not empty. The larger sizes exceed the usual pipe buffer
    // of 64 KiB on Linux, where the script blocks unless its streams are read while it runs.
    std::string bytes(1 + rng() % 200'000, '\0');
    // About one byte in seven becomes a line feed, which gives many short lines; the others take
    // any value, including zero and bytes that are not valid UTF-8.
    for (auto& c : bytes) c = static_cast<char>(rng() % 7 == 0 ? '\n' : rng() % 256);
    auto data = dir.path / ("noise" + std::to_string(round));
    zorq_test::write_file(data, bytes);
    // Odd rounds exit with 1, so both the success and the failure path have to cope with the
    // noise. The script is written anew each round under the same name.
    Step s = step("zq-noise", "cat \"$1\"; cat \"$1\" >&2; exit " + std::to_string(round % 2), {data.string()});
    RecordingSink sink;
    auto r = actions::exec::run_steps(plan_of({s}), sink);
    EXPECT_EQ(static_cast<bool>(r), round % 2 == 0);
    size_t logged = 0;
    for (const auto& l : sink.logs) {
      EXPECT_TRUE(core::util::is_valid_utf8(l));
      logged += l.size();
    }
    EXPECT_GT(logged, 0u);
  }
}

}  // namespace
