// The notification centre: repeats, switches, quiet hours, the shared inbox,
// escalation and the inbox queries, on an injected clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/json.hpp"
#include "features/alerts/inbox.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/notifications/rules.hpp"
#include "support/notifications.hpp"

using core::json;
using notifications::Note;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kMinute = 60'000;

class Centre : public notif_test::NotifTest {
 protected:
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : notif_test::seen().events) out.push_back(name);
    return out;
  }
};

}  // namespace

TEST_F(Centre, NewNoteIsStoredRedactedAndAnnounced) {
  rules_with({{"desktop", false}});
  notifications::notify(host(), "storage", "warning", "Disk at /srv token=abc123secret", "body password=hunter2",
                        "storage");
  auto notes = inbox();
  ASSERT_EQ(notes.size(), 1u);
  const Note& n = notes[0];
  EXPECT_EQ(n.id, "n" + std::to_string(now_));
  EXPECT_EQ(n.ts, notifications::iso_at(now_));
  EXPECT_EQ(n.category, "storage");
  EXPECT_EQ(n.severity, "warning");
  EXPECT_EQ(n.title.find("abc123secret"), std::string::npos) << n.title;
  EXPECT_EQ(n.body.find("hunter2"), std::string::npos) << n.body;
  EXPECT_EQ(n.module, "storage");
  EXPECT_FALSE(n.read || n.acknowledged || n.escalated);
  EXPECT_EQ(n.count, 1u);
  auto seen = notif_test::seen();
  ASSERT_EQ(seen.events.size(), 1u);
  EXPECT_EQ(seen.events[0].first, "alert");
  EXPECT_EQ(core::json_io::parse(seen.events[0].second).value(), n.serialize_value());
  EXPECT_TRUE(seen.desktop.empty());
}

TEST_F(Centre, RepeatsFoldIntoTheOpenNoteWithinTheWindow) {
  rules_with({{"desktop", false}});
  const int64_t t0 = now_;
  notifications::notify(host(), "cpu", "warning", "High CPU usage", "a", "performance");
  now_ = t0 + 10 * kMinute;
  notifications::notify(host(), "cpu", "warning", "High CPU usage", "b", "performance");
  auto notes = inbox();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].count, 2u);
  EXPECT_EQ(notes[0].body, "a");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"alert", "alerts_changed"}));
  EXPECT_EQ(core::json_io::parse(notif_test::seen().events[1].second).value(),
            json({{"unread", 1}, {"critical", 0}, {"warning", 1}}));

  // Same title, other category: a key of its own.
  notifications::notify(host(), "memory", "warning", "High CPU usage", "c", "performance");
  EXPECT_EQ(inbox().size(), 2u);
  // The window runs from the note that opened it: 61 minutes on, a new note.
  now_ = t0 + 61 * kMinute;
  notifications::notify(host(), "cpu", "warning", "High CPU usage", "d", "performance");
  notes = inbox();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].body, "d");
  EXPECT_EQ(notes[0].count, 1u);
}

TEST_F(Centre, CooldownZeroActsAsOneMinute) {
  rules_with({{"desktop", false}, {"cooldown_minutes", 0}});
  notifications::notify(host(), "cpu", "warning", "T", "a", "p");
  now_ += 59'999;
  notifications::notify(host(), "cpu", "warning", "T", "b", "p");
  EXPECT_EQ(inbox().size(), 1u);
  now_ += 1;
  notifications::notify(host(), "cpu", "warning", "T", "c", "p");
  EXPECT_EQ(inbox().size(), 2u);
}

TEST_F(Centre, AnUnchangedConditionIsOneNoteAcrossStarts) {
  // Each start of the window or the agent is a process with no repeat
  // table: the stored note is what ties the condition together.
  const int64_t t0 = now_;
  const char* body = "92 security update(s) pending";
  for (int start = 0; start < 3; ++start) {
    notifications::forget_repeats();
    now_ = t0 + start * 3 * 60 * kMinute;
    notifications::notify(host(), "security", "warning", "Security updates available", body, "updates");
  }
  auto notes = inbox();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].count, 3u);
  EXPECT_EQ(notes[0].ts, notifications::iso_at(now_));
  EXPECT_EQ(notes[0].id, "n" + std::to_string(t0));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"alert", "alerts_changed", "alerts_changed"}));
  EXPECT_EQ(notif_test::seen().desktop.size(), 1u);  // told once
  // Its age still runs from the first time it was stored.
  EXPECT_TRUE(notifications::due_for_escalation(notes[0], 24, t0 + 24 * 60 * kMinute));

  // A changed condition is news: a note of its own, and a toast.
  notifications::forget_repeats();
  now_ += kMinute;
  notifications::notify(host(), "security", "warning", "Security updates available", "93 security update(s) pending",
                        "updates");
  notes = inbox();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].body, "93 security update(s) pending");
  EXPECT_EQ(notif_test::seen().desktop.size(), 2u);
  // An acknowledged note takes no repeat: the condition starts anew.
  alerts::mark(host(), json{{"all", true}, {"acknowledged", true}});
  notifications::forget_repeats();
  notifications::notify(host(), "security", "warning", "Security updates available", "93 security update(s) pending",
                        "updates");
  EXPECT_EQ(inbox().size(), 3u);
}

TEST_F(Centre, RepeatOfASecretLookingTitleFindsItsStoredNote) {
  rules_with({{"desktop", false}});
  const char* title = "Webhook https://ann:hunter2@example.com/x failed";
  notifications::notify(host(), "system", "warning", title, "", "alerts");
  notifications::notify(host(), "system", "warning", title, "", "alerts");
  auto notes = inbox();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title.find("hunter2"), std::string::npos);
  EXPECT_EQ(notes[0].count, 2u);
}

TEST_F(Centre, SwitchedOffCategoryLeavesNothing) {
  rules_with({{"categories", {{"cpu", false}}}, {"desktop", true}});
  notifications::notify(host(), "cpu", "critical", "High CPU usage", "", "performance");
  EXPECT_TRUE(inbox().empty());
  EXPECT_TRUE(notif_test::seen().events.empty());
  EXPECT_TRUE(notif_test::seen().desktop.empty());
  EXPECT_FALSE(fs::exists(data_ / "notifications.json"));
  // Others stay on, a category the map does not know included.
  notifications::notify(host(), "memory", "warning", "High memory usage", "", "performance");
  notifications::notify(host(), "plugins", "info", "Plugin said hello", "", "app");
  EXPECT_EQ(inbox().size(), 2u);
}

TEST_F(Centre, QuietHoursHoldBackAllButCritical) {
  struct Case {
    const char* start;
    const char* end;
    int hour, minute;
    const char* severity;
    bool shown;
  } cases[] = {
      {"22:00", "07:00", 23, 30, "warning", false},
      {"22:00", "07:00", 6, 59, "warning", false},
      {"22:00", "07:00", 23, 30, "critical", true},
      {"22:00", "07:00", 7, 0, "warning", true},
      {"22:00", "07:00", 21, 59, "info", true},
      {"09:00", "17:00", 12, 0, "warning", false},
      {"09:00", "17:00", 23, 0, "warning", true},
      {"09:00", "17:00", 17, 0, "info", true},
      {"08:00", "08:00", 8, 0, "warning", true},  // equal bounds: no quiet hours
  };
  int i = 0;
  for (const auto& c : cases) {
    rules_with({{"quiet_start", c.start}, {"quiet_end", c.end}, {"email_to", "ops@example.com"}});
    notif_test::reset_bridges();
    now_ = notif_test::local_ms(2026, 5, 2, c.hour, c.minute);
    notifications::notify(host(), "system", c.severity, "Quiet " + std::to_string(i++), "", "alerts");
    EXPECT_EQ(notif_test::seen().desktop.size(), c.shown ? 1u : 0u)
        << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute << " " << c.severity;
  }
  // Stored whether shown or not.
  EXPECT_EQ(inbox().size(), std::size(cases));
  // A bound missing: every note is shown.
  rules_with({{"quiet_start", "00:00"}});
  notif_test::reset_bridges();
  notifications::notify(host(), "system", "info", "No end", "", "alerts");
  EXPECT_EQ(notif_test::seen().desktop.size(), 1u);
}

TEST_F(Centre, InboxKeepsTheNewest500) {
  rules_with({{"desktop", false}});
  std::vector<Note> many(500);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].id = "n" + std::to_string(i);
    many[i].title = "old " + std::to_string(i);
    many[i].count = 1;
  }
  notifications::with_notes([&](std::vector<Note>& n) { n = many; });
  notifications::notify(host(), "system", "info", "The 501st", "", "alerts");
  auto notes = inbox();
  ASSERT_EQ(notes.size(), 500u);
  EXPECT_EQ(notes.front().title, "The 501st");
  EXPECT_EQ(notes.back().title, "old 498");
}

TEST_F(Centre, EscalationRule) {
  Note n;
  n.severity = "warning";
  n.ts = "2026-05-01T12:00:00+02:00";
  const int64_t at = 1777629600000;  // 2026-05-01T10:00:00Z
  struct Case {
    int64_t now;
    uint64_t after;
    std::string severity, ts;
    bool acknowledged, escalated, due;
  } cases[] = {
      {at + 24 * 3600'000, 24, "warning", n.ts, false, false, true},
      {at + 24 * 3600'000 - 1, 24, "warning", n.ts, false, false, false},
      {at + 99 * 3600'000, 0, "warning", n.ts, false, false, false},  // 0 turns it off
      {at + 24 * 3600'000, 24, "critical", n.ts, false, false, false},
      {at + 24 * 3600'000, 24, "warning", n.ts, true, false, false},
      {at + 24 * 3600'000, 24, "warning", n.ts, false, true, false},
      {at + 24 * 3600'000, 24, "warning", "yesterday", false, false, false},
      {at - 30 * 3600'000, 1, "warning", n.ts, false, false, false},  // from the future
      {at + 3600'000, 1, "warning", "2026-05-01T10:00:00Z", false, false, true},
  };
  for (const auto& c : cases) {
    Note x = n;
    x.severity = c.severity;
    x.ts = c.ts;
    x.acknowledged = c.acknowledged;
    x.escalated = c.escalated;
    EXPECT_EQ(notifications::due_for_escalation(x, c.after, c.now), c.due)
        << c.ts << " " << c.severity << " after " << c.after << " at " << c.now;
  }
}

TEST_F(Centre, NotesOfTheSameMillisecondShareAnId) {
  rules_with({{"desktop", false}});
  notifications::notify(host(), "system", "info", "One", "", "alerts");
  notifications::notify(host(), "system", "info", "Two", "", "alerts");
  auto notes = inbox();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].id, notes[1].id);
  alerts::mark(host(), json{{"ids", {notes[0].id}}, {"read", true}});
  EXPECT_EQ(notifications::counts()["unread"], 0);
}

TEST_F(Centre, FinishedActionsAreAnnounced) {
  rules_with({{"desktop", false}});
  struct Case {
    const char* result;
    const char* module;
    std::optional<Note> note;
  } cases[] = {
      {"success", "backup", Note{"", "", "maintenance", "info", "Completed: Run", "", "backup"}},
      {"success", "cleanup", Note{"", "", "maintenance", "info", "Completed: Run", "", "cleanup"}},
      {"success", "updates", Note{"", "", "maintenance", "info", "Completed: Run", "", "updates"}},
      {"success", "network", std::nullopt},
      {"failed", "network",
       Note{"", "", "operations", "warning", "Operation failed: Run",
            "Open Tasks/History for details and recovery steps", "network"}},
      {"cancelled", "backup", std::nullopt},
      {"partial", "updates", std::nullopt},
  };
  for (const auto& c : cases) {
    notifications::with_notes([](std::vector<Note>& n) { n.clear(); });
    now_ += 2 * 3600'000;  // past every repeat window
    notifications::notify_operation(host(), "Run", c.result, c.module);
    auto notes = inbox();
    ASSERT_EQ(notes.size(), c.note ? 1u : 0u) << c.result << " " << c.module;
    if (!c.note) continue;
    EXPECT_EQ(notes[0].category, c.note->category);
    EXPECT_EQ(notes[0].severity, c.note->severity);
    EXPECT_EQ(notes[0].title, c.note->title);
    EXPECT_EQ(notes[0].body, c.note->body);
    EXPECT_EQ(notes[0].module, c.note->module);
  }
}

TEST_F(Centre, DamagedInboxIsSetAsideAndStartsEmpty) {
  rules_with({{"desktop", false}});
  zorq_test::write_file(data_ / "notifications.json", "[{\"id\": 1}]");
  EXPECT_TRUE(alerts::list(host()).value["data"]["notifications"].empty());
  EXPECT_EQ(core::store::damaged_copies(data_ / "notifications.json").size(), 1u);
  notifications::notify(host(), "system", "info", "After", "", "alerts");
  EXPECT_EQ(inbox().size(), 1u);
}

TEST(CentreRules, SeverityRank) {
  EXPECT_EQ(notifications::severity_rank("info"), 0);
  EXPECT_EQ(notifications::severity_rank("warning"), 1);
  EXPECT_EQ(notifications::severity_rank("critical"), 2);
  EXPECT_EQ(notifications::severity_rank("Critical"), 0);
  EXPECT_EQ(notifications::severity_rank(""), 0);
}
