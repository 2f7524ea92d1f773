// The command runner against real tools present on every Linux machine.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "core/tool_failure.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"

using namespace std::chrono_literals;
using core::ErrorCode;
using core::exec::CommandOutput;
namespace exec = core::exec;

namespace {

constexpr auto kQuick = 10s;

// Every runner test runs twice: with pidfds, and with the status-polling
// path used on kernels without them.
class Runner : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { core::exec::detail::set_pidfd_enabled(GetParam()); }
  void TearDown() override { core::exec::detail::set_pidfd_enabled(true); }
};
INSTANTIATE_TEST_SUITE_P(Wait, Runner, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "pidfd" : "polling"; });

bool process_alive(pid_t pid) {
  // A reaped child has no /proc entry; a zombie would still have one.
  struct stat st;
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

pid_t read_pid(const std::filesystem::path& p) {
  for (int i = 0; i < 200; ++i) {
    auto s = zorq_test::read_file(p);
    if (!s.empty() && s.back() == '\n') return static_cast<pid_t>(std::stol(s));
    std::this_thread::sleep_for(5ms);
  }
  return -1;
}

}  // namespace

TEST_P(Runner, ExitCodesPassThrough) {
  struct Case {
    std::string script;
    int code;
  } cases[] = {
      {"exit 0", 0}, {"exit 1", 1}, {"exit 3", 3}, {"exit 42", 42}, {"exit 255", 255},
      // Killed by a signal: the shell's convention, 128 + signal.
      {"kill -9 $$", 128 + SIGKILL},
  };
  for (auto& c : cases) {
    auto r = exec::run("sh", {"-c", c.script}, kQuick);
    ASSERT_TRUE(r.ok()) << c.script << ": " << r.error().text();
    EXPECT_EQ(r->code, c.code) << c.script;
  }
  auto t = exec::run("true", {}, kQuick);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->code, 0);
  EXPECT_EQ(t->out, "");
}

TEST_P(Runner, CapturesBothStreamsAndStdinIsNull) {
  auto r = exec::run("sh", {"-c", "printf 'out\\n'; printf 'err\\n' >&2; exit 5"}, kQuick);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->code, 5);
  // cat would wait forever on an inherited terminal or pipe.
  auto c = exec::run("cat", {}, kQuick);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->out, "");
  EXPECT_EQ(c->code, 0);
}

TEST_P(Runner, ArgumentsReachTheProgramVerbatim) {
  std::vector<std::string> nasty = {"a;b", "$(echo pwned)", "`id`", "*", "x y", "'q\"", "", "-n"};
  for (auto& arg : nasty) {
    auto r = exec::run("printf", {"[%s]", arg}, kQuick);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->out, "[" + arg + "]");
  }
}

TEST_P(Runner, LocaleIsForcedToCUtf8) {
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
  ::setenv("ZORQ_PROBE", "kept", 1);
  auto r = exec::run("sh", {"-c", "printf '%s|%s|%s' \"$LC_ALL\" \"$LANG\" \"$ZORQ_PROBE\""}, kQuick);
  ::unsetenv("LC_ALL");
  ::unsetenv("LANG");
  ::unsetenv("ZORQ_PROBE");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "C.UTF-8|C.UTF-8|kept");
  // Exactly one LC_ALL and one LANG reach the child.
  auto env = exec::run("env", {}, kQuick);
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(env->out.find("LC_ALL="), env->out.rfind("LC_ALL="));
}

TEST_P(Runner, TimeoutKillsAndReapsTheChild) {
  zorq_test::TempDir dir;
  auto pidfile = dir.path / "pid";
  auto quick = exec::run("sleep", {"30"}, 300ms);
  ASSERT_FALSE(quick.ok());
  EXPECT_EQ(quick.error().code, ErrorCode::Timeout);
  // Whole seconds only: 0.3 s reads as 0.
  EXPECT_EQ(quick.error().message, "sleep timed out after 0s");
  EXPECT_FALSE(quick.error().detail);
  // Long enough for the shell to note its pid even on a loaded machine, far
  // shorter than the sleep.
  auto t0 = std::chrono::steady_clock::now();
  auto r = exec::run("sh", {"-c", "echo $$ > \"$1\"; exec sleep 60", "sh", pidfile.string()}, 3s);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Timeout);
  EXPECT_EQ(r.error().message, "sh timed out after 3s");
  EXPECT_LT(took, 30s);
  pid_t pid = read_pid(pidfile);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(process_alive(pid));
}

TEST_P(Runner, ExitWithinTheTimeoutIsNotATimeout) {
  auto r = exec::run("sleep", {"0.05"}, 5s);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->code, 0);
}

TEST_P(Runner, LargeOutputOnBothStreamsDoesNotStall) {
  zorq_test::TempDir dir;
  std::string big;
  for (int i = 0; big.size() < 5'000'000; ++i) big += "line " + std::to_string(i) + "\n";
  zorq_test::write_file(dir.path / "big", big);
  auto f = (dir.path / "big").string();
  // Both pipes fill far beyond their 64 KiB while the other is written.
  auto r = exec::run("sh", {"-c", "cat \"$1\"; cat \"$1\" >&2; cat \"$1\"", "sh", f}, kQuick);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, big + big);
  EXPECT_EQ(r->err, big);
}

TEST_P(Runner, CappedOutputStopsTheChild) {
  struct CapCase {
    std::vector<std::string> args;
    size_t cap;
    std::string want;
    bool cut;
  };
  std::string abc;
  while (abc.size() < 100'000) abc += "abc\n";
  const CapCase cases[] = {
      // yes never ends by itself: only the cap can stop it before the time-out.
      {{"yes", "abc"}, 100'000, abc, true},
      // A cut inside a character goes back to its start.
      {{"yes", "\u00e9"}, 4, "\u00e9\n", true},
      {{"printf", "hello"}, 5, "hello", false},
      {{"printf", "hello"}, 0, "", true},
  };
  for (const auto& c : cases) {
    auto r = exec::run_capped(c.args[0], {c.args.begin() + 1, c.args.end()}, kQuick, c.cap);
    ASSERT_TRUE(r.ok()) << c.args[0] << ": " << r.error().text();
    EXPECT_EQ(r->out, c.want) << c.args[0] << " " << c.cap;
    EXPECT_EQ(r->stdout_cut, c.cut) << c.args[0] << " " << c.cap;
    if (c.cut && c.cap > 0) { EXPECT_EQ(r->code, 128 + SIGKILL); }
  }
  // The plain runner keeps everything.
  auto whole = exec::run("sh", {"-c", "yes | head -c 300000"}, kQuick);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->out.size(), 300'000u);
  EXPECT_FALSE(whole->stdout_cut);
}

TEST_P(Runner, InvalidUtf8IsReplaced) {
  auto r = exec::run("printf", {"ok\\377\\376-\\342\\202-\\303\\251"}, kQuick);
  ASSERT_TRUE(r.ok());
  // Each maximal bad subsequence becomes one U+FFFD; valid text stays.
  EXPECT_EQ(r->out, "ok\uFFFD\uFFFD-\uFFFD-\u00e9");
}

TEST_P(Runner, OutputLeftByAGrandchildAfterExitIsKept) {
  auto r = exec::run("sh", {"-c", "(sleep 0.2; echo late) & echo early"}, kQuick);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "early\nlate\n");
}

TEST_P(Runner, InputReachesStdinWhileOutputIsCollected) {
  std::string big;
  for (int i = 0; big.size() < 3'000'000; ++i) big += "in " + std::to_string(i) + "\n";
  // cat answers as it reads: the input and output pipes fill at the same time.
  auto r = exec::run_input("cat", {}, big, kQuick);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->out, big);
  auto empty = exec::run_input("cat", {}, "", kQuick);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->out, "");
}

TEST_P(Runner, InputTheChildNeverReadsIsDropped) {
  // The child exits without reading: the write hits a closed pipe, which must
  // neither kill this process nor turn into an error.
  std::string big(1'000'000, 'x');
  auto r = exec::run_input("sh", {"-c", "exec 0<&-; echo done"}, big, kQuick);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->out, "done\n");
  EXPECT_EQ(r->code, 0);
}

TEST_P(Runner, InputRunIsKilledAfterItsTimeout) {
  auto r = exec::run_input("sh", {"-c", "read line; exec sleep 5"}, "one line\n", 300ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Timeout);
}

TEST(Exec, MissingToolsNameTheirPackage) {
  struct Case {
    std::string program, message, recovery;
  } cases[] = {
      {"zorq-no-such-tool", "'zorq-no-such-tool' is not installed",
       "Install it with: sudo apt install the package providing it"},
      {"/opt/zorq-nowhere/tool", "'/opt/zorq-nowhere/tool' is not installed",
       "Install it with: sudo apt install the package providing it"},
      {"./zorq-missing", "'./zorq-missing' is not installed",
       "Install it with: sudo apt install the package providing it"},
  };
  for (auto& c : cases) {
    for (int runner = 0; runner < 3; ++runner) {
      core::AppError e;
      if (runner == 0) e = exec::run(c.program, {}, kQuick).error();
      if (runner == 1) e = exec::run_checked(c.program, {}).error();
      if (runner == 2) e = exec::run_json(c.program, {}).error();
      EXPECT_EQ(e.code, ErrorCode::MissingDependency) << c.program;
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.recovery.value_or(""), c.recovery);
    }
  }
  if (!exec::command_exists("smartctl")) {
    auto e = exec::run("smartctl", {"-a"}, kQuick).error();
    EXPECT_EQ(e.recovery.value_or(""), "Install it with: sudo apt install smartmontools");
  }
}

TEST(Exec, StartFailureIsCommandFailed) {
  zorq_test::TempDir dir;
  // Exists but cannot be executed.
  auto f = dir.path / "not-a-program";
  zorq_test::write_file(f, "data");
  ::chmod(f.c_str(), 0644);
  auto r = exec::run(f.string(), {}, kQuick);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::CommandFailed);
  EXPECT_EQ(r.error().message.rfind("failed to start " + f.string() + ": ", 0), 0u)
      << r.error().message;
  auto d = exec::run(dir.path.string(), {}, kQuick);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().code, ErrorCode::CommandFailed);
}

TEST(Exec, NulBytesNeverReachTheSystem) {
  using namespace std::string_literals;
  // A NUL would cut the text short for the system: "ls\0x" would run ls and
  // an argument "a\0b" would reach the program as "a".
  EXPECT_FALSE(exec::find_program("ls\0x"s).has_value());
  EXPECT_FALSE(exec::find_program("/bin/sh\0x"s).has_value());
  auto m = exec::run("ls\0x"s, {}, kQuick);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().code, ErrorCode::MissingDependency);
  auto a = exec::run("printf", {"%s"s, "a\0b"s}, kQuick);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().code, ErrorCode::CommandFailed);
  EXPECT_EQ(a.error().message.rfind("failed to start printf: ", 0), 0u) << a.error().message;
  auto s = exec::run_streaming("printf", {"%s"s, "a\0b"s}, {}, {}, {}, false);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::CommandFailed);
  auto e = exec::run_streaming("true", {}, {{"ZORQ_X"s, "a\0b"s}}, {}, {}, false);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().code, ErrorCode::CommandFailed);
}

TEST(Exec, ClassifyFailure) {
  struct Case {
    std::string program, stderr_text;
    int code;
    ErrorCode expect;
  } cases[] = {
      {"ls", "ls: cannot open: Permission denied\n", 1, ErrorCode::PermissionRequired},
      {"ls", "permission denied", 1, ErrorCode::PermissionRequired},
      {"ls", "PERMISSION DENIED", 1, ErrorCode::CommandFailed},
      {"apt", "E: must be root", 100, ErrorCode::PermissionRequired},
      {"systemctl", "Access denied", 1, ErrorCode::PermissionRequired},
      {"x", "authentication required", 1, ErrorCode::PermissionRequired},
      {"x", "Not authorized", 1, ErrorCode::PermissionRequired},
      {"pkexec", "", 127, ErrorCode::PermissionRequired},
      {"other", "no such thing", 127, ErrorCode::CommandFailed},
      {"anything", "", 126, ErrorCode::PermissionRequired},
      {"false", "", 1, ErrorCode::CommandFailed},
  };
  for (auto& c : cases) {
    auto e = exec::classify_failure(c.program, CommandOutput{"", c.stderr_text, c.code});
    EXPECT_EQ(e.code, c.expect) << c.program << " / " << c.stderr_text;
    EXPECT_EQ(e.message, c.program + " exited with code " + std::to_string(c.code));
    ASSERT_TRUE(e.detail.has_value());
    EXPECT_FALSE(e.recovery);
  }
  auto neg = exec::classify_failure("x", CommandOutput{"", "  \u3000boom\n\t", -1});
  EXPECT_EQ(neg.message, "x exited with code -1");
  EXPECT_EQ(*neg.detail, "boom");
}

TEST(Exec, FailuresSaidInWordsKeepTheToolText) {
  const std::string no_init =
      "System has not been booted with systemd as init system (PID 1). Can't operate.\n"
      "Failed to connect to bus: Host is down\n";
  const struct {
    const char* program;
    std::string err;
    std::optional<std::string> meaning;
  } cases[] = {
      {"systemctl", no_init, "This system does not run systemd, so services cannot be listed or changed"},
      {"loginctl", "Failed to connect to bus: Host is down", "This system does not run systemd, so login sessions cannot be listed"},
      {"journalctl", no_init, "This system does not run systemd, so the system journal cannot be read"},
      {"some-tool", no_init, "This system does not run systemd, so some-tool cannot answer"},
      {"systemctl", "Failed to connect to bus: No medium found", std::nullopt},
      {"systemctl", "Unit cups.service not found.", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exec::failure_meaning(c.program, c.err), c.meaning) << c.program << " / " << c.err;
    auto e = exec::classify_failure(c.program, CommandOutput{"", c.err, 1});
    if (!c.meaning) continue;
    EXPECT_EQ(e.code, ErrorCode::NotAvailable);
    EXPECT_EQ(e.message, *c.meaning);
    EXPECT_EQ(*e.detail, core::util::trim(c.err));
    std::string one_line = core::util::trim(c.err);
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    EXPECT_EQ(core::envelope::tool_failure(e, nullptr).value["_availability"]["reason"], *c.meaning + "\nDetails: " + one_line);
  }
}

TEST(Exec, FailureDetailIsRedactedThenCapped) {
  // Long detail: 4000 bytes plus the ellipsis.
  auto e = exec::classify_failure("x", CommandOutput{"", std::string(5000, 'e'), 1});
  EXPECT_EQ(*e.detail, std::string(4000, 'e') + "…");

  // A key whose END line lies past the cut: shortening first would leave the
  // key's body in the detail.
  std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (int i = 0; i < 40; ++i) key += std::string(64, 'K') + "\n";
  key += "-----END OPENSSH PRIVATE KEY-----";
  std::string err = std::string(3500, 'n') + "\n" + key + "\npassword=hunter2\n";
  auto k = exec::classify_failure("x", CommandOutput{"", err, 1});
  EXPECT_EQ(k.detail->find("KKKK"), std::string::npos);
  EXPECT_NE(k.detail->find("[REDACTED PRIVATE KEY]"), std::string::npos);
  EXPECT_NE(k.detail->find("password=[REDACTED]"), std::string::npos);
  EXPECT_EQ(k.detail->find("hunter2"), std::string::npos);
  EXPECT_LE(k.detail->size(), 4000u + 3);
}

TEST(Exec, RunCheckedClassifiesRealExits) {
  auto ok = exec::run_checked("sh", {"-c", "echo hi; echo noise >&2"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "hi\n");
  auto denied = exec::run_checked("sh", {"-c", "echo 'open: Permission denied' >&2; exit 1"});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().code, ErrorCode::PermissionRequired);
  EXPECT_EQ(denied.error().message, "sh exited with code 1");
  EXPECT_EQ(denied.error().detail.value_or("?"), "open: Permission denied");
  auto failed = exec::run_checked("sh", {"-c", "exit 4"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, ErrorCode::CommandFailed);
  EXPECT_EQ(failed.error().detail.value_or("?"), "");
}

TEST(Exec, RunJson) {
  auto v = exec::run_json("printf", {"  {\"a\": [1, 2]}\n"});
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_EQ((*v)["a"][1], 2);
  for (std::string bad : {"{\"a\":1}{\"b\":2}", "", "{\"a\":1} x"}) {
    auto r = exec::run_json("printf", {bad});
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().code, ErrorCode::Internal);
    EXPECT_EQ(r.error().message.rfind("printf returned invalid JSON: ", 0), 0u)
        << r.error().message;
  }
  auto exit = exec::run_json("sh", {"-c", "echo '{}'; exit 2"});
  ASSERT_FALSE(exit.ok());
  EXPECT_EQ(exit.error().code, ErrorCode::CommandFailed);
}

TEST(Exec, Truncate) {
  EXPECT_EQ(exec::truncate("short", 10), "short");
  EXPECT_EQ(exec::truncate("exactly10!", 10), "exactly10!");
  EXPECT_EQ(exec::truncate("abcdef", 3), "abc…");
  // "é" is two bytes at positions 2..3: a cut at 3 steps back to 2.
  EXPECT_EQ(exec::truncate("ab\u00e9cd", 3), "ab…");
  // A cut at 0 inside nothing.
  EXPECT_EQ(exec::truncate("\u20ac", 1), "…");
  EXPECT_EQ(exec::truncate("abc", 0), "…");
}
