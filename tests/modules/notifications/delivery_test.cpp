// Delivery: webhooks against receivers on 127.0.0.1, e-mail through fake
// mail programs, the desktop fallback.
#include <signal.h>
#include <cstdlib>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/text.hpp"
#include "features/alerts/inbox.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"
#include "support/notifications.hpp"

using core::json;
using notifications::Note;
namespace fs = std::filesystem;

namespace {

class Delivery : public notif_test::NamedMachineTest {
 protected:
  // A mail program that keeps its arguments and message beside it, found
  // by its tool name and run from where it is.
  void fake_mail(const std::string& lookup, std::chrono::milliseconds limit = std::chrono::milliseconds(60'000)) {
    auto p = add_tool(lookup,
                      "#!/bin/sh\necho call >> \"$0.calls\"\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.msg\"\n");
    options_ = notifications::DeliveryOptions{{{lookup, p.string()}}, limit};
  }
  size_t inbox_size() {
    size_t n = 0;
    notifications::with_notes([&](std::vector<Note>& notes) { n = notes.size(); });
    return n;
  }
  std::vector<json> log() {
    auto r = alerts::webhook_log();
    return r.value["data"].get<std::vector<json>>();
  }
  static Note note(const std::string& severity, const std::string& title = "Disk low", const std::string& body = "2% free") {
    Note n;
    n.id = "n1";
    n.ts = "2026-05-01T12:00:00+00:00";
    n.category = "storage";
    n.severity = severity;
    n.title = title;
    n.body = body;
    n.module = "storage";
    n.count = 1;
    return n;
  }
  notifications::DeliveryOptions options_;
};

}  // namespace

TEST_F(Delivery, StatusOtherThan2xxIsAFailureAndLogged) {
  notif_test::Receiver receiver(404);
  auto d = notifications::send_webhook(host(), receiver.url(), note("warning"));
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.text, "HTTP 404 ");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0]["ok"], false);
  EXPECT_EQ(log()[0]["result"], "HTTP 404 ");

  rules_with({{"webhook_url", receiver.url()}});
  auto t = alerts::test_webhook(host());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, "Webhook delivery failed: HTTP 404 ");
  EXPECT_EQ(t.error().code, core::ErrorCode::InvalidInput);
}

TEST_F(Delivery, TheStatusDecidesAndFailuresKeepTheirReason) {
  struct Case {
    int status;  // 0: the receiver hangs up without a reply
    bool ok;
    const char* text;
  } cases[] = {
      {201, true, "HTTP 201"},
      {299, true, "HTTP 299"},
      {302, false, "HTTP 302 "},  // not followed
      {500, false, "HTTP 500 "},
      {0, false, "HTTP 000 Empty reply from server"},
  };
  for (const auto& c : cases) {
    notif_test::Receiver receiver(c.status);
    auto d = notifications::send_webhook(host(), receiver.url(), note("warning"));
    EXPECT_EQ(d.ok, c.ok) << c.status;
    EXPECT_EQ(d.text, c.text) << c.status;
    EXPECT_EQ(receiver.count(), 1u) << c.status;
  }
  EXPECT_EQ(log().size(), std::size(cases));

  // Nothing listens there any more.
  std::string gone;
  {
    notif_test::Receiver receiver(204);
    gone = receiver.url();
  }
  auto d = notifications::send_webhook(host(), gone, note("warning"));
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(d.text.starts_with("HTTP 000 ")) << d.text;
  EXPECT_GT(d.text.size(), 9u) << "the reason is kept";
  EXPECT_EQ(log().size(), std::size(cases) + 1);
}

TEST_F(Delivery, RefusedBeforeSendingLeaveNoLogLine) {
  notif_test::Receiver receiver(204);
  set_local_only(true);
  struct Case {
    std::string url;
    std::string text;
  } cases[] = {
      {"https://hooks.example.com/x", "Local-only mode is on; webhooks to external services are disabled"},
      {"http://localhost.example.net/", "Webhook URL must be https:// (or http://localhost for local relays)"},
      {receiver.url("/x\nheader = \"X-Injected: 1\""),
       "Webhook URL must be https:// (or http://localhost for local relays)"},
      {receiver.url("/x") + "\n", "Webhook URL must be https:// (or http://localhost for local relays)"},
  };
  for (const auto& c : cases) {
    auto d = notifications::send_webhook(host(), c.url, note("warning"));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.text, c.text) << c.url;
  }
  // Local-only still lets the loopback through.
  EXPECT_TRUE(notifications::send_webhook(host(), receiver.url(), note("warning")).ok);
  EXPECT_EQ(receiver.count(), 1u);
  EXPECT_EQ(log().size(), 1u);

  // A hand-edited file with a line feed in the address.
  json r = notifications::Rules::defaults().serialize_value();
  r["webhook_url"] = receiver.url("/x\nheader = \"X-Injected: 1\"");
  write_rules(r.dump());
  auto t = alerts::test_webhook(host());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message,
            "Webhook delivery failed: Webhook URL must be https:// (or http://localhost for local relays)");
  EXPECT_EQ(receiver.count(), 1u);
}

TEST_F(Delivery, NotifyPostsFromTheMinimumSeverity) {
  notif_test::Receiver receiver(204);
  struct Case {
    json webhook_min;
    const char* severity;
    bool posted;
  } cases[] = {
      {nullptr, "warning", true}, {nullptr, "info", false},      {nullptr, "critical", true},
      {"info", "info", true},     {"critical", "warning", false}, {"critical", "critical", true},
      {"info", "odd", true},      {nullptr, "odd", false},
  };
  size_t expected = 0;
  int i = 0;
  for (const auto& c : cases) {
    rules_with({{"desktop", false}, {"webhook_url", receiver.url()}, {"webhook_min", c.webhook_min}});
    notifications::notify(host(), "system", c.severity, "Hook " + std::to_string(i++), "", "alerts");
    notifications::wait_for_deliveries();
    if (c.posted) ++expected;
    EXPECT_EQ(receiver.count(), expected) << c.webhook_min << " " << c.severity;
  }
}

TEST_F(Delivery, ConcurrentDeliveriesUseTheirOwnBodyFiles) {
  notif_test::Receiver receiver(204);
  for (int i = 0; i < 6; ++i)
    notifications::post_webhook(host(), receiver.url(), note("warning", "Same ms " + std::to_string(i)));
  notifications::wait_for_deliveries();
  auto bodies = receiver.bodies(6);
  ASSERT_EQ(bodies.size(), 6u);
  std::set<std::string> titles;
  for (const auto& b : bodies) titles.insert(core::json_io::parse(b).value()["title"].get<std::string>());
  EXPECT_EQ(titles.size(), 6u);
}

TEST_F(Delivery, EmailGoesToTheMailProgramForWarningsOnly) {
  fake_mail("sendmail");
  rules_with({{"desktop", false}, {"email_to", "ops@example.com"}, {"quiet_start", "00:00"}, {"quiet_end", "23:59"}});
  notifications::notify(host(), "system", "info", "Just info", "", "alerts", options_);
  notifications::notify(host(), "storage", "warning", "Low disk space on /srv\r\nBcc: x@evil.example\u0085",
                        "7.0% free", "storage", options_);
  notifications::wait_for_deliveries();
  auto base = (tools_ / "sendmail").string();
  EXPECT_EQ(zorq_test::read_file(base + ".calls"), "call\n");
  EXPECT_EQ(zorq_test::read_file(base + ".args"), "--\nops@example.com\n");
  EXPECT_EQ(zorq_test::read_file(base + ".msg"),
            "Subject: [Zerlap Orvan] Low disk space on /srv  Bcc: x@evil.example \n\n7.0% free\n\nSeverity: "
            "warning\nTime: " +
                notifications::iso_at(now_) + "\n");
  EXPECT_TRUE(notifications::email_supported(host()));
  EXPECT_EQ(alerts::list(host()).value["data"]["email_note"], "");
}

TEST_F(Delivery, MailProgramThatNeverEndsHoldsUpNobodyAndIsKilled) {
  auto p = add_tool("stuck-mail", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 600\n");
  options_ = notifications::DeliveryOptions{{{p.string(), p.string()}}, std::chrono::milliseconds(2000)};
  rules_with({{"desktop", false}, {"email_to", "ops@example.com"}});
  notifications::notify(host(), "battery", "critical", "Low battery", "4% remaining", "power", options_);
  // notify returned while the mail program is still to run or running.
  EXPECT_EQ(notifications::work_in_flight(), 1u);
  EXPECT_EQ(notifications::wait_for_deliveries(std::chrono::seconds(20)), 0u);
  auto pid = std::stol(zorq_test::read_file(p.string() + ".pid"));
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
  EXPECT_EQ(inbox_size(), 1u);
}

TEST_F(Delivery, NotifySendIsTheDesktopFallback) {
  auto p = add_tool("notify-send", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
  notifications::notify_send(host(), "Low battery", "4% remaining");
  EXPECT_EQ(zorq_test::read_file(p.string() + ".args"), "-a\nZerlap Orvan\n--\nLow battery\n4% remaining\n");
}
