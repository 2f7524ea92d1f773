// Delivery: webhooks against a receiver on 127.0.0.1 (real curl where the
// machine has it, fake curl scripts for the status rules), e-mail through
// fake mail programs, the desktop fallback.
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
#include "modules/notifications/centre.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"
#include "support/notifications.hpp"

using core::json;
using notifications::Note;
namespace fs = std::filesystem;

namespace {

class Delivery : public notif_test::NotifTest {
 protected:
  void SetUp() override {
    NotifTest::SetUp();
    zorq_test::write_file(dir_.path / "hostname", "box-7\n");
    options_.emplace(notifications::DeliveryOptions{{}, std::chrono::milliseconds(60'000), dir_.path / "hostname"});
  }
  void TearDown() override {
    NotifTest::TearDown();
    options_.reset();
  }
  void rules_with(const json& patch) {
    json r = notifications::Rules::defaults().serialize_value();
    r.merge_patch(patch);
    write_rules(r.dump());
  }
  void use_curl() {
    if (link_tool("curl")) return;
    if (std::getenv("CI")) FAIL() << "curl is not installed";
    GTEST_SKIP() << "curl is not installed";
  }
  // A mail program that keeps its arguments and message beside it.
  void fake_mail(const std::string& lookup, std::chrono::milliseconds limit = std::chrono::milliseconds(60'000)) {
    auto p = add_tool(lookup,
                      "#!/bin/sh\necho call >> \"$0.calls\"\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.msg\"\n");
    options_.reset();
    options_.emplace(notifications::DeliveryOptions{{{p.string(), p.string()}}, limit, dir_.path / "hostname"});
  }
  size_t inbox_size() {
    size_t n = 0;
    notifications::with_notes([&](std::vector<Note>& notes) { n = notes.size(); });
    return n;
  }
  std::vector<json> log() {
    auto r = notifications::webhook_log();
    return r.value["data"].get<std::vector<json>>();
  }
  size_t tmp_files() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(data_ / "tmp", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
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
  std::optional<notifications::ScopedDeliveryOptions> options_;
};

}  // namespace

TEST_F(Delivery, TestWebhookPostsTheMessageAndLogsIt) {
  use_curl();
  if (IsSkipped() || HasFatalFailure()) return;
  notif_test::Receiver receiver(204);
  rules_with({{"webhook_url", receiver.url()}});
  auto r = notifications::test_webhook();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->value["data"], json({{"delivered", true}, {"detail", "HTTP 204"}}));

  auto bodies = receiver.bodies(1);
  ASSERT_EQ(bodies.size(), 1u);
  // Compact, keys sorted, exactly these keys.
  json body = core::json_io::parse(bodies[0]).value();
  EXPECT_EQ(core::json_io::dump_compact(body), bodies[0]);
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"body", "category", "host", "severity", "source", "text", "time", "title"}));
  EXPECT_EQ(body["text"], "[INFO] Test notification \u2014 Webhook delivery from Zerlap Orvan is working.");
  EXPECT_EQ(body["host"], "box-7");
  EXPECT_EQ(body["source"], "Zerlap Orvan");
  EXPECT_EQ(body["time"], notifications::iso_at(now_));

  auto lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["ok"], true);
  EXPECT_EQ(lines[0]["result"], "HTTP 204");
  EXPECT_EQ(lines[0]["title"], "Test notification");
  EXPECT_EQ(tmp_files(), 0u);
  // Not stored in the inbox.
  EXPECT_FALSE(fs::exists(data_ / "notifications.json"));
}

TEST_F(Delivery, StatusOtherThan2xxIsAFailureAndLogged) {
  use_curl();
  if (IsSkipped() || HasFatalFailure()) return;
  notif_test::Receiver receiver(404);
  auto d = notifications::send_webhook(receiver.url(), note("warning"));
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.text, "HTTP 404 ");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0]["ok"], false);
  EXPECT_EQ(log()[0]["result"], "HTTP 404 ");

  rules_with({{"webhook_url", receiver.url()}});
  auto t = notifications::test_webhook();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, "Webhook delivery failed: HTTP 404 ");
  EXPECT_EQ(t.error().code, core::ErrorCode::InvalidInput);
}

TEST_F(Delivery, CurlOutputRules) {
  // Fake curls: what they print decides; the exit status does not.
  struct Case {
    const char* script;
    bool ok;
    const char* text;
  } cases[] = {
      {"cat > /dev/null; printf 201; exit 7", true, "HTTP 201"},
      {"cat > /dev/null; printf ' 200\\n'", true, "HTTP 200"},
      {"cat > /dev/null", false, "HTTP  "},
      {"cat > /dev/null; printf 000; echo 'curl: (7) https://ann:hunter2@h.example/ refused' >&2; exit 7", false,
       "HTTP 000 curl: (7) https://ann:[REDACTED]@h.example/ refused"},
  };
  for (const auto& c : cases) {
    add_tool("curl", std::string("#!/bin/sh\n") + c.script + "\n");
    auto d = notifications::send_webhook("https://hooks.example.com/x", note("warning"));
    EXPECT_EQ(d.ok, c.ok) << c.script;
    if (std::string(c.text).find("[REDACTED]") != std::string::npos) {
      EXPECT_TRUE(d.text.starts_with("HTTP 000 curl: (7) https://")) << d.text;
      EXPECT_EQ(d.text.find("hunter2"), std::string::npos) << d.text;
    } else {
      EXPECT_EQ(d.text, c.text) << c.script;
    }
  }
  EXPECT_EQ(log().size(), std::size(cases));
  EXPECT_EQ(tmp_files(), 0u);
}

TEST_F(Delivery, CurlGetsItsConfigurationOnStdinAndTheBodyFromAPrivateFile) {
  // The fake keeps its configuration and a copy of the body file with its mode.
  auto keep = dir_.path / "kept";
  add_tool("curl", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + (keep.string() + ".args") + "\ncat > " +
                       (keep.string() + ".conf") + "\nf=$(sed -n 's/^data-binary = \"@\\(.*\\)\"$/\\1/p' " +
                       (keep.string() + ".conf") + ")\ncp \"$f\" " + (keep.string() + ".body") + "\nstat -c %a \"$f\" > " +
                       (keep.string() + ".mode") + "\nprintf 204\n");
  auto d = notifications::send_webhook("https://hooks.example.com/services/T0/x?a=b", note("critical"));
  ASSERT_TRUE(d.ok) << d.text;
  EXPECT_EQ(zorq_test::read_file(keep.string() + ".args"), "-K\n-\n");
  std::string conf = zorq_test::read_file(keep.string() + ".conf");
  auto lines = core::util::split_lines(conf);
  ASSERT_EQ(lines.size(), 9u) << conf;
  EXPECT_EQ(lines[0], "url = \"https://hooks.example.com/services/T0/x?a=b\"");
  EXPECT_TRUE(lines[3].starts_with("data-binary = \"@" + (data_ / "tmp" / "wh-").string())) << lines[3];
  EXPECT_EQ(conf.substr(conf.find("max-time")),
            "max-time = 10\nsilent\nshow-error\nwrite-out = \"%{http_code}\"\noutput = \"/dev/null\"\n");
  EXPECT_EQ(zorq_test::read_file(keep.string() + ".mode"), "600\n");
  json body = core::json_io::parse(zorq_test::read_file(keep.string() + ".body")).value();
  EXPECT_EQ(body["text"], "[CRITICAL] Disk low \u2014 2% free");
  EXPECT_EQ(tmp_files(), 0u);
}

TEST(DeliveryText, CurlConfigurationQuotesWhatItEmbeds) {
  std::string c = notifications::curl_config("https://h.example/a\"b", "/data/odd \"dir\\/wh-1.json");
  EXPECT_TRUE(c.starts_with("url = \"https://h.example/a%22b\"\n")) << c;
  EXPECT_NE(c.find("data-binary = \"@/data/odd \\\"dir\\\\/wh-1.json\"\n"), std::string::npos) << c;
  std::string lf = notifications::curl_config("https://h.example/", "/data/a\nb/wh.json");
  EXPECT_EQ(core::util::split_lines(lf).size(), 9u);
}

TEST_F(Delivery, RefusedBeforeCurlLeaveNoLogLine) {
  use_curl();
  if (IsSkipped() || HasFatalFailure()) return;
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
    auto d = notifications::send_webhook(c.url, note("warning"));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.text, c.text) << c.url;
  }
  // Local-only still lets the loopback through.
  EXPECT_TRUE(notifications::send_webhook(receiver.url(), note("warning")).ok);
  EXPECT_EQ(receiver.count(), 1u);
  EXPECT_EQ(log().size(), 1u);

  // A hand-edited file with a line feed in the address.
  json r = notifications::Rules::defaults().serialize_value();
  r["webhook_url"] = receiver.url("/x\nheader = \"X-Injected: 1\"");
  write_rules(r.dump());
  auto t = notifications::test_webhook();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message,
            "Webhook delivery failed: Webhook URL must be https:// (or http://localhost for local relays)");
  EXPECT_EQ(receiver.count(), 1u);
}

TEST_F(Delivery, MissingCurlAndUnstartableCurl) {
  EXPECT_EQ(notifications::send_webhook("https://hooks.example.com/x", note("warning")).text, "curl is not installed");
  zorq_test::write_file(tools_ / "curl", "not a program");
  fs::permissions(tools_ / "curl", fs::perms::owner_read | fs::perms::owner_write);
  auto d = notifications::send_webhook("https://hooks.example.com/x", note("warning"));
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(d.text.starts_with("failed to start ")) << d.text;
  EXPECT_EQ(tmp_files(), 0u);
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(notifications::test_webhook().ok());  // nothing configured
  EXPECT_EQ(notifications::test_webhook().error().message, "No webhook URL configured");
}

TEST_F(Delivery, NotifyPostsFromTheMinimumSeverity) {
  use_curl();
  if (IsSkipped() || HasFatalFailure()) return;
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
    notifications::notify("system", c.severity, "Hook " + std::to_string(i++), "", "alerts");
    notifications::wait_for_deliveries();
    if (c.posted) ++expected;
    EXPECT_EQ(receiver.count(), expected) << c.webhook_min << " " << c.severity;
  }
}

TEST_F(Delivery, ConcurrentDeliveriesUseTheirOwnBodyFiles) {
  use_curl();
  if (IsSkipped() || HasFatalFailure()) return;
  notif_test::Receiver receiver(204);
  for (int i = 0; i < 6; ++i) notifications::post_webhook(receiver.url(), note("warning", "Same ms " + std::to_string(i)));
  notifications::wait_for_deliveries();
  auto bodies = receiver.bodies(6);
  ASSERT_EQ(bodies.size(), 6u);
  std::set<std::string> titles;
  for (const auto& b : bodies) titles.insert(core::json_io::parse(b).value()["title"].get<std::string>());
  EXPECT_EQ(titles.size(), 6u);
  EXPECT_EQ(tmp_files(), 0u);
}

TEST_F(Delivery, EmailGoesToTheMailProgramForWarningsOnly) {
  fake_mail("fake-sendmail");
  rules_with({{"desktop", false}, {"email_to", "ops@example.com"}, {"quiet_start", "00:00"}, {"quiet_end", "23:59"}});
  notifications::notify("system", "info", "Just info", "", "alerts");
  notifications::notify("storage", "warning", "Low disk space on /srv\r\nBcc: x@evil.example\u0085", "7.0% free",
                        "storage");
  notifications::wait_for_deliveries();
  auto base = (tools_ / "fake-sendmail").string();
  EXPECT_EQ(zorq_test::read_file(base + ".calls"), "call\n");
  EXPECT_EQ(zorq_test::read_file(base + ".args"), "--\nops@example.com\n");
  EXPECT_EQ(zorq_test::read_file(base + ".msg"),
            "Subject: [Zerlap Orvan] Low disk space on /srv  Bcc: x@evil.example \n\n7.0% free\n\nSeverity: "
            "warning\nTime: " +
                notifications::iso_at(now_) + "\n");
  EXPECT_TRUE(notifications::email_supported());
  EXPECT_EQ(notifications::list().value["data"]["email_note"], "");
}

TEST_F(Delivery, MailProgramThatNeverEndsHoldsUpNobodyAndIsKilled) {
  auto p = add_tool("stuck-mail", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 600\n");
  options_.reset();
  options_.emplace(notifications::DeliveryOptions{{{p.string(), p.string()}}, std::chrono::milliseconds(2000),
                                                  dir_.path / "hostname"});
  rules_with({{"desktop", false}, {"email_to", "ops@example.com"}});
  notifications::notify("battery", "critical", "Low battery", "4% remaining", "power");
  // notify returned while the mail program is still to run or running.
  EXPECT_EQ(notifications::work_in_flight(), 1u);
  EXPECT_EQ(notifications::wait_for_deliveries(std::chrono::seconds(20)), 0u);
  auto pid = std::stol(zorq_test::read_file(p.string() + ".pid"));
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
  EXPECT_EQ(inbox_size(), 1u);
}

TEST_F(Delivery, NotifySendIsTheDesktopFallback) {
  auto p = add_tool("notify-send", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
  notifications::notify_send("Low battery", "4% remaining");
  EXPECT_EQ(zorq_test::read_file(p.string() + ".args"), "-a\nZerlap Orvan\n--\nLow battery\n4% remaining\n");
}
