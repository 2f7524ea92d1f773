/*
 * Runs the automation queries against rules written straight into the store, then checks both the
 * reply and what the store holds afterwards. Most calls go by name through app::query, so argument
 * checks are covered along with the action itself. Tests that need a chosen log, clock or set of
 * tools call the automation functions directly. A started run finishes in a background task, so
 * those tests wait for the tasks before they read its outcome.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/history.hpp"
#include "core/util/time.hpp"
#include "actions/automation/queries.hpp"
#include "modules/automation/runs.hpp"
#include "modules/mod.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
using auto_test::AutoTest;
using nlohmann::json;

class AutomationQueries : public AutoTest {
 protected:
  // The whole-registry road, as the front end and the command line take it.
  core::AppResult<json> q(const std::string& name, const json& args = json::object()) {
    return app::query(name, args);
  }
  // The newest entry is asked for alone. at(0) throws on an empty log, which fails the test
  // instead of reading an element that is not there.
  std::string last_audit() { return core::history::audit_log().read_recent(1).at(0)["event"]; }
};

TEST_F(AutomationQueries, DeleteToggleAndTheirRefusals) {
  // Two rules share the id "a", which writing the store directly makes possible. Deletion goes by
  // id, so one call has to take both and leave "b" alone.
  store({rule({{"id", "a"}}), rule({{"id", "b"}}), rule({{"id", "a"}, {"name", "twin"}})});
  auto t = q("automation.toggle", {{"id", "b"}});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->at("data")["enabled"], false) << "toggle without enabled disables";
  EXPECT_EQ(t->at("data")["trigger_text"], "When Zerlap Orvan or its agent starts");
  EXPECT_FALSE(stored_rule("b").enabled);

  auto d = q("automation.delete", {{"id", "a"}});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->at("data"), (json{{"deleted", "a"}}));
  EXPECT_EQ(stored().size(), 1u) << "both rules of that id go";
  EXPECT_EQ(last_audit(), "automation_deleted");

  // Taken after the successful toggle and delete, so the comparison at the end covers the refused
  // calls alone.
  const std::string before = zorq_test::read_file(automation::store_path());
  // Each query is refused in two ways: an id that no rule has, and no id at all. The second is
  // answered with the argument's name, not with "Not found".
  for (const char* name : {"automation.delete", "automation.toggle", "automation.run_now", "automation.approve"}) {
    auto r = q(name, {{"id", "zz"}});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "Not found") << name;
    auto missing = q(name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing argument 'id'");
  }
  // Compares the file's text, so even a rewrite that changed nothing but the layout would show.
  EXPECT_EQ(zorq_test::read_file(automation::store_path()), before);
}

TEST_F(AutomationQueries, ApproveAndRejectAPendingRun) {
  // It is pending_since that marks a waiting run. "idle" has none, so the pending list holds two
  // of the three rules.
  store({rule({{"id", "p1"}, {"require_approval", true}, {"pending_since", "2026-06-10T03:00:00+02:00"}}),
         rule({{"id", "p2"}, {"require_approval", true}, {"pending_since", "2026-06-10T03:00:00+02:00"}}),
         rule({{"id", "idle"}})});
  auto pending = q("automation.pending");
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->at("data").size(), 2u);
  EXPECT_EQ(pending->at("data")[0]["trigger_text"], "When Zerlap Orvan or its agent starts · needs approval");

  // Without an "approve" argument the query rejects. A caller has to send true explicitly to start
  // the run.
  auto rejected = q("automation.approve", {{"id", "p1"}});
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->at("data"), (json{{"rejected", "p1"}}));
  auto p1 = stored_rule("p1");
  EXPECT_EQ(p1.last_result, "rejected");
  EXPECT_EQ(p1.last_detail, "Run rejected by the user");
  EXPECT_FALSE(p1.pending_since);
  EXPECT_EQ(last_audit(), "automation_rejected");
  // Rejecting cleared the pending mark, so a late approval finds nothing to start.
  auto again = q("automation.approve", {{"id", "p1"}, {"approve", true}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "This automation is not waiting for approval");

  auto approved = q("automation.approve", {{"id", "p2"}, {"approve", true}});
  ASSERT_TRUE(approved);
  EXPECT_TRUE(approved->at("data")["task_id"].is_string());
  // The reply carries just a task id. The result is written when the task ends, so reading the
  // rule before this wait would be a race.
  wait_tasks();
  EXPECT_EQ(stored_rule("p2").last_result, "success");
  EXPECT_FALSE(stored_rule("p2").pending_since);
  EXPECT_EQ(q("automation.pending")->at("data").size(), 0u);
}

TEST_F(AutomationQueries, RunNowStartsDisabledRulesToo) {
  // Asking for a run by hand passes over both settings: the rule is disabled and needs approval,
  // yet the reply has a task id and the run goes through.
  store({rule({{"id", "off"}, {"enabled", false}, {"require_approval", true}})});
  auto r = q("automation.run_now", {{"id", "off"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->at("data")["task_id"].is_string());
  wait_tasks();
  auto off = stored_rule("off");
  EXPECT_EQ(off.last_result, "success");
  auto h = q("automation.history");
  ASSERT_TRUE(h);
  // The one run is in the history, and as it succeeded the failure count stays at zero.
  EXPECT_EQ(h->at("data")["runs"].size(), 1u);
  EXPECT_EQ(h->at("data")["failed"], 0);
}

TEST_F(AutomationQueries, HistoryKeepsTheNewestThousand) {
  auto log = automation::runs_log();
  // Five lines more than the history keeps, so 0 to 4 must drop out. The first ten all fail, which
  // makes the count telling: over the whole log it would be 10 + 497 = 507, over the kept lines it
  // is 502.
  for (int i = 0; i < 1005; ++i)
    ASSERT_TRUE(log.append(json{{"attempt", 1}, {"i", i}, {"result", i < 10 ? "failed" : (i % 2 ? "failed" : "success")}}));
  auto h = automation::history_of(log);
  ASSERT_EQ(h["runs"].size(), 1000u);
  // The newest line comes first, the reverse of the order of appending.
  EXPECT_EQ(h["runs"][0]["i"], 1004);
  // Of lines 5..1004: 5 failures among 5..9, then every odd one from 11 on.
  EXPECT_EQ(h["failed"], 5 + 497);
  // Asking for the log again gives the same history, so the answer does not hang on the object
  // that did the appending.
  EXPECT_EQ(automation::history_of(automation::runs_log()).dump(), h.dump());
}

TEST_F(AutomationQueries, EventsAndTemplates) {
  auto e = q("automation.events");
  ASSERT_TRUE(e);
  // Size, first entry and last entry are pinned, so adding or reordering events means changing
  // this test too.
  ASSERT_EQ(e->at("data").size(), 9u);
  EXPECT_EQ(e->at("data")[0], (json{{"id", "usb_connected"}, {"label", "a USB device is connected"}}));
  EXPECT_EQ(e->at("data")[8]["id"], "app_started");

  auto t = q("automation.templates");
  ASSERT_TRUE(t);
  const json& list = t->at("data");
  ASSERT_EQ(list.size(), 12u);
  int approvals = 0;
  for (const auto& item : list) {
    // Each template saves as it is.
    json rule = item;
    // Templates carry no id. An empty one makes save hand out a new id, so the templates cannot
    // replace one another.
    rule["id"] = "";
    auto saved = automation::save(core::host(), json{{"automation", rule}});
    EXPECT_TRUE(saved) << item.dump() << ": " << saved.error().message;
    // Adds one for each template that has the key, whatever its value.
    approvals += item.contains("require_approval");
    // These fields are left for save to fill in with its defaults.
    EXPECT_FALSE(item.contains("id") || item.contains("retry") || item.contains("enabled"));
  }
  EXPECT_EQ(approvals, 1);
  EXPECT_EQ(list[10]["name"], "Weekly updates (with approval)");
  EXPECT_EQ(list[11]["trigger"],
            (json{{"check_minutes", 720}, {"metric", "backup_age_days"}, {"op", ">"}, {"type", "condition"}, {"value", 7}}));
}

// Upcoming runs in time order, across a clock change.
TEST_F(AutomationQueries, UpcomingSortsByInstant) {
  // Puts the process into Berlin time for the whole test, as the expected texts carry both of its
  // offsets. TZ changes before each tzset() call, on the way in and on the way out.
  struct Zone {
    std::optional<zorq_test::ScopedEnv> env;
    Zone() {
      env.emplace("TZ", "Europe/Berlin");
      ::tzset();
    }
    ~Zone() {
      env.reset();
      ::tzset();
    }
  } zone;
  auto sched = [](const char* s) { return json{{"type", "schedule"}, {"event", nullptr}, {"schedule", s}}; };
  store({
      // Due 2026-10-25T01:30Z, written 02:30+01:00 after the change.
      rule({{"id", "late"}, {"last_run", "2026-10-25T01:00:00Z"}, {"trigger", sched("every 30m")}}),
      // Due 00:40Z, written 02:40+02:00 before it: earlier, though its text sorts later.
      rule({{"id", "early"}, {"last_run", "2026-10-25T00:10:00Z"}, {"trigger", sched("every 30m")}}),
      rule({{"id", "tie"}, {"last_run", "2026-10-25T00:10:00Z"}, {"trigger", sched("every 30m")}}),
      rule({{"id", "off"}, {"enabled", false}, {"trigger", sched("every 30m")}}),
      rule({{"id", "bad"}, {"trigger", sched("every 1m")}}),
      rule({{"id", "event"}}),
  });
  const auto now = std::chrono::sys_seconds{std::chrono::seconds{*core::util::parse_rfc3339("2026-10-25T00:00:00Z")}};
  json items = automation::upcoming_items(stored(), now);
  // Three of the six remain: "off" is disabled, "bad" has an interval below the five-minute
  // minimum and "event" has no time. "early" and "tie" are due at the same instant and keep their
  // order from the store.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (json{{"at", "2026-10-25T02:40:00+02:00"}, {"id", "early"}, {"name", "Rule one"}}));
  EXPECT_EQ(items[1]["id"], "tie");
  EXPECT_EQ(items[2], (json{{"at", "2026-10-25T02:30:00+01:00"}, {"id", "late"}, {"name", "Rule one"}}));
  // No time is passed in here, so just the number of rules and the presence of the timers are
  // checked, not the instants.
  auto whole = q("automation.upcoming");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->at("data")["automations"].size(), 3u);
  EXPECT_TRUE(whole->at("data").contains("system_timers"));

  // A systemctl that cannot answer: the timers are unknown, and the reply says why.
  zorq_test::TempDir bin;
  zorq_test::write_file(bin.path / "systemctl",
                        "#!/bin/sh\necho 'System has not been booted with systemd as init system (PID 1).' >&2\nexit 1\n");
  // The script needs the execute bit. Without it the call would fail to start, a different failure
  // from a tool that runs and reports an error.
  std::filesystem::permissions(bin.path / "systemctl", std::filesystem::perms::owner_all);
  // One source failing does not fail the reply: the timers become null and the status "partial",
  // with the cause in the reason.
  json down = automation::upcoming(zorq_test::tools_host({bin.path})).value;
  EXPECT_EQ(down["data"]["system_timers"], nullptr);
  EXPECT_EQ(down["_availability"]["status"], "partial");
  EXPECT_TRUE(down["_availability"]["reason"].get<std::string>().starts_with("System timers: ")) << down.dump();

  // The query's "now" is its host's: a rule that never ran is due then.
  store({rule({{"id", "fresh"}, {"trigger", sched("every 30m")}})});
  core::Host then = zorq_test::tools_host({bin.path});
  // The host's clock counts milliseconds and "now" seconds. The cast comes before the
  // multiplication, so the product is computed in 64 bits.
  then.wall_ms = [now] { return int64_t(now.time_since_epoch().count()) * 1000; };
  const json fresh = automation::upcoming(then).value["data"]["automations"];
  ASSERT_EQ(fresh.size(), 1u);
  // A rule that never ran is due at "now" itself, so the two sides agree only if the query took
  // its time from the host passed in.
  EXPECT_EQ(fresh, automation::upcoming_items(stored(), now));
}

}  // namespace
