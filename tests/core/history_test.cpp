// Operation history and audit log, and the queries that read them.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/history.hpp"
#include "core/util/folders.hpp"
#include "modules/mod.hpp"
#include "store_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;
using core::history::HistoryEntry;
using zorq_test::read_file;
using zorq_test::write_file;

namespace {

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(core::util::data_subdir("history"), ec);
  }
  zorq_test::LogCapture log;
};

HistoryEntry sample() {
  HistoryEntry e;
  e.id = "task-7";
  e.ts = "2024-05-01T10:00:00+02:00";
  e.module = "software";
  e.action = "apt_update_index";
  e.title = "Fetch from https://ann:s3cr3t@mirror.example/ubuntu";
  e.result = "success";
  e.verification = "verified: index updated";
  e.privileged = true;
  e.duration_ms = 1234;
  e.user = "someone-else";
  e.before = json{{"password", "hunter2"}, {"note", "plain"}};
  return e;
}

std::vector<json> lines_of(const fs::path& p) {
  std::vector<json> out;
  std::string text = read_file(p), line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(json::parse(line));
      line.clear();
    } else {
      line += c;
    }
  }
  return out;
}

}  // namespace

TEST_F(History, RecordRedactsSetsTheUserAndWritesBothLines) {
  auto e = sample();
  e.result = "failed";
  e.error = std::string("apt failed: https://bob:pw@host/x ");  // message and an absent detail
  core::history::record(e);

  const auto text = read_file(core::history::history_log().path);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("bob:pw"), std::string::npos);
  // Declared order, compact, every key present.
  EXPECT_TRUE(text.starts_with(R"({"id":"task-7","ts":"2024-05-01T10:00:00+02:00","module":"software",)"
                               R"("action":"apt_update_index","title":"Fetch from https://[REDACTED]@mirror.example/ubuntu",)"
                               R"("result":"failed","verification":"verified: index updated","privileged":true,)"
                               R"("duration_ms":1234,"error":"apt failed: https://[REDACTED]@host/x ","recovery":null,)"
                               R"("user":")" + core::util::current_user() + "\","))
      << text;
  EXPECT_TRUE(text.ends_with(R"("after":null})" "\n")) << text;

  auto audit = lines_of(core::history::audit_log().path);
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0], (json{{"action", "apt_update_index"}, {"event", "operation"}, {"id", "task-7"},
                            {"module", "software"}, {"privileged", true}, {"result", "failed"},
                            {"ts", "2024-05-01T10:00:00+02:00"}, {"user", core::util::current_user()}}));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(History, AuditLineHasSortedKeysAndKeepsANullDetail) {
  core::history::audit("preferences_changed", json());
  core::history::audit("api_key_created", json{{"id", "k1"}});
  const auto text = read_file(core::history::audit_log().path);
  EXPECT_TRUE(text.starts_with(R"({"detail":null,"event":"preferences_changed","ts":")")) << text;
  auto lines = lines_of(core::history::audit_log().path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["detail"], (json{{"id", "k1"}}));
  EXPECT_EQ(lines[1]["user"], core::util::current_user());
}

TEST_F(History, AFailedHistoryWriteIsLoggedAndTheAuditLineStillWritten) {
  // The current file cannot be opened for appending (root ignores permissions).
  fs::create_directories(core::history::history_log().path);
  core::history::record(sample());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("ERROR zorq::core::history: history write failed: internal: ")) << lines[0];
  EXPECT_EQ(lines_of(core::history::audit_log().path).size(), 1u);
}

TEST_F(History, AFailedAuditWriteIsLoggedLikeAHistoryWrite) {
  fs::create_directories(core::history::audit_log().path);
  core::history::audit("preferences_changed", json());
  core::history::record(sample());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines)
    EXPECT_TRUE(l.starts_with("ERROR zorq::core::history: audit write failed: internal: ")) << l;
  EXPECT_EQ(lines_of(core::history::history_log().path).size(), 1u);
}

TEST_F(History, AppHistoryReadsNewestFirstAcrossRotatedFiles) {
  auto store = core::history::history_log();
  write_file(store.path, "{\"n\":4}\nnot json\n{\"n\":5}\n");
  write_file(store.rotated_path(1), "{\"n\":1}\n{\"n\":2}\n{\"n\":3\n{\"n\":3}\n");
  auto r = app::query("app.history", json::parse(R"({"limit":4})"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->at("data"), json::parse(R"([{"n":5},{"n":4},{"n":3},{"n":2}])"));
  EXPECT_EQ(r->at("_availability"), (json{{"status", "available"}}));
}

TEST_F(History, AppAuditDefaultsTo300) {
  for (int i = 0; i < 305; ++i) core::history::audit("ui_error", json{{"i", i}});
  auto r = app::query("app.audit", json());
  ASSERT_TRUE(r.ok());
  const auto& data = r->at("data");
  ASSERT_EQ(data.size(), 300u);
  EXPECT_EQ(data[0]["detail"]["i"], 304);
  EXPECT_EQ(data[299]["detail"]["i"], 5);
  EXPECT_EQ(app::query("app.audit", json::parse(R"({"limit":0})"))->at("data").size(), 0u);
}
