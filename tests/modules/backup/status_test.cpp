/*
 * Pins down when a backup job counts as overdue, what the backup checklist says about jobs,
 * history and tools, and how the status summary reports Timeshift. Jobs and history entries are
 * built in memory, and the current time is passed in as a fixed number, so limits can be tried to
 * the second. The summary instead gets a Host whose tool lookup is replaced, which makes its
 * answer independent of the machine running the tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/util/time.hpp"
#include "modules/backup/checklist.hpp"
#include "modules/backup/status.hpp"

namespace {

using core::json;
using core::store::Job;

// An empty `created` means no known creation time, so such a job can only be timed from a success
// in its history.
Job bs_job(std::string id, std::optional<std::string> schedule, std::string created = "") {
  Job j;
  j.id = id;
  j.name = "job " + id;
  j.kind = "files";
  j.engine = "rsync";
  j.destination = "/home/ann/backups";
  j.enabled = true;
  j.schedule = std::move(schedule);
  j.created = std::move(created);
  return j;
}

json bs_entry(const std::string& job, const char* result, std::time_t ts) {
  return {{"job", job}, {"name", "job " + job}, {"result", result}, {"ts", core::util::iso_from_epoch(ts)}};
}

TEST(BackupOverdue, CountsFromCreationOrTheNewestSuccess) {
  const std::time_t now = 1'800'000'000;
  const auto iso = [](std::time_t t) { return core::util::iso_from_epoch(t); };
  struct Case {
    const char* what;
    Job job;
    std::vector<json> entries;
    bool overdue;
  };
  // The later of creation and newest success starts the clock, and the limit is 8 * 86,400 =
  // 691,200 s: an age of 691,199 s still passes, 691,200 s is overdue. A job without a usable
  // schedule is not timed.
  const Case cases[] = {
      {"new job, no run yet", bs_job("a", "daily 21:00", iso(now - 3600)), {}, false},
      {"created 8 days ago, never succeeded", bs_job("a", "daily 21:00", iso(now - 691'200)), {}, true},
      {"old job, fresh success", bs_job("a", "daily 21:00", iso(now - 9'000'000)), {bs_entry("a", "success", now - 60)}, false},
      {"old success, recent re-creation", bs_job("a", "daily 21:00", iso(now - 60)), {bs_entry("a", "success", now - 9'000'000)},
       false},
      {"success 691,199 s old", bs_job("a", "every 6h"), {bs_entry("a", "success", now - 691'199)}, false},
      {"success 691,200 s old", bs_job("a", "every 6h"), {bs_entry("a", "success", now - 691'200)}, true},
      {"only failures and no creation time", bs_job("a", "every 6h"), {bs_entry("a", "failed", now - 60)}, true},
      {"manual job, empty schedule", bs_job("a", ""), {}, false},
      {"manual job, no schedule", bs_job("a", std::nullopt), {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::is_overdue(c.job, c.entries, now), c.overdue) << c.what;
  // With neither a creation time nor a success to count from, only the cleared `enabled` flag
  // keeps this scheduled job from being overdue.
  Job off = bs_job("a", "daily 21:00");
  off.enabled = false;
  EXPECT_FALSE(backup::is_overdue(off, {}, now));
}

TEST(BackupChecklist, LinesFollowJobsHistoryAndTools) {
  const std::time_t now = 1'800'000'000;
  json status = {{"last_success", core::util::iso_from_epoch(now - 691'199)}};
  auto none = backup::checklist_from(json{{"last_success", nullptr}}, {}, {}, now, false);
  ASSERT_EQ(none["items"].size(), 11u);
  for (size_t i = 0; i < 11; ++i) {
    // For these two manual items `done` is null, which is neither yes nor no, so code reading the
    // list must not expect a boolean.
    if (i == 8 || i == 9) {
      EXPECT_TRUE(none["items"][i]["done"].is_null());
      EXPECT_EQ(none["items"][i]["manual"], true);
    } else {
      EXPECT_EQ(none["items"][i]["done"], false) << i;
    }
  }
  EXPECT_EQ(none["items"][10]["item"], "Retention policy configured");

  // One job meets several items at once; its optional recipient holds an empty text, which still
  // counts as set.
  Job offsite = bs_job("a", std::nullopt);
  offsite.destination = "/mntdata";
  offsite.engine = "tar";
  offsite.gpg_recipient = "";
  offsite.retention.keep_last = 3;
  Job cfg = bs_job("b", std::nullopt);
  cfg.kind = "config";
  cfg.retention.keep_last = 0;
  // The last argument says whether Timeshift is present; it alone turns item 7 on.
  auto some = backup::checklist_from(status, {offsite, cfg}, {json{{"result", "verify_failed"}}, json{{"result", "restore"}}},
                                     now, true);
  const auto& it = some["items"];
  EXPECT_EQ(it[0]["done"], true);   // files
  EXPECT_EQ(it[1]["done"], true);   // 7 days 23 hours
  EXPECT_EQ(it[2]["done"], true);   // "/mnt" is a text prefix
  EXPECT_EQ(it[3]["done"], true);   // config
  EXPECT_EQ(it[4]["done"], false);  // no software list
  EXPECT_EQ(it[5]["done"], true);   // a restore
  EXPECT_EQ(it[6]["done"], true);   // a GPG recipient, even empty
  EXPECT_EQ(it[7]["done"], true);   // timeshift
  EXPECT_EQ(it[10]["done"], false);  // one job keeps 0
  json old = {{"last_success", core::util::iso_from_epoch(now - 691'200)}};
  EXPECT_EQ(backup::checklist_from(old, {}, {}, now, false)["items"][1]["done"], false);
}

}  // namespace

// The summary asks the host whether Timeshift is there, not this machine.
TEST(BackupStatus, TimeshiftIsTheHosts) {
  for (bool present : {true, false}) {
    core::Host host;
    // Every other tool is reported as absent, so only the answer for Timeshift differs between the
    // two rounds.
    host.tool_lookup = [present](std::string_view name) -> std::optional<std::string> {
      if (present && name == "timeshift") return "/usr/bin/timeshift";
      return std::nullopt;
    };
    EXPECT_EQ(backup::status_summary(host)["timeshift"], present ? "installed" : "not installed");
  }
}
