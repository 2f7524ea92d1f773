#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bug_report.hpp"
#include "app/query_table.hpp"
#include "core/history.hpp"
#include "core/util/folders.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"
#include "app_folders.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;

namespace {

std::vector<std::string> br_tail_of(const fs::path& file, size_t count, size_t max_bytes = 8u << 20) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  auto lines = app::last_lines(fd, count, max_bytes);
  ::close(fd);
  return lines;
}

// The reference: every line of the whole text, the same line rules.
std::vector<std::string> br_all_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

TEST(BugReportTail, LastLinesMatchTheWholeTextReadForwards) {
  zorq_test::TempDir tmp;
  std::string long_lines;
  for (int i = 0; i < 3000; ++i) long_lines += std::string(static_cast<size_t>(i % 97), 'x') + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one line without an end", "only"},
      {"few lines", "a\nb\nc\n"},
      {"final line without an end", "a\nb\nc"},
      {"trailing empty line", "a\n\n"},
      {"carriage returns", "a\r\nb\r\n"},
      {"only new lines", "\n\n\n"},
      {"many chunks", long_lines},
      {"one line over a chunk", std::string(200000, 'y') + "\nz\n"},
  };
  for (const auto& c : cases) {
    zorq_test::write_file(tmp.path / "f", c.text);
    for (size_t count : {1u, 3u, 200u}) {
      auto all = br_all_lines(c.text);
      std::vector<std::string> want(all.end() - static_cast<ptrdiff_t>(std::min(count, all.size())), all.end());
      EXPECT_EQ(br_tail_of(tmp.path / "f", count), want) << c.what << " count " << count;
    }
  }
  // A bounded read keeps only the whole lines inside the bound.
  zorq_test::write_file(tmp.path / "f", std::string(1000, 'q') + "\nlast\n");
  EXPECT_EQ(br_tail_of(tmp.path / "f", 5, 100), std::vector<std::string>{"last"});
}

struct BugReport : zorq_test::AppFolders {
  fs::path out;
  void SetUp() override {
    AppFolders::SetUp();
    out = core::util::home_dir() / fs::path(dir.path.filename().string() + "-bug");
    fs::create_directories(out);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(out, ec);
    AppFolders::TearDown();
  }
  json written(const core::AppResult<core::Envelope>& r) {
    EXPECT_TRUE(r.ok()) << r.error().message;
    return json::parse(zorq_test::read_file(r->value["data"]["path"].get<std::string>()));
  }
};

TEST_F(BugReport, FolderAndDescriptionChecksInTheirOrder) {
  const std::string e4000 = [] {
    std::string s;
    for (int i = 0; i < 4000; ++i) s += "\u00e9";
    return s;
  }();
  zorq_test::write_file(out / "plain", "x");
  fs::create_symlink("/etc", out / "to-etc");
  const std::string choose = "Choose a folder in your home or on removable media";
  struct Case {
    std::string dest, description, message;
  };
  const std::vector<Case> cases = {
      {"/etc", e4000 + "x", choose},  // the folder error wins
      {(out / "plain").string(), "", choose},
      {(out / "to-etc").string(), "", choose},
      {"/etc", "", choose},
      {"rel", "", "Invalid path: rel"},
      {out.string(), e4000 + "x", "Description is limited to 4000 characters"},
      {out.string(), e4000, ""},
  };
  for (const auto& c : cases) {
    auto r = app::bug_report(core::host(), c.dest, c.description);
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_GT(r->value["data"]["bytes"].get<uint64_t>(), 0u);
      EXPECT_EQ(written(r)["description"], c.description);
    } else {
      ASSERT_FALSE(r.ok()) << c.dest;
      EXPECT_EQ(r.error().message, c.message) << c.dest;
    }
  }
}

TEST_F(BugReport, SecretsAreRedactedAndTheTwoLastLogsAreTailed) {
  const fs::path logs = core::util::data_subdir("logs");
  std::string older, newest;
  for (int i = 0; i < 300; ++i) older += "old " + std::to_string(i) + "\n";
  for (int i = 0; i < 5; ++i) newest += "new " + std::to_string(i) + "\n";
  newest += "token=abc123secret\n";
  zorq_test::write_file(logs / "a-ignored.log", "never\n");
  zorq_test::write_file(logs / "b.log", older);
  zorq_test::write_file(logs / "c.log", newest);
  core::history::audit("ui_error", json{{"message", "password=hunter2"}});
  json report = written(app::bug_report(core::host(), out.string(), "my password=hunter2 broke it"));
  EXPECT_EQ(report["format"], "zerlap-bug-report-v1");
  EXPECT_EQ(report["description"].get<std::string>().find("hunter2"), std::string::npos);
  const json tail = report["log_tail"];
  ASSERT_EQ(tail.size(), 206u);
  EXPECT_EQ(tail[0], "new 0");
  EXPECT_EQ(tail[5].get<std::string>().find("abc123secret"), std::string::npos);
  EXPECT_EQ(tail[6], "old 100");
  EXPECT_EQ(tail[205], "old 299");
  ASSERT_EQ(report["ui_errors"].size(), 1u);
  EXPECT_EQ(report["ui_errors"].dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(report["recent_failed_operations"], json::array());
}

// A crash record planted with a secret in its message (as an older version or
// the signal path may have written it) and a pasted API key: neither leaves
// in clear, the report is private and nothing else is left in the folder.
TEST_F(BugReport, CrashRecordsAndKeysLeaveOnlyRedacted) {
  const std::string key = "kzt_" + std::string(40, 'a') + "0123abcd";
  zorq_test::write_file(core::util::data_subdir("crash") / "crash-1.json",
                        json{{"message", "fetch failed: token=abc123secret"},
                             {"ts", core::util::now_iso()},
                             {"detail", "sshpass -p hunter2 ssh host"}}.dump());
  auto r = app::bug_report(core::host(), out.string(), "pasted my key " + key + " by mistake");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const fs::path file = r->value["data"]["path"].get<std::string>();
  const std::string text = zorq_test::read_file(file);
  for (const char* secret : {"abc123secret", "0123abcd", "hunter2"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_NE(text.find("fetch failed"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{file.filename().string()});

  // The other replies that carry crash records.
  for (const char* query : {"app.first_run", "app.diagnostics"}) {
    auto reply = app::query(query, nullptr);
    ASSERT_TRUE(reply) << query;
    const std::string dumped = reply.value().dump();
    EXPECT_NE(dumped.find("fetch failed"), std::string::npos) << query;
    EXPECT_EQ(dumped.find("abc123secret"), std::string::npos) << query;
    EXPECT_EQ(dumped.find("hunter2"), std::string::npos) << query;
  }
}

TEST_F(BugReport, AFifoOrALinkInTheLogsFolderIsNotRead) {
  const fs::path logs = core::util::data_subdir("logs");
  fs::create_directories(logs);
  ASSERT_EQ(::mkfifo((logs / "z.log").c_str(), 0600), 0);
  zorq_test::write_file(out / "private.txt", "password=x\n");
  fs::create_symlink(out / "private.txt", logs / "y.log");
  json report = written(app::bug_report(core::host(), out.string(), ""));
  EXPECT_EQ(report["log_tail"], json::array());
}

}  // namespace
