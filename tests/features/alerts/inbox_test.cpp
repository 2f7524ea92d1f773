// The Alerts page's inbox over the notification centre: listing with
// escalation, marking, clearing, the test note, and the test webhook with
// its log, on an injected clock and a receiver on 127.0.0.1.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "features/alerts/inbox.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"
#include "support/notifications.hpp"

using core::json;
using notifications::Note;
namespace fs = std::filesystem;

namespace {

// The injected clock now_ counts in milliseconds, so a minute is 60 times 1000.
constexpr int64_t kMinute = 60'000;

// These tests call the alerts functions in this process. Time passes only where a test moves now_,
// which makes ages and time stamps exact.
class Inbox : public notif_test::NamedMachineTest {
 protected:
  std::vector<json> log() {
    auto r = alerts::webhook_log();
    return r.value["data"].get<std::vector<json>>();
  }
  // Identity of the stored file: a rewrite replaces it.
  std::pair<ino_t, int64_t> stamp() {
    // The inode changes when the file is replaced and the modification time when it is written in
    // place, so the pair catches both. Seconds are scaled to nanoseconds and added to the
    // nanosecond part to give a single number.
    struct stat st {};
    ::stat((data_ / "notifications.json").c_str(), &st);
    return {st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1'000'000'000LL};
  }
};

}  // namespace

TEST_F(Inbox, AcknowledgedNoteTakesNoRepeatAndTheFileIsLeftAlone) {
  rules_with({{"desktop", false}});
  notifications::notify(host(), "cpu", "warning", "T", "", "p");
  alerts::mark(host(), json{{"all", true}, {"acknowledged", true}});
  // Taken after the marking, which itself has to write the file; everything from here to the
  // comparison must not.
  auto before = stamp();
  notifications::notify(host(), "cpu", "warning", "T", "", "p");  // repeat, nothing to count on
  (void)notifications::counts();
  (void)alerts::list(host());
  (void)alerts::mark(host(), json{{"all", "yes"}, {"read", false}});
  EXPECT_EQ(stamp(), before);
  auto notes = inbox();
  ASSERT_EQ(notes.size(), 1u);
  // The second identical warning neither raised the count to 2 nor added a note, because the first
  // one is acknowledged.
  EXPECT_EQ(notes[0].count, 1u);
}

TEST_F(Inbox, ListEscalatesOldWarningsOnce) {
  rules_with({{"desktop", false}});
  const int64_t t0 = now_;
  notifications::notify(host(), "services", "warning", "Service failed: a.service", "logs", "services");
  now_ += kMinute;
  notifications::notify(host(), "services", "warning", "Service failed: b.service", "", "services");
  notifications::notify(host(), "services", "critical", "Already critical", "", "services");
  // The id is built from the clock value at which the notes were made, so this has to run before
  // now_ is moved again.
  alerts::mark(host(), json{{"ids", {"n" + std::to_string(now_)}}, {"acknowledged", true}});  // the last two

  // The first note is 86,340,000 ms old here, one minute short of the 86,400,000 ms after which an
  // unacknowledged warning escalates.
  now_ = t0 + 24 * 3600'000 - kMinute;  // 23 h 59 min
  auto early = alerts::list(host());
  // The list is newest first, so the oldest note, a.service, is at index 2.
  EXPECT_EQ(early.value["data"]["notifications"][2]["severity"], "warning");
  EXPECT_TRUE(notif_test::seen().desktop.empty());

  // Exactly 24 hours after the first note: the limit itself already counts as due.
  now_ = t0 + 24 * 3600'000;
  auto due = alerts::list(host());
  const json& a = due.value["data"]["notifications"][2];
  EXPECT_EQ(a["title"], "Service failed: a.service");
  EXPECT_EQ(a["severity"], "critical");
  EXPECT_EQ(a["escalated"], true);
  // b is a minute younger and acknowledged anyway.
  EXPECT_EQ(due.value["data"]["notifications"][1]["severity"], "warning");
  auto desktop = notif_test::seen().desktop;
  ASSERT_EQ(desktop.size(), 1u);  // desktop off in the rules: escalation ignores it
  // The prefix "Escalated: " appears only in the desktop message; the title in the list above
  // stays as it was, so later lookups by title still match.
  EXPECT_EQ(desktop[0], std::make_pair(std::string("Escalated: Service failed: a.service"), std::string("logs")));

  now_ += 48 * 3600'000;
  (void)alerts::list(host());
  // Two days on there is still one message: a.service has been escalated already and b.service is
  // acknowledged.
  EXPECT_EQ(notif_test::seen().desktop.size(), 1u);
}

TEST_F(Inbox, MarkClearAndTest) {
  rules_with({{"desktop", false}});
  for (int i = 0; i < 4; ++i) {
    notifications::notify(host(), "system", "warning", "Note " + std::to_string(i), "", "alerts");
    // One millisecond between notes gives each its own time, so newest first is a definite order.
    now_ += 1;
  }
  // The lambda runs once, on the spot. The ids are fixed before any marking, so an index keeps
  // meaning the same note: 0 to 3 are Note 3, Note 2, Note 1 and Note 0.
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& n : inbox()) out.push_back(n.id);
    return out;
  }();
  // ids[0] is "Note 3": newest first.
  auto reply = alerts::mark(host(), json{{"ids", {ids[1], 7, nullptr}}, {"acknowledged", true}});
  EXPECT_EQ(reply.value["data"]["unread"], 3);
  alerts::mark(host(), json{{"ids", {ids[2]}}, {"read", true}});
  alerts::mark(host(), json{{"all", "yes"}, {"read", true}});  // not the boolean true: nothing
  alerts::mark(host(), json{{"ids", "not a list"}, {"read", true}});
  auto notes = inbox();
  EXPECT_TRUE(notes[1].acknowledged && notes[1].read);
  // Reading a note does not acknowledge it; the link between the two states goes one way only.
  EXPECT_TRUE(notes[2].read && !notes[2].acknowledged);
  EXPECT_FALSE(notes[0].read || notes[3].read);
  // Unread are Note 3 and Note 0. The warnings leave out acknowledged notes but keep read ones: 4
  // less Note 2 gives 3.
  EXPECT_EQ(notifications::counts(), json({{"unread", 2}, {"critical", 0}, {"warning", 3}}));

  auto cleared = alerts::clear(host());
  std::vector<std::string> left;
  for (const auto& n : cleared.value["data"]["notifications"]) left.push_back(n["title"]);
  // Clearing removes what has been read, here Note 2 and Note 1, and keeps the unread notes in
  // their order.
  EXPECT_EQ(left, (std::vector<std::string>{"Note 3", "Note 0"}));

  alerts::mark(host(), json{{"all", true}, {"read", true}});
  EXPECT_EQ(notifications::counts()["unread"], 0);
  EXPECT_TRUE(alerts::clear(host()).value["data"]["notifications"].empty());

  // The test note is never folded into a repeat.
  alerts::test(host());
  // The clock does not move between the two calls, so the notes agree even in their time and still
  // have to stay apart.
  auto twice = alerts::test(host());
  const json& list = twice.value["data"]["notifications"];
  ASSERT_EQ(list.size(), 2u);
  for (const auto& n : list) {
    EXPECT_EQ(n["title"], "Test notification");
    EXPECT_EQ(n["severity"], "info");
    EXPECT_EQ(n["module"], "alerts");
    EXPECT_EQ(n["category"], "system");
    EXPECT_EQ(n["count"], 1);
  }
  EXPECT_EQ(twice.value["data"]["email_supported"], false);
  EXPECT_EQ(twice.value["data"]["email_note"],
            "Email alerts need a local mail transfer agent (e.g. msmtp-mta). Zerlap Orvan never stores SMTP "
            "passwords.");
}

TEST_F(Inbox, TestWebhookPostsTheMessageAndLogsIt) {
  // The receiver has to exist before the rules are stored, since its address goes into them.
  notif_test::Receiver receiver(204);
  // Unlike the helper of this name in the command line tests, which only returns the argument
  // text, this one stores the rules, so the call below finds the address.
  rules_with({{"webhook_url", receiver.url()}});
  auto r = alerts::test_webhook(host());
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->value["data"], json({{"delivered", true}, {"detail", "HTTP 204"}}));

  auto bodies = receiver.bodies(1);
  ASSERT_EQ(bodies.size(), 1u);
  // Compact, keys sorted, exactly these keys.
  json body = core::json_io::parse(bodies[0]).value();
  // Parsing the body and writing it out again must give the same bytes, which holds only if it was
  // sent in that compact form.
  EXPECT_EQ(core::json_io::dump_compact(body), bodies[0]);
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"body", "category", "host", "severity", "source", "text", "time", "title"}));
  EXPECT_EQ(body["text"], "[INFO] Test notification \u2014 Webhook delivery from Zerlap Orvan is working.");
  EXPECT_EQ(body["host"], "box-7");
  EXPECT_EQ(body["source"], "Zerlap Orvan");
  // The time comes from the injected clock, so it can be compared exactly.
  EXPECT_EQ(body["time"], notifications::iso_at(now_));

  auto lines = log();
  // One delivery leaves one log line. It is a record separate from the inbox, which stays without
  // a file.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["ok"], true);
  EXPECT_EQ(lines[0]["result"], "HTTP 204");
  EXPECT_EQ(lines[0]["title"], "Test notification");
  // Not stored in the inbox.
  EXPECT_FALSE(fs::exists(data_ / "notifications.json"));
}

TEST_F(Inbox, TestWebhookWithoutAnAddress) {
  EXPECT_FALSE(alerts::test_webhook(host()).ok());  // nothing configured
  EXPECT_EQ(alerts::test_webhook(host()).error().message, "No webhook URL configured");
  // With no address there is no attempt at delivery, and so nothing to log after either call.
  EXPECT_TRUE(log().empty());
}
