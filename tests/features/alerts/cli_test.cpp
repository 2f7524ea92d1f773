// The alerts rows through the program's query mode, each run a process of
// its own with private folders, as a script or the front end would see them.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "support/notifications.hpp"

using core::json;
namespace fs = std::filesystem;

namespace {

// Each query is a process of its own, so the calls of one test share state only through the files
// under dir_. A rule, preference or note has to be saved by one query before another can see it,
// and gtest builds a new fixture, with a new folder, for each test.
class AlertsCli : public testing::Test {
 protected:
  zorq_test::TempDir dir_;
  // These are derived from dir_.path, and members are initialised in the order of their
  // declaration, so dir_ has to stay above them.
  fs::path cfg_ = dir_.path / "cfg", data_ = dir_.path / "data";

  // An empty args is left out altogether, so the program sees a query without an argument and not
  // one with an empty string.
  zorq_test::ProgramResult query(const std::string& name, const std::string& args = "") {
    std::vector<std::string> argv = {"--query", name};
    if (!args.empty()) argv.push_back(args);
    return zorq_test::run_program(argv, {"HOME=" + dir_.path.string(), "ZORQ_CONFIG_DIR=" + cfg_.string(),
                                         "ZORQ_DATA_DIR=" + data_.string()});
  }
  // A failed run is recorded with its stderr and gives a null JSON value, so the test goes on and
  // the comparisons that follow fail too instead of parsing output that is not there.
  json data(const std::string& name, const std::string& args = "") {
    auto r = query(name, args);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return r.status == 0 ? core::json_io::parse(r.out).value()["data"] : json();
  }
  // The rules as "alerts.rules" shows them, without webhook_set, patched.
  std::string rules_with(const json& patch) {
    json r = data("alerts.rules");
    r.erase("webhook_set");
    // In a merge patch a null value deletes the key, so a patch here can drop a field but cannot
    // set one to null. Fields not named keep what the program shows at this moment, including a
    // masked webhook address.
    r.merge_patch(patch);
    return json{{"rules", r}}.dump();
  }
  // A file that is replaced by a rename takes on another inode number, so two equal numbers tell
  // the tests that no rewrite of that kind took place in between.
  ino_t inode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }
};

}  // namespace

TEST_F(AlertsCli, RulesShowDefaultsAndRefusalsGoToStderr) {
  json v = data("alerts.rules");
  EXPECT_EQ(v["webhook_set"], false);
  EXPECT_TRUE(v["webhook_url"].is_null());
  EXPECT_EQ(v["categories"].size(), 17u);

  struct Case {
    json patch;
    const char* message;
  } cases[] = {
      {{{"webhook_min", "Warning"}}, "Webhook severity must be info, warning or critical"},
      {{{"cpu_high_pct", 100.1}}, "Threshold out of range"},
      {{{"quiet_start", ""}}, "Quiet hours must be HH:MM"},
      {{{"webhook_url", "http://example.com/x"}},
       "Webhook URL must be https:// (or http://localhost for local relays)"},
  };
  for (const auto& c : cases) {
    // A refusal has a fixed form for scripts: exit status 1, nothing on stdout, and on stderr one
    // compact JSON object followed by a line feed.
    auto r = query("alerts.save_rules", rules_with(c.patch));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, json({{"code", "invalid_input"}, {"message", c.message}}).dump() + "\n");
  }
  // Neither showing the defaults nor the four refused saves may create the rules file.
  EXPECT_FALSE(fs::exists(cfg_ / "alert-rules.json"));
}

TEST_F(AlertsCli, SecretAddressStaysStoredAndIsAudited) {
  json saved = data("alerts.save_rules", rules_with({{"webhook_url", "https://hooks.example.com/T0/SECRET"}}));
  // The reply keeps the scheme and host and puts an ellipsis in place of the path, since the path
  // is the part that holds the secret.
  EXPECT_EQ(saved["webhook_url"], "https://hooks.example.com/\u2026");
  json view = data("alerts.rules");
  EXPECT_EQ(view["webhook_set"], true);
  view.erase("webhook_set");
  // The view still carries the masked address, and the save has to read that as "unchanged". If
  // the mask itself were stored, SECRET would be gone from the file.
  data("alerts.save_rules", json{{"rules", view}}.dump());
  EXPECT_NE(zorq_test::read_file(cfg_ / "alert-rules.json").find("SECRET"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((cfg_ / "alert-rules.json").c_str(), &st), 0);
  // The mask 0777 drops the file type bits; 0600 lets only the owner read and write the file,
  // which holds the address in full.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  json audit = data("app.audit", R"({"limit":1})");
  EXPECT_EQ(audit[0]["event"], "alert_rules_saved");
  // The detail is compared as a whole: two booleans and nothing else, so the address does not
  // reach the audit log.
  EXPECT_EQ(audit[0]["detail"], json({{"email", false}, {"webhook", true}}));
}

TEST_F(AlertsCli, TestWebhookAgainstALocalReceiver) {
  notif_test::Receiver receiver(204);
  data("alerts.save_rules", rules_with({{"webhook_url", receiver.url()}}));
  EXPECT_EQ(data("alerts.test_webhook"), json({{"delivered", true}, {"detail", "HTTP 204"}}));
  auto bodies = receiver.bodies(1);
  ASSERT_EQ(bodies.size(), 1u);
  json body = core::json_io::parse(bodies[0]).value();
  EXPECT_EQ(body.size(), 8u);
  EXPECT_EQ(body["text"], "[INFO] Test notification \u2014 Webhook delivery from Zerlap Orvan is working.");
  json log = data("alerts.webhook_log");
  EXPECT_EQ(log[0]["ok"], true);
  EXPECT_EQ(log[0]["result"], "HTTP 204");

  // Local-only: an external address is refused without a log line; a hand
  // edited address with a line feed is never sent.
  data("app.save_prefs", R"({"prefs":{"local_only":true}})");
  // Saving an external address still succeeds in local-only mode; the refusal comes when the test
  // webhook is sent.
  data("alerts.save_rules", rules_with({{"webhook_url", "https://hooks.example.com/x"}}));
  auto r = query("alerts.test_webhook");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, json({{"code", "invalid_input"},
                         {"message",
                          "Webhook delivery failed: Local-only mode is on; webhooks to external services are disabled"}})
                           .dump() +
                       "\n");
  // The one line is from the delivery that succeeded above.
  EXPECT_EQ(data("alerts.webhook_log").size(), 1u);
  json file = core::json_io::parse(zorq_test::read_file(cfg_ / "alert-rules.json")).value();
  // The file is written directly because a save would refuse this address. The error expected
  // below therefore shows that the address is checked again at sending time.
  file["webhook_url"] = receiver.url("/x\nheader = \"X-Injected: 1\"");
  zorq_test::write_file(cfg_ / "alert-rules.json", file.dump());
  r = query("alerts.test_webhook");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Webhook delivery failed: Webhook URL must be https:// (or http://localhost for local relays)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(receiver.count(), 1u);
}

TEST_F(AlertsCli, InboxRoundTripAndReadsLeaveTheFile) {
  data("alerts.save_rules", rules_with({{"desktop", false}}));
  data("alerts.test");
  data("alerts.test");
  json list = data("alerts.list");
  std::vector<json> rows;
  for (const auto& n : list["notifications"]) rows.push_back(json::array({n["title"], n["severity"], n["module"]}));
  // Two test notes make two rows, not one row with a higher count.
  EXPECT_EQ(rows, std::vector<json>(2, json::array({"Test notification", "info", "alerts"})));
  // Taken after the first listing, so only the two listings that follow are held to leaving the
  // file in place.
  auto before = inode(data_ / "notifications.json");
  data("alerts.list");
  data("alerts.list");
  EXPECT_EQ(inode(data_ / "notifications.json"), before);
  // Clearing keeps unread notes, so all of them are marked read first; otherwise the list below
  // would not be empty.
  data("alerts.mark", R"({"all":true,"read":true})");
  EXPECT_TRUE(data("alerts.clear")["notifications"].empty());
}

TEST_F(AlertsCli, ParallelProcessesKeepEachOthersNotes) {
  data("alerts.save_rules", rules_with({{"desktop", false}}));
  std::vector<std::thread> workers;
  // Eight threads add to this, hence the atomic; it is checked once they have all been joined.
  std::atomic<int> failures{0};
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        if (query("alerts.test").status != 0) ++failures;
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures.load(), 0);
  json notes = core::json_io::parse(zorq_test::read_file(data_ / "notifications.json")).value();
  // 8 threads times 5 runs make 40 notes. A process that wrote back a list read before another's
  // note was added would lose that note and leave fewer.
  EXPECT_EQ(notes.size(), 40u);
}
