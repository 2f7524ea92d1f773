// The privileged runner against fake pkexec programs that speak (or garble)
// the helper's line protocol.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "core/exec/child.hpp"
#include "exec_support.hpp"

namespace {

using zorq_exec_test::make_script;
using zorq_exec_test::RecordingSink;

constexpr const char* kGood = R"(@@R {"result":{"n":1},"before":null,"verification":{"status":"verified","detail":"ok"}})";

struct PrivFixture : ::testing::Test {
  zorq_test::TempDir dir;
  actions::Action action = actions::Mkdir{"/tmp/zq-priv"};
  actions::Plan plan = actions::Plan::make("files", "Create folder", "s");
  std::optional<std::string> confirm;
  core::AppResult<core::store::Outcome> run(const std::string& body, RecordingSink& sink) {
    static int n = 0;
    std::string pkexec = make_script(dir.path, "pkexec" + std::to_string(n++), body);
    return actions::exec::run_privileged_with(action, plan, "/nonexistent/zorq-helper", pkexec, sink, confirm);
  }
  core::AppResult<core::store::Outcome> run(const std::string& body) {
    RecordingSink sink;
    return run(body, sink);
  }
};

// A line larger than the pipe holds, to a pkexec that ends without reading
// it: the write breaks, and the exit status still decides the answer.
TEST_F(PrivFixture, AnEndWithoutReadingTheLineIsJudgedByItsExitStatus) {
  action = actions::Mkdir{"/tmp/" + std::string(200000, 'a')};
  auto r = run("exec 0<&-; exit 126");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::PermissionDenied);
  EXPECT_EQ(r.error().message, "Administrator authentication was cancelled or not authorized");
}

TEST_F(PrivFixture, DecidesByErrorThenOutcomeThenExitCode) {
  struct Case {
    std::string body;
    std::optional<core::ErrorCode> code;  // nullopt: an outcome
    std::string message;
    std::optional<std::string> detail;
  } cases[] = {
      {"exit 126", core::ErrorCode::PermissionDenied, "Administrator authentication was cancelled or not authorized", {}},
      {"exit 127", core::ErrorCode::PermissionDenied, "Administrator authentication failed", {}},
      {std::string("echo '") + kGood + "'; exit 1", std::nullopt, "", {}},
      {std::string("echo '") + kGood + "'; echo '@@E {\"code\":\"not_found\",\"message\":\"gone\"}'",
       core::ErrorCode::NotFound, "gone", {}},
      {std::string("echo '") + kGood + "'; echo '@@R {\"result\":1}'", core::ErrorCode::CommandFailed,
       "Privileged helper exited with Some(0)", ""},
      {"echo '  oops token=abcdef123 ' >&2; exit 3", core::ErrorCode::CommandFailed,
       "Privileged helper exited with Some(3)", "oops token=[REDACTED]"},
      {"kill -KILL $$", core::ErrorCode::CommandFailed, "Privileged helper exited with None", ""},
      {"echo '@@E not json'", core::ErrorCode::Internal, "not json", {}},
      {"echo '@@E {\"message\":\"m\",\"detail\":\"d\",\"code\":\"bogus\"}'", core::ErrorCode::CommandFailed, "m", "d"},
      {"echo '@@E [1]'", core::ErrorCode::CommandFailed, "helper error", {}},
      {"echo '@@E {\"code\":\"cancelled\",\"message\":\"Operation cancelled\"}'", core::ErrorCode::Cancelled,
       "Operation cancelled", {}},
      {"echo '@@R {\"result\":1,\"verification\":[\"failed\",\"d\"]} '; exit 0", std::nullopt, "", {}},
      {"echo '@@R {\"result\":1,\"verification\":[\"failed\"]}'; exit 0", core::ErrorCode::CommandFailed,
       "Privileged helper exited with Some(0)", ""},
      {"echo '@@R {\"result\":1,\"verification\":{\"status\":\"v\",\"detail\":\"d\"}} x'", core::ErrorCode::CommandFailed,
       "Privileged helper exited with Some(0)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = run(c.body);
    if (!c.code) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, *c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().detail, c.detail);
  }
}

TEST_F(PrivFixture, ProtocolLinesReachTheTask) {
  RecordingSink sink;
  plan.risk = core::Risk::Critical;
  plan.set_confirm("REMOVE");
  plan.removes = {"a", "b"};
  confirm = "REMOVE";
  const std::string action_file = (dir.path / "action").string();
  auto r = run("read line; printf '%s\\n' \"$line\" > " + action_file +
                   "\necho '@@P 150 Copying'; echo '@@P abc some text'; echo '@@P 40'; echo plain; echo '@@L hello';"
                   " echo '@@C1'; echo '@@C0'; echo '@@C'; echo '@@Cxx1'; printf '@@L crlf\\r\\n'; echo '@@'; echo '" +
                   kGood + "'",
               sink);
  ASSERT_TRUE(r) << r.error().message;
  // One line: the action, the digest of the plan the user confirmed and what
  // the user typed.
  const std::string line = zorq_test::read_file(action_file);
  ASSERT_TRUE(line.ends_with("\n"));
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  auto sent = nlohmann::json::parse(line);
  EXPECT_EQ(sent, nlohmann::json({{"action", action.to_value()},
                                  {"plan", actions::exec::plan_digest(action, plan)},
                                  {"confirm", "REMOVE"}}));
  ASSERT_EQ(sink.reports.size(), 3u);
  EXPECT_EQ(sink.reports[0].percent, 150.0);
  EXPECT_EQ(sink.reports[0].stage, "Copying");
  EXPECT_EQ(sink.reports[1].percent, std::nullopt);
  EXPECT_EQ(sink.reports[1].stage, "some text");
  EXPECT_EQ(sink.reports[2].percent, 40.0);
  EXPECT_EQ(sink.reports[2].stage, "");
  EXPECT_EQ(sink.logs, (std::vector<std::string>{"hello", "crlf"}));
  EXPECT_EQ(sink.cancellable, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(*r->result, nlohmann::json({{"n", 1}}));
  EXPECT_EQ(r->verification.detail, "ok");
}

// Root has its own settings: a system cleanup line carries the user's, and
// an unreadable exclusion list stops the run before pkexec starts.
TEST_F(PrivFixture, SystemCleanupLineCarriesTheUsersSettings) {
  zorq_test::ScopedEnv config("ZORQ_CONFIG_DIR", (dir.path / "config").c_str());
  zorq_test::write_file(dir.path / "config/cleanup-exclusions.json", R"(["/var/log/keep"])");
  action = actions::CleanupSystem{{"old_logs"}};
  const std::string action_file = (dir.path / "action").string();
  auto r = run("read line; printf '%s\\n' \"$line\" > " + action_file + "; echo '" + kGood + "'");
  ASSERT_TRUE(r) << r.error().message;
  auto sent = nlohmann::json::parse(zorq_test::read_file(action_file))["action"];
  EXPECT_EQ(sent["kind"], "cleanup_system");
  EXPECT_EQ(sent["categories"], nlohmann::json({"old_logs"}));
  EXPECT_EQ(sent["exclusions"], nlohmann::json({"/var/log/keep"}));
  EXPECT_TRUE(sent["log_retention_days"].is_number_unsigned());

  zorq_test::write_file(dir.path / "config/cleanup-exclusions.json", "[");
  const std::string started = (dir.path / "started").string();
  auto refused = run("touch " + started + "; echo '" + std::string(kGood) + "'");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("Cleanup exclusions cannot be read: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(started));
}

TEST_F(PrivFixture, CancelIsSentOnceWhileTheHelperRuns) {
  struct CancelWhenAllowed : RecordingSink {
    void set_cancellable(bool c) override {
      RecordingSink::set_cancellable(c);
      if (c) cancel = true;
    }
  } sink;
  const std::string seen = (dir.path / "seen").string();
  auto r = run("read action; echo '@@C1'; while read l; do echo \"$l\" >> " + seen +
                   "; echo '@@E {\"code\":\"cancelled\",\"message\":\"Operation cancelled\"}'; exit 0; done",
               sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
  EXPECT_EQ(zorq_test::read_file(seen), "CANCEL\n");
}

TEST_F(PrivFixture, OutputHeldByADaemonOrGarbledNeverHoldsTheRun) {
  core::exec::set_drain_grace(std::chrono::milliseconds(200));
  auto daemon = run(std::string("sleep 30 & echo '") + kGood + "'; exit 0");
  EXPECT_TRUE(daemon);
  // After bad bytes nothing more is acted on, but all is read so the helper ends.
  auto bad = run(std::string("printf 'x\\377\\n'; echo '") + kGood +
                 "'; head -c 3000000 /dev/zero | tr '\\0' 'a'; exit 0");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Privileged helper exited with Some(0)");
  // A result after an overlong line still counts.
  auto big = run(std::string("head -c 20000000 /dev/zero | tr '\\0' 'a'; echo; echo '") + kGood + "'");
  EXPECT_TRUE(big);
  core::exec::set_drain_grace(std::chrono::seconds(2));
}

TEST_F(PrivFixture, RandomOutputNeverCrashesOrHangs) {
  std::mt19937 rng(1904);
  const char* prefixes[] = {"@@R ", "@@E ", "@@P ", "@@L ", "@@C", "{\"result\":", "\xff", "\r\n", "\n"};
  for (int round = 0; round < 25; ++round) {
    std::string bytes;
    size_t n = 1 + rng() % 400'000;
    while (bytes.size() < n) {
      if (rng() % 3 == 0) bytes += prefixes[rng() % std::size(prefixes)];
      else bytes.push_back(static_cast<char>(rng() % 256));
    }
    if (round % 5 == 0) bytes.append(1'500'000, 'z');  // a megabyte line with no end
    auto data = dir.path / ("noise" + std::to_string(round));
    zorq_test::write_file(data, bytes);
    RecordingSink sink;
    auto r = run("cat '" + data.string() + "'; cat '" + data.string() + "' >&2; exit " + std::to_string(rng() % 130),
                 sink);
    if (!r) {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

TEST(HelperError, ReadsTheErrorObject) {
  auto e = actions::exec::helper_error(R"({"code":"protected","message":"no","recovery":"r","detail":5})");
  EXPECT_EQ(e.code, core::ErrorCode::Protected);
  EXPECT_EQ(e.message, "no");
  EXPECT_EQ(e.recovery, std::optional<std::string>("r"));
  EXPECT_EQ(e.detail, std::nullopt);
}

}  // namespace
