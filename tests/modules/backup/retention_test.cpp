/*
 * Checks the rules that decide which backups may go and the parsers that turn engine output into
 * progress. The retention cases hand plain name lists to the removal function, so dates and
 * archive levels come from the text of the names and nothing touches a disk. Further cases fix the
 * grouping keys behind the daily and weekly rules and the arguments that pass the same limits to
 * restic and borg. The parser cases feed single lines to a recording sink and look at whether each
 * became a step, a log line or a stored summary.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "modules/backup/retention.hpp"
#include "modules/backup/progress.hpp"

namespace {

using core::store::Job;
using core::store::Retention;

// One row of the table: names go in oldest first, and removed is the exact list expected back, in
// the same order. The tar flag turns on the chain rules, under which an archive stays while a kept
// one depends on it.
struct RetCase {
  const char* what;
  std::vector<std::string> names;
  Retention keep;
  bool tar;
  std::vector<std::string> removed;
};

// Days must be 1 to 9, because a fixed "0" is put in front of the number.
std::vector<std::string> br_tar_days(std::initializer_list<std::pair<int, const char*>> days) {
  std::vector<std::string> out;
  for (auto [d, level] : days) out.push_back("2025-01-0" + std::to_string(d) + "T01-00-00-" + level + ".tar.zst");
  return out;
}

TEST(BackupRetention, KeepsWhatTheCountsAndChainsNeed) {
  const std::vector<std::string> six = {"2025-01-01T01-00-00", "2025-01-01T13-00-00", "2025-01-02T01-00-00",
                                        "2025-01-02T13-00-00", "2025-01-03T01-00-00", "2025-01-03T13-00-00"};
  const auto nine = br_tar_days({{1, "full"}, {2, "incremental"}, {3, "incremental"}, {4, "incremental"}, {5, "full"},
                                 {6, "incremental"}, {7, "incremental"}, {8, "incremental"}, {9, "incremental"}});
  // The limits are last, daily, weekly, monthly. In the first row, last 2 keeps six[4] and six[5],
  // and daily 3 keeps the newest of each day, six[1], six[3] and six[5], so six[0] and six[2] go.
  // In the nine-day chain, last 2 keeps days 8 and 9, which need everything back to the full
  // archive of day 5, so days 1 to 4 go.
  const RetCase cases[] = {
      {"last and daily", six, {2, 3, 0, 0}, false, {six[0], six[2]}},
      {"all zero keeps the newest", six, {0, 0, 0, 0}, false, {six.begin(), six.end() - 1}},
      {"enough kept", six, {6, 0, 0, 0}, false, {}},
      {"daily keeps the newest of a day",
       {"2024-05-01T01-00-00", "2024-05-01T13-00-00", "2024-05-02T01-00-00"},
       {1, 2, 0, 0},
       false,
       {"2024-05-01T01-00-00"}},
      {"monthly",
       {"2024-03-01T00-00-00", "2024-03-20T00-00-00", "2024-04-02T00-00-00", "2024-04-09T00-00-00", "2024-05-01T00-00-00"},
       {1, 0, 0, 2},
       false,
       {"2024-03-01T00-00-00", "2024-03-20T00-00-00", "2024-04-02T00-00-00"}},
      {"weekly keys use the calendar year",
       {"2024-12-23T00-00-00", "2024-12-30T00-00-00", "2025-01-02T00-00-00"},
       {1, 0, 2, 0},
       false,
       {"2024-12-23T00-00-00"}},
      {"a chain back to its full archive", nine, {2, 0, 0, 0}, true, {nine[0], nine[1], nine[2], nine[3]}},
      {"a lone full archive is kept", br_tar_days({{1, "full"}, {2, "incremental"}, {3, "incremental"}}), {1, 0, 0, 0},
       true, {}},
      {"a differential needs only its full",
       br_tar_days({{1, "full"}, {2, "differential"}, {3, "differential"}, {4, "differential"}}),
       {1, 0, 0, 0},
       true,
       br_tar_days({{2, "differential"}, {3, "differential"}})},
      {"an incremental after a differential needs it",
       br_tar_days({{1, "full"}, {2, "incremental"}, {3, "differential"}, {4, "incremental"}}),
       {1, 0, 0, 0},
       true,
       br_tar_days({{2, "incremental"}})},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::retention_removals(c.names, c.keep, c.tar), c.removed) << c.what;

  // The editor's 10/7/4/6 over 40 daily runs of one chain never deletes a
  // link that a kept point needs.
  std::vector<std::string> daily;
  // One full archive and 27 incrementals: the newest point alone needs all the others, so nothing
  // can be removed whatever the counts say.
  for (int d = 1; d <= 28; ++d)
    daily.push_back(fmt::format("2025-02-{:02}T01-00-00-{}.tar", d, d == 1 ? "full" : "incremental"));
  EXPECT_TRUE(backup::retention_removals(daily, {10, 7, 4, 6}, true).empty());
}

TEST(BackupRetention, GroupKeys) {
  EXPECT_EQ(backup::prefix_key("2025-01-02T01-00-00", 10), "2025-01-02");
  EXPECT_EQ(backup::prefix_key("short", 10), "short");
  // The accented letter takes two bytes, the tenth and eleventh, so a cut after ten would split
  // it; the whole text is returned instead.
  EXPECT_EQ(backup::prefix_key("2025-01-0é", 10), "2025-01-0é");  // cut inside a character
  // The key is the calendar year times 100 plus the ISO week. 30 December 2024 lies in ISO week 1,
  // which gives 202401, not 202501, so it forms a different group from 2 January 2025 although
  // both fall in the same week.
  EXPECT_EQ(backup::weekly_key("2024-12-30T00"), 202401);
  EXPECT_EQ(backup::weekly_key("2025-01-02T00"), 202501);
  // A date that does not exist gives no key at all, just like text that is no date.
  EXPECT_FALSE(backup::weekly_key("2025-02-30T00"));
  EXPECT_FALSE(backup::weekly_key("not a date"));
}

TEST(BackupRetention, EngineArgumentsUseTheJobsOwnSelection) {
  Job j;
  j.id = "b42";
  j.name = "Home";
  // A last count of 0 reaches restic as --keep-last=1, so the newest backup is always kept, as in
  // the all-zero case above.
  j.retention = {0, 7, 4, 6};
  EXPECT_EQ(backup::restic_forget_args(j),
            (std::vector<std::string>{"forget", "--prune", "--tag", "zorq-b42", "--keep-last=1", "--keep-daily=7",
                                      "--keep-weekly=4", "--keep-monthly=6"}));
  EXPECT_EQ(backup::borg_prune_args(j).back(), "--glob-archives=Home-?\?\?\?-?\?-?\?T?\?-?\?-?\?");
}

// Keeps each call in order, so a test can tell a progress step from a log line; it never asks for
// a cancel.
struct RecSink : core::tasks::ProgressSink {
  std::vector<std::string> logs;
  std::vector<std::pair<std::optional<double>, std::string>> steps;
  void log(std::string_view l) override { logs.emplace_back(l); }
  void progress(std::optional<double> p, std::string_view s) override { steps.emplace_back(p, std::string(s)); }
  bool cancelled() const override { return false; }
};

TEST(BackupProgress, RsyncLines) {
  struct Case {
    const char* line;
    std::optional<double> pct;  // nothing: logged
  };
  // The first percent sign decides: "a 3%\r b 50% c" gives 3, and "abc% 5%" is logged because no
  // number stands before its first one. 100 is held at 99.
  const Case cases[] = {{"  1,234,567  45%   12.34MB/s    0:01:23", 45},
                        {"1,000 100% 1MB/s 0:00:00", 99},
                        {"a 3%\r b 50% c", 3},
                        {"sending incremental file list", std::nullopt},
                        {"dir/file name.txt", std::nullopt},
                        {"%%", std::nullopt},
                        {"abc% 5%", std::nullopt},
                        {"", std::nullopt}};
  for (const auto& c : cases) {
    RecSink s;
    backup::rsync_progress_line(s, c.line);
    if (c.pct) {
      ASSERT_EQ(s.steps.size(), 1u) << c.line;
      EXPECT_EQ(s.steps[0].first, c.pct) << c.line;
      EXPECT_EQ(s.steps[0].second, "Copying");
      EXPECT_TRUE(s.logs.empty());
    } else {
      EXPECT_TRUE(s.steps.empty()) << c.line;
      EXPECT_EQ(s.logs, std::vector<std::string>{c.line});
    }
  }
}

TEST(BackupProgress, ResticMessages) {
  RecSink s;
  std::optional<core::JsonBox> summary;
  // The fraction 0.25 becomes 25 percent, and a status without one still makes a step, just
  // without a number. A later summary replaces an earlier one. JSON that is neither status nor
  // summary is dropped; text that is not JSON is logged.
  backup::restic_progress_line(s, summary, R"({"message_type":"status","percent_done":0.25})");
  backup::restic_progress_line(s, summary, R"({"message_type":"status"})");
  backup::restic_progress_line(s, summary, R"({"message_type":"summary","snapshot_id":"a"})");
  backup::restic_progress_line(s, summary, R"({"message_type":"summary","snapshot_id":"b"})");
  backup::restic_progress_line(s, summary, R"({"message_type":"error","error":"x"})");
  backup::restic_progress_line(s, summary, R"([1,2])");
  backup::restic_progress_line(s, summary, "Fatal: plain text");
  ASSERT_EQ(s.steps.size(), 2u);
  EXPECT_EQ(s.steps[0].first, 25.0);
  EXPECT_FALSE(s.steps[1].first);
  EXPECT_EQ(s.steps[1].second, "Backing up");
  ASSERT_TRUE(summary);
  EXPECT_EQ((**summary)["snapshot_id"], "b");
  EXPECT_EQ(s.logs, std::vector<std::string>{"Fatal: plain text"});

  // Random bytes never crash either parser.
  std::string junk;
  // 7919 is odd, so the low byte runs through all 256 values. Each round passes on at most the
  // last 65 bytes, which keeps the lines short while their start keeps shifting.
  for (int i = 0; i < 3000; ++i) {
    junk.push_back(static_cast<char>((i * 7919) % 256));
    backup::rsync_progress_line(s, junk.substr(i > 64 ? i - 64 : 0));
    backup::restic_progress_line(s, summary, junk.substr(i > 64 ? i - 64 : 0));
  }
}

}  // namespace
