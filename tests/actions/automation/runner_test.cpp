/*
 * Sends automation rules through the runner and checks what a run leaves behind: the task, the
 * stored rule, the run log and the notes. The usual path is to build a rule from a patch, store
 * it, start it with run_as_task, wait until no task runs, and then read those places back. Hooks
 * can take the place of the action pipeline, the wait between retries and the host, so a test can
 * stage failures and delays. Two tests call run_body directly with their own sink and judge the
 * returned value instead of a task.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "actions/automation/engine.hpp"
#include "actions/automation/queries.hpp"
#include "actions/automation/runner.hpp"
#include "actions/exec_support.hpp"
#include "core/tasks.hpp"
#include "modules/fake_tools.hpp"
#include "support.hpp"

namespace {
using auto_test::AutoTest;
using nlohmann::json;

class AutomationRunner : public AutoTest {
 protected:
  // Waits for running tasks to end before looking the id up, so the caller sees a final state. An
  // unknown id is recorded as a failure and yields a default Task, because ASSERT cannot be used
  // in a function that returns a value.
  core::tasks::Task finished(const std::string& id) {
    wait_tasks();
    auto t = core::tasks::get(id);
    EXPECT_TRUE(t) << id;
    return t.value_or(core::tasks::Task{});
  }
};

TEST_F(AutomationRunner, NotifyRunRecordsEverywhere) {
  auto r = rule({{"id", "n1"}, {"name", "Tea time"}});
  store({r});
  const std::string task_id = automation::run_as_task(r, 0);
  auto task = finished(task_id);
  EXPECT_EQ(task.title, "Automation: Tea time");
  EXPECT_EQ(task.module, "automation");
  EXPECT_EQ(task.status, core::tasks::Status::Success);
  ASSERT_TRUE(task.result);
  EXPECT_EQ(*task.result, (json{{"detail", "Notification sent"}}));
  EXPECT_FALSE(task.error);

  // The outcome is written back to the saved rule with this id, so the rule has to be stored
  // before the run starts. The check reads that saved copy, not the local r.
  auto stored_r = stored_rule("n1");
  EXPECT_EQ(stored_r.last_result, "success");
  EXPECT_EQ(stored_r.last_detail, "Notification sent");

  auto lines = runs();
  ASSERT_EQ(lines.size(), 1u);
  const json& line = lines[0];
  EXPECT_EQ(line["id"], "n1");
  EXPECT_EQ(line["name"], "Tea time");
  EXPECT_EQ(line["action"], "notify");
  EXPECT_EQ(line["result"], "success");
  EXPECT_EQ(line["attempt"], 1);
  EXPECT_TRUE(line["duration_ms"].is_number_integer());
  EXPECT_TRUE(line.contains("ts"));

  auto n = notes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].title, "Tea time");
  EXPECT_EQ(n[0].body, "hello");
  EXPECT_EQ(n[0].category, "maintenance");
  EXPECT_EQ(n[0].module, "automation");
}

// A secret in a failure reaches no stored or shown text.
TEST_F(AutomationRunner, FailureIsRedactedEverywhere) {
  // The same secret sits in both the message and the detail, so masking just one of the two would
  // still let it through.
  automation::RunnerHooks hooks{[](const json&) -> core::AppResult<std::string> {
                                  return core::AppError::make(core::ErrorCode::CommandFailed,
                                                              "login failed password=hunter2")
                                      .with_detail("token=hunter2");
                                },
                                {}};
  // In a merge patch null deletes a key: the base rule's "hello" message goes, and the action is
  // left with its type alone.
  auto r = rule({{"id", "f1"}, {"name", "Upgrade"}, {"action", {{"type", "apt_upgrade"}, {"message", nullptr}}}});
  store({r});
  auto task = finished(automation::run_as_task(r, 0, hooks));
  EXPECT_EQ(task.status, core::tasks::Status::Failed);
  ASSERT_TRUE(task.result && task.error);
  const std::string shown[] = {task.result->dump(), task.error->dump(), *stored_rule("f1").last_detail,
                               runs().at(0).dump(), notes().at(0).body};
  // Both checks are needed: the first would also pass on an empty text, and the second shows that
  // the failure was recorded with the secret masked.
  for (const auto& s : shown) {
    EXPECT_EQ(s.find("hunter2"), std::string::npos) << s;
    EXPECT_NE(s.find("[REDACTED]"), std::string::npos) << s;
  }
  EXPECT_EQ(notes().at(0).title, "Automation failed: Upgrade");
  EXPECT_EQ(notes().at(0).severity, "warning");
  EXPECT_EQ(runs().at(0)["result"], "failed");
}

TEST_F(AutomationRunner, FailedRunsRetryUntilTheirAttemptsAreSpent) {
  std::mutex mu;
  std::vector<std::chrono::minutes> waits;
  // The second hook takes the place of the wait between attempts. It notes the minutes asked for
  // and returns at once, so no attempt is really delayed.
  automation::RunnerHooks hooks{
      [](const json&) -> core::AppResult<std::string> { return core::AppError::invalid("no"); },
      [&](std::chrono::minutes m) {
        std::lock_guard lk(mu);
        waits.push_back(m);
      }};
  auto r = rule({{"id", "rt"},
                 {"retry", {{"max", 3}, {"delay_minutes", 0}}},
                 {"action", {{"type", "snap_refresh"}, {"message", nullptr}}}});
  store({r});
  automation::run_as_task(r, 0, hooks);
  // The log lines are awaited first because wait_tasks looks only at the running count: a moment
  // with no task running between two attempts would end that wait too early.
  zorq_test::eventually([&] { return runs().size() >= 3; }, std::chrono::seconds(60), std::chrono::milliseconds(5));
  wait_tasks();
  auto lines = runs();
  ASSERT_EQ(lines.size(), 3u);
  std::vector<int> attempts;
  for (const auto& l : lines) attempts.push_back(l["attempt"]);
  EXPECT_EQ(attempts, (std::vector<int>{3, 2, 1}));  // newest first
  EXPECT_EQ(lines[0]["detail"], "no ");
  auto n = notes();
  ASSERT_EQ(n.size(), 1u) << "repeats of one failure fold into one note";
  EXPECT_EQ(n[0].count, 3u);
  std::lock_guard lk(mu);
  // Three attempts have two waits between them, and the configured delay of 0 minutes is raised to
  // 1 for both.
  EXPECT_EQ(waits, (std::vector<std::chrono::minutes>{std::chrono::minutes(1), std::chrono::minutes(1)}));
}

TEST_F(AutomationRunner, UnknownActionFailsWithItsText) {
  auto r = rule({{"id", "u1"}, {"action", {{"type", "dance"}}}});
  store({r});
  auto task = finished(automation::run_as_task(r, 0));
  EXPECT_EQ(task.status, core::tasks::Status::Failed);
  // The stored detail ends in a space that the task's error message does not have, so the two
  // expectations differ on purpose.
  EXPECT_EQ(stored_rule("u1").last_detail, "unknown action ");
  EXPECT_EQ((*task.error)["message"], "unknown action");
}

TEST_F(AutomationRunner, ActionsHandedToThePipeline) {
  std::mutex mu;
  std::vector<json> seen;
  automation::RunnerHooks hooks{[&](const json& a) -> core::AppResult<std::string> {
                                  std::lock_guard lk(mu);
                                  seen.push_back(a);
                                  return std::string("t9");
                                },
                                {}};
  const json cases[] = {
      {{"type", "update_index"}},
      {{"type", "snap_refresh"}},
      {{"type", "cleanup_system"}, {"categories", {"apt_cache", 3, "old_logs"}}},
  };
  // These rules are never stored: the run works from the rule it is given. The base rule's "hello"
  // message is still in their actions, as no patch removes it.
  for (const auto& a : cases) {
    auto task = finished(automation::run_as_task(rule({{"id", "p"}, {"action", a}}), 0, hooks));
    // The string the hook returns is taken as the id of the started task and worked into the
    // detail, so "t9" becomes "Started task t9 (see Tasks)".
    EXPECT_EQ((*task.result)["detail"], "Started task t9 (see Tasks)");
  }
  std::lock_guard lk(mu);
  // The pipeline gets a new object, not the rule's action: update_index becomes apt_update_index,
  // the leftover message is gone, and the number 3 is dropped from the categories because it is
  // not a string.
  EXPECT_EQ(seen, (std::vector<json>{{{"kind", "apt_update_index"}},
                                     {{"kind", "snap_refresh"}},
                                     {{"kind", "cleanup_system"}, {"categories", {"apt_cache", "old_logs"}}}}));
}

// The run's detail counts in the singular or the plural as the number needs.
TEST_F(AutomationRunner, CheckDetailsCountInWords) {
  zorq_test::TempDir root;  // no mount and no sensor: nothing of this machine's
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  automation::RunnerHooks hooks{{}, {}, tools.host(root.path)};
  zorq_exec_test::RecordingSink sink;
  auto detail = [&](const char* type) {
    auto out = automation::run_body(rule({{"action", {{"type", type}, {"message", nullptr}}}}), sink, hooks);
    // Success text and error message come back through the same string, so an unexpected failure
    // shows its reason in the comparison.
    return out ? *out : out.error().message;
  };
  EXPECT_EQ(detail("storage_scan"), "Usage recorded; 0 low-space mounts");

  // Each kernel log search whose words the fake journalctl knows finds one message.
  const std::pair<const char*, const char*> checks[] = {
      {"NONE", "0 issues"}, {"firmware", "1 issue"}, {"firmware*|*Machine", "2 issues"}};
  for (const auto& [words, want] : checks) {
    // The words land between two stars in a shell case pattern. "firmware*|*Machine" therefore
    // becomes *firmware*|*Machine*, two alternatives that match two searches, while NONE matches
    // none. Adding the tool again under the same name replaces the script of the round before.
    tools.add("journalctl", std::string("case \"$*\" in *") + words + "*) echo found ;; esac\n");
    EXPECT_EQ(detail("hardware_check"), want) << words;
  }
}

}  // namespace

namespace {

// Reports cancellation from the first time it is asked and discards log and progress, so a body
// that polls its sink has to stop at its first check.
struct ArCancelledSink : core::tasks::ProgressSink {
  void log(std::string_view) override {}
  void progress(std::optional<double>, std::string_view) override {}
  bool cancelled() const override { return true; }
};

// A report rule without a kind saves a weekly report and says where.
TEST_F(AutomationRunner, ReportRuleSavesAWeeklyReport) {
  auto r = rule({{"id", "rep"}, {"action", {{"type", "report"}, {"message", nullptr}}}});
  auto task = finished(automation::run_as_task(r, 0));
  ASSERT_EQ(task.status, core::tasks::Status::Success) << (task.error ? task.error->dump() : "");
  const std::string detail = (*task.result)["detail"];
  ASSERT_TRUE(detail.starts_with("Saved ")) << detail;
  // "Saved " is six characters long, so the rest of the detail is the path itself.
  const std::string path = detail.substr(6);
  EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("weekly-")) << path;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  bool noted = false;
  // Looks through the whole list, so the check depends neither on the order of the notes nor on
  // how many others the run added.
  for (const auto& n : notes()) noted = noted || (n.title == "Report generated" && n.body == path);
  EXPECT_TRUE(noted);
}

// Bodies that take the sink end early when the task is cancelled.
TEST_F(AutomationRunner, CancelledDiagnosticsEndTheBodyEarly) {
  ArCancelledSink sink;
  auto out = automation::run_body(rule({{"action", {{"type", "diagnostics"}, {"message", nullptr}}}}), sink);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, core::ErrorCode::Cancelled);
}

}  // namespace
