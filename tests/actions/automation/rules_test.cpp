/*
 * Covers saving rules and recording their results: what save_with refuses and in which words,
 * which fields it fills in or keeps, and how the store copes with damage, random input and several
 * writers at once. Requests start as a valid rule with a patch laid over it, and small fixed
 * lookups replace real backup jobs and cleanup categories, so an outcome can be traced to the
 * patch. Most tests then read the store again, as a correct reply alone does not show what was
 * written.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/store.hpp"
#include "actions/automation/queries.hpp"
#include "modules/automation/rules.hpp"
#include "modules/automation/view.hpp"
#include "core/schedule.hpp"
#include "support.hpp"

namespace {
using auto_test::AutoTest;
using nlohmann::json;

// The patch follows JSON merge patch: objects merge key by key, null removes a key, anything else
// replaces the value. {"action": {"message": null}} leaves an action with just its type, while
// {"trigger": "daily"} replaces the whole trigger. A patch that is not an object, such as null, is
// skipped, because merging it would replace the whole rule.
json ar_args(const json& patch) {
  json rule = {{"id", ""},
               {"name", "t"},
               {"trigger", {{"type", "schedule"}, {"schedule", "daily 03:00"}}},
               {"action", {{"type", "notify"}, {"message", "m"}}}};
  if (patch.is_object()) rule.merge_patch(patch);
  return json{{"automation", rule}};
}

// Lookups that know one backup job ("b1") and three categories.
automation::SaveLookups ar_lookups() {
  automation::SaveLookups l;
  // Empty means the job exists. A job that is not found is answered with the error that save
  // passes on.
  l.backup_job = [](std::string_view id) -> std::optional<core::AppError> {
    if (id == "b1") return std::nullopt;
    return core::AppError::invalid("Backup job not found");
  };
  // Three answers: false for a user category, true for a system one, empty for an unknown one.
  // Save needs the difference to tell an unknown category from one in the wrong group.
  l.category_is_system = [](std::string_view id) -> std::optional<bool> {
    if (id == "thumbnails" || id == "user_tmp") return false;
    if (id == "apt_cache") return true;
    return std::nullopt;
  };
  return l;
}

// One patch and the refusal it must cause. A message ending in ": " is matched as a prefix, every
// other one in full.
struct ArCase {
  json patch;
  const char* message;  // nullptr: saved
};

class AutomationSave : public AutoTest {};

TEST_F(AutomationSave, EveryRefusalWithItsMessage) {
  // Exactly the longest name allowed. With a blank on each side it has 82 characters and is
  // refused, so the length is taken before trimming, while a name of blanks alone is refused as
  // empty.
  const std::string name80(80, 'n');
  // Most rows sit next to a limit: 4 minutes where 5 is the least, 201 characters where 200 fit, 6
  // retries where 5 are allowed. Rows that switch the trigger or action type also remove the
  // default's "schedule" or "message" with null, so no leftover key takes part. A system cleanup
  // may leave out its categories altogether.
  const ArCase cases[] = {
      {{{"name", nullptr}}, "Invalid automation: "},
      {{{"retry", {{"max", 2}}}}, "Invalid automation: "},
      {{{"name", "   "}}, "Name required"},
      {{{"name", std::string(81, 'n')}}, "Name required"},
      {{{"name", " " + name80 + " "}}, "Name required"},
      {{{"name", name80}}, nullptr},
      {{{"trigger", "daily"}}, "trigger.type must be schedule, condition or event"},
      {{{"trigger", {{"type", "cron"}}}}, "trigger.type must be schedule, condition or event"},
      {{{"trigger", {{"schedule", nullptr}, {"type", "schedule"}}}},
       "Schedule format: 'every 30m', 'hourly', 'daily 03:00', 'weekly sun 02:00', 'monthly 1 04:00'"},
      {{{"trigger", {{"schedule", "every 4m"}}}}, "interval 5m–30d"},
      {{{"trigger", {{"schedule", "weekly sunday 02:00"}}}}, "weekday"},
      {{{"trigger", {{"type", "condition"}, {"schedule", nullptr}, {"metric", "cpu"}}}}, "Unknown metric"},
      {{{"trigger", {{"type", "condition"}, {"schedule", nullptr}, {"metric", "cpu_pct"}, {"op", "<="}}}},
       "op must be < > ="},
      {{{"trigger", {{"type", "condition"}, {"schedule", nullptr}, {"metric", "cpu_pct"}, {"op", ">"}, {"value", "9"}}}},
       "value must be a number"},
      {{{"trigger", {{"type", "condition"}, {"schedule", nullptr}, {"metric", "cpu_pct"}, {"op", ">"}, {"value", 12.5}}}},
       nullptr},
      {{{"trigger", {{"type", "event"}, {"schedule", nullptr}, {"event", "usb"}}}}, "Unknown event"},
      {{{"trigger", {{"type", "event"}, {"schedule", nullptr}, {"event", "drive_mounted"}}}}, nullptr},
      {{{"action", "notify"}}, "Unknown action"},
      {{{"action", {{"type", "reboot"}}}}, "Unknown action"},
      {{{"action", {{"message", nullptr}}}}, "Message required (≤200 chars)"},
      {{{"action", {{"message", std::string(201, 'x')}}}}, "Message required (≤200 chars)"},
      // 200 characters of two bytes each: characters count, not bytes.
      {{{"action", {{"message", [] {
           std::string s;
           for (int i = 0; i < 200; ++i) s += "é";
           return s;
         }()}}}},
       nullptr},
      {{{"action", {{"type", "backup"}, {"message", nullptr}, {"job_id", "b9"}}}}, "Backup job not found"},
      {{{"action", {{"type", "backup"}, {"message", nullptr}, {"job_id", "b1"}}}}, nullptr},
      {{{"action", {{"type", "cleanup_user"}, {"message", nullptr}, {"categories", {"thumbnails", "nope"}}}}},
       "Unknown cleanup category nope"},
      {{{"action", {{"type", "cleanup_user"}, {"message", nullptr}, {"categories", {7}}}}},
       "Unknown cleanup category "},
      {{{"action", {{"type", "cleanup_system"}, {"message", nullptr}, {"categories", {"thumbnails"}}}}},
       "Category/group mismatch"},
      {{{"action", {{"type", "cleanup_user"}, {"message", nullptr}, {"categories", {"apt_cache"}}}}},
       "Category/group mismatch"},
      {{{"action", {{"type", "cleanup_system"}, {"message", nullptr}, {"categories", {"apt_cache"}}}}}, nullptr},
      {{{"action", {{"type", "cleanup_system"}, {"message", nullptr}}}}, nullptr},
      {{{"retry", {{"max", 6}, {"delay_minutes", 10}}}}, "Retry: max ≤ 5, delay ≤ 1440 min"},
      {{{"retry", {{"max", 0}, {"delay_minutes", 1441}}}}, "Retry: max ≤ 5, delay ≤ 1440 min"},
      {{{"retry", {{"max", 5}, {"delay_minutes", 1440}}}}, nullptr},
  };
  size_t saved = 0;
  for (const auto& c : cases) {
    // Read anew for each row, because the accepted rows in between do change the file.
    const std::string before = zorq_test::read_file(automation::store_path());
    auto r = automation::save_with(core::host(), ar_args(c.patch), ar_lookups());
    if (!c.message) {
      // The text after << is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      ASSERT_TRUE(r) << c.patch.dump() << ": " << r.error().message;
      ++saved;
      continue;
    }
    ASSERT_FALSE(r) << c.patch.dump();
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    // The rest of an "Invalid automation: " message is not pinned. "Unknown cleanup category "
    // ends in a blank without a colon, so it is compared in full: a category that is not text,
    // like 7, adds nothing to the message.
    if (std::string_view(c.message).ends_with(": "))
      EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
    else
      EXPECT_EQ(r.error().message, c.message) << c.patch.dump();
    EXPECT_EQ(zorq_test::read_file(automation::store_path()), before) << "a refused save wrote: " << c.patch.dump();
  }
  // Each accepted row came with an empty id and must have become a rule of its own. If two had
  // been given the same id, one would have replaced the other and the count would be short.
  EXPECT_EQ(stored().size(), saved);
}

TEST_F(AutomationSave, NewRuleGetsIdAndDefaultsAndResaveKeepsRunFields) {
  auto first = automation::save_with(core::host(), ar_args({}), ar_lookups());
  ASSERT_TRUE(first);
  const json data = first->value["data"];
  const std::string id = data["id"];
  EXPECT_TRUE(id.starts_with("a")) << id;
  EXPECT_FALSE(data["created"].get<std::string>().empty());
  // The request had no "retry" and no "enabled"; both come from the defaults.
  EXPECT_EQ(data["retry"], (json{{"delay_minutes", 15}, {"max", 1}}));
  EXPECT_EQ(data["enabled"], true);
  EXPECT_EQ(data["trigger_text"], "Schedule: daily 03:00");
  EXPECT_EQ(data["action_text"], "Notify: m");
  EXPECT_EQ(data["permissions"], "None (runs as your user)");

  // A second new rule in the same millisecond still gets an id of its own.
  auto second = automation::save_with(core::host(), ar_args({{"name", "u"}}), ar_lookups());
  ASSERT_TRUE(second);
  EXPECT_NE(second->value["data"]["id"], id);

  // Gives the stored rule a result, so the save below has something real to keep against the
  // caller's "forged".
  automation::record_result(id, "success", "done");
  // The caller's run fields and pending mark lose to the stored ones when
  // approval is required.
  auto again = automation::save_with(core::host(), 
      ar_args({{"id", id},
               {"name", "renamed"},
               {"created", data["created"]},
               {"last_result", "forged"},
               {"require_approval", true},
               {"pending_since", "2026-01-01T00:00:00+00:00"}}),
      ar_lookups());
  ASSERT_TRUE(again);
  auto list = stored();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.back().id, id) << "an edited rule moves to the end";
  EXPECT_EQ(list.back().name, "renamed");
  EXPECT_EQ(list.back().last_result, "success");
  EXPECT_EQ(list.back().last_detail, "done");
  // The stored rule was not waiting, so a caller cannot create a pending run by sending the mark
  // along.
  EXPECT_FALSE(list.back().pending_since);
  EXPECT_EQ(list.back().created, data["created"]);

  // Without approval the caller's pending mark is kept as sent.
  ASSERT_TRUE(automation::save_with(core::host(), ar_args({{"id", id}, {"pending_since", "x"}}), ar_lookups()));
  // "x" is not a time, so this field is stored without being parsed.
  EXPECT_EQ(stored_rule(id).pending_since, "x");

  auto audit = core::history::audit_log().read_recent(10);
  ASSERT_FALSE(audit.empty());
  // The log is read newest first. The last save carried no name in its patch, so the entry shows
  // the default "t" and not "renamed".
  EXPECT_EQ(audit.front()["event"], "automation_saved");
  EXPECT_EQ(audit.front()["detail"], (json{{"action", "notify"}, {"id", id}, {"name", "t"}}));
}

// The next run shown is due by the clock of the machine asked, not this
// process's.
TEST_F(AutomationSave, ListedNextRunByTheHostsClock) {
  ASSERT_TRUE(automation::save_with(core::host(), ar_args({}), ar_lookups()));
  // Just the clock is set on this host. The rule itself was saved through the ordinary one, so a
  // reply that used the wrong clock would give another date.
  core::Host host;
  host.wall_ms = [] { return int64_t{1'893'499'200'000}; };  // 2030-01-01 12:00 UTC
  const std::string id = automation::load().front().id;
  // list answers with an array and toggle with a single rule, hence the branch below. Toggling to
  // true leaves the rule enabled.
  for (const core::Envelope& reply : {automation::list(host), automation::toggle(host, id, true).value()}) {
    const json& data = reply.value["data"];
    const json& rule = data.is_array() ? data.at(0) : data;
    // At noon the slot of 1 January has passed, so the next is on the 2nd. The +00:00 relies on
    // the test process running in UTC.
    EXPECT_EQ(rule["next_run"], "2030-01-02T03:00:00+00:00") << reply.value;
  }
}

TEST_F(AutomationSave, RecordResultCutsAndRedactsTheDetail) {
  store({rule({{"id", "r1"}})});
  // 400 characters of two bytes each. The cut leaves 300 characters, which is 600 bytes, so a
  // limit counted in bytes would fail here.
  std::string detail;
  for (int i = 0; i < 400; ++i) detail += "ü";
  automation::record_result("r1", "failed", detail);
  EXPECT_EQ(automation::char_count(*stored_rule("r1").last_detail), 300u);
  // Short enough not to be cut, so the missing password can only come from redaction.
  automation::record_result("r1", "failed", "curl failed: password=hunter2 at host");
  auto r = stored_rule("r1");
  EXPECT_EQ(r.last_result, "failed");
  EXPECT_EQ(r.last_detail->find("hunter2"), std::string::npos) << *r.last_detail;
  // The marker must be there as well; dropping the whole detail would pass the check above but
  // lose the reason for the failure.
  EXPECT_NE(r.last_detail->find("[REDACTED]"), std::string::npos) << *r.last_detail;
  // An unknown id changes nothing.
  const std::string before = zorq_test::read_file(automation::store_path());
  automation::record_result("nope", "success", "");
  // Compares the parsed rules, so a result recorded for an unknown id neither adds a rule nor
  // touches "r1".
  EXPECT_EQ(automation::load(), std::vector<automation::Automation>{r});
  (void)before;
}

TEST_F(AutomationSave, CorruptStoreIsSetAsideAndLookupsFindNothing) {
  // Breaks off in the middle of an object, as a half-written file would.
  zorq_test::write_file(automation::store_path(), "[{\"id\": \"r1\", ");
  EXPECT_TRUE(automation::load().empty());
  // The first load has already put the damaged text aside, so the user's rules are not lost when a
  // later save writes a new store.
  EXPECT_EQ(core::store::damaged_copies(automation::store_path()).size(), 1u);
  // With no readable rules, each of these answers as for an unknown id instead of throwing.
  for (auto r : {automation::remove("r1"), automation::toggle(core::host(), "r1", true), automation::run_now("r1"),
                 automation::approve("r1", true)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Not found");
  }
}

// Mutated rules and schedule texts: save answers a refusal or a rule that
// reads back as saved, and next_run never throws; nothing else happens.
TEST_F(AutomationSave, MutatedRulesAndSchedulesAreRefusedOrKept) {
  // The seed is fixed, so a failing round can be repeated.
  std::mt19937 rng(5021);
  // Valid and invalid values are mixed on purpose. With nothing but rubbish, almost every round
  // would stop at the first check.
  const std::vector<json> pieces = {nullptr, true, -1, 0, 3.5, "", "every 30m", "weekly SUN 02:00", "daily 3:7",
                                    "monthly 29 04:00", "every 99999999999m", "é", json::array(), json::object(),
                                    "notify", "schedule", "condition", "event", "cpu_pct", "<", "app_started"};
  const std::vector<std::string> keys = {"id", "name", "trigger", "action", "retry", "enabled", "type", "schedule",
                                         "metric", "op", "value", "event", "message", "max", "delay_minutes"};
  const std::string words[] = {"every", "hourly", "daily", "weekly", "monthly", "5m", "+5m", "03:00", "3:7",
                               "sun", "SUN", "29", "1", "\t", " ", "\u00a0", "24:00", "m", "5", "-5m", "µ"};
  for (int round = 0; round < 400; ++round) {
    // Each round starts from a valid rule, so at most three fields and the schedule text differ
    // from it.
    json args = ar_args({});
    json& target = args["automation"];
    for (int m = 0; m < 3; ++m) {
      json* at = &target;
      const char* nested[] = {"trigger", "action", "retry"};
      if (rng() % 2) {
        const char* k = nested[rng() % 3];
        // "retry" is absent at first, and an earlier mutation may have turned "trigger" into a
        // plain value. Indexing text or a number by key would throw in the test itself.
        if (!(*at)[k].is_object()) (*at)[k] = json::object();
        at = &(*at)[k];
      }
      (*at)[keys[rng() % keys.size()]] = pieces[rng() % pieces.size()];
    }
    std::string sched;
    // Takes zero to three words, each with or without a blank after it, so both "every 5m" and the
    // run-together "every5m" can occur. The same text later serves next_run as schedule, last run
    // and creation time at once.
    for (int w = rng() % 4; w > 0; --w) sched += words[rng() % std::size(words)] + std::string(rng() % 2 ? " " : "");
    if (rng() % 2 && target["trigger"].is_object()) target["trigger"]["schedule"] = sched;

    // Used for refusals alone. An accepted rule may add to the store or replace one, since a
    // mutated id such as "notify" can turn up in several rounds.
    const size_t before = stored().size();
    auto r = automation::save_with(core::host(), args, ar_lookups());
    if (r) {
      const std::string id = r->value["data"]["id"];
      // Looked up by the id from the reply, as save may have given the rule a new one.
      auto kept = stored_rule(id);
      EXPECT_EQ(*kept.trigger, r->value["data"]["trigger"]);
      EXPECT_EQ(*kept.action, r->value["data"]["action"]);
    } else {
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
      EXPECT_EQ(stored().size(), before);
    }
    (void)core::schedule::next_run(sched, std::optional<std::string_view>(sched), std::optional<std::string_view>(sched));
  }
}

// Two processes save and record in a loop: every saved rule is still there.
TEST_F(AutomationSave, ConcurrentSaversAndRecordersLoseNoRule) {
  // "r0" is never saved again below. Each save from either side just carries it along, which is
  // how an outdated copy of its result would come back if a writer worked from an old read.
  store({rule({{"id", "r0"}})});
  // Points the child process at this test's directories. With its own, it would write another
  // store and the two sides would never meet.
  const std::vector<std::string> env = {"ZORQ_CONFIG_DIR=" + cfg_.string(), "ZORQ_DATA_DIR=" + data_.string(),
                                        "HOME=" + dir_.path.string()};
  constexpr int kSaves = 12;
  std::thread other([&] {
    for (int i = 0; i < kSaves; ++i) {
      json a = ar_args({{"id", "p" + std::to_string(i)}, {"name", "proc " + std::to_string(i)}});
      // Each save is a process of its own, so a lock held within one process would not be enough
      // to pass.
      auto r = zorq_test::run_program({"--query", "automation.save", a.dump()}, env);
      EXPECT_EQ(r.status, 0) << r.err;
    }
  });
  for (int i = 0; i < 60; ++i) {
    // 60 saves over 20 ids: each id is written three times, so replacing a rule is exercised along
    // with adding one.
    ASSERT_TRUE(automation::save_with(core::host(), ar_args({{"id", "t" + std::to_string(i % 20)}}), ar_lookups()));
    automation::record_result("r0", "success", std::to_string(i));
  }
  // Both writers have to be done before the store is counted.
  other.join();
  auto list = stored();
  std::set<std::string> ids;
  for (const auto& r : list) ids.insert(r.id);
  // The set drops repeated ids, so equal sizes mean that no rule is stored twice.
  EXPECT_EQ(ids.size(), list.size());
  // "r0", the 20 rules of this thread and the 12 of the other processes: 33.
  EXPECT_EQ(list.size(), 1u + 20u + kSaves);
  for (int i = 0; i < kSaves; ++i) EXPECT_TRUE(ids.contains("p" + std::to_string(i))) << i;
  // The last of the 60 recorded results. A smaller number would mean that a save put an older copy
  // back.
  EXPECT_EQ(stored_rule("r0").last_detail, "59");
}

}  // namespace

namespace {

// The schedule texts of the grammar as save meets them.
TEST_F(AutomationSave, ScheduleTextsAsSaved) {
  // 721h is one hour over 30 days. 2982617d is 4294968480 minutes, which in 32 bits would wrap
  // round to 1184, a valid interval, so it must be refused before any wrapping. Keywords have to
  // be lower case, but "SUN" passes as a weekday, and tabs or wide Unicode blanks separate words
  // as well as spaces do.
  const std::pair<const char*, const char*> cases[] = {
      {"every 0h", "interval 5m–30d"},
      {"every 721h", "interval 5m–30d"},
      {"every 2982617d", "interval 5m–30d"},
      {"every 5", "interval"},
      {"every 5x", "unit m/h/d"},
      {"EVERY 5m", "Schedule format: 'every 30m', 'hourly', 'daily 03:00', 'weekly sun 02:00', 'monthly 1 04:00'"},
      {"hourly later", "Schedule format: 'every 30m', 'hourly', 'daily 03:00', 'weekly sun 02:00', 'monthly 1 04:00'"},
      {"monthly first 04:00", "day"},
      {"daily 24:00", "time out of range"},
      {"daily 0300", "time must be HH:MM"},
      {"daily :30", "hour"},
      {"  weekly \u2003SUN\t 02:00 ", nullptr},
      {"every 30d", nullptr},
      {"hourly", nullptr},
  };
  for (const auto& [text, message] : cases) {
    // Just the schedule text is patched, so the type stays "schedule" and the rest of the rule is
    // valid.
    auto r = automation::save_with(core::host(), ar_args({{"trigger", {{"schedule", text}}}}), ar_lookups());
    if (!message) {
      EXPECT_TRUE(r) << text << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << text;
      // Compared in full: short texts such as "day" or "hour" are the whole message.
      EXPECT_EQ(r.error().message, message) << text;
    }
  }
}

}  // namespace
