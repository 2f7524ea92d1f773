// What the summary reads of its neighbours: Secure Boot, snapd's list, the
// pending-update counts and the backup status.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "fake_tools.hpp"
#include "modules/backup/status.hpp"
#include "modules/hardware/secure_boot.hpp"
#include "modules/software/snapd_list.hpp"
#include "modules/updates/counts.hpp"
#include "support/fixtures.hpp"

namespace {

using core::json;
using zorq_test::TempDir;

// secure_boot_state looks at the host's root before it runs anything: the same fake mokutil gives
// "unsupported" under the first root and "enabled" under the second. Past that check, a missing
// tool, a failing one and unrecognised output all end in "unknown", told apart by the detail.
TEST(NeighbourSecureBoot, LegacyUnknownAndMokutilOutput) {
  TempDir legacy;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("mokutil", "SecureBoot enabled\n");
  // No firmware/efi: legacy, even with mokutil there, and nothing runs.
  EXPECT_EQ(hardware::secure_boot_state(tools.host(legacy.path)),
            json({{"detail", "Legacy BIOS boot — Secure Boot not available"}, {"state", "unsupported"}}));
  EXPECT_EQ(tools.calls(), "");

  TempDir uefi;
  // An empty directory is enough: its presence, not its contents, marks the boot as UEFI.
  std::filesystem::create_directories(uefi.path / "sys/firmware/efi");
  EXPECT_EQ(hardware::secure_boot_state(tools.host(uefi.path)),
            json({{"detail", "SecureBoot enabled"}, {"state", "enabled"}}));
  {
    zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
    EXPECT_EQ(hardware::secure_boot_state(none.host(uefi.path)),
              json({{"detail", "mokutil not installed"}, {"state", "unknown"}}));
  }
  {
    zorq_test::FakeTools failing{zorq_test::FakeTools::Reach::Host};
    // This text meant "enabled" above; the exit code alone turns it into "unknown" and replaces
    // the output in the detail.
    failing.prints("mokutil", "SecureBoot enabled\n", 255);
    EXPECT_EQ(hardware::secure_boot_state(failing.host(uefi.path)),
              json({{"detail", "mokutil exited with code 255"}, {"state", "unknown"}}));
  }
  // The match minds case, so "SecureBoot Enabled" is unknown. In the second row "disabled" appears
  // further down, about validation in shim, and must not override the enabled line.
  struct Case {
    const char* out;
    const char* state;
  } cases[] = {
      {"SecureBoot disabled\nPlatform is in Setup Mode\n", "disabled"},
      {"SecureBoot enabled\nSecureBoot validation is disabled in shim\n", "enabled"},
      {"SecureBoot Enabled", "unknown"},
      {"", "unknown"},
  };
  for (const auto& c : cases) {
    json r = hardware::secure_boot_from_output(c.out);
    EXPECT_EQ(r["state"], c.state) << c.out;
    EXPECT_EQ(r["detail"], core::util::trim(c.out));
  }
}

// The member is handed on whatever its type, and null stands for a reply without one or a reply
// that is no object. counts_from relies on that difference: an answer that is not a list counts 0
// snaps, no answer counts null.
TEST(NeighbourSnapd, ResultMemberAsItIs) {
  EXPECT_EQ(software::snaps_result_in(json::parse(R"({"result": [{"name": "a"}], "status-code": 200})")),
            json::parse(R"([{"name": "a"}])"));
  EXPECT_EQ(software::snaps_result_in(json::parse(R"({"result": {}})")), json::object());
  EXPECT_TRUE(software::snaps_result_in(json::parse(R"({"type": "sync"})")).is_null());
  EXPECT_TRUE(software::snaps_result_in(json::array()).is_null());
}

// Each count comes from its own source, so one can be unknown while the others are known. Package
// b has its last flag, kept back, set and still counts towards "apt", giving 2; only a carries the
// security flag.
TEST(NeighbourUpdateCounts, CountsFromReadings) {
  std::vector<updates::UpgradablePackage> records = {
      {"a", "1", "2", "noble-security", true, false},
      {"b", "1", "2", "noble-updates", false, true},
  };
  const uint64_t now = 1'800'000'000;
  json c = updates::counts_from(records, json::parse(R"({"result": [1, 2, 3]})"), now - 90 * 60, now);
  EXPECT_EQ(c["apt"], 2);
  EXPECT_EQ(c["security"], 1);
  EXPECT_EQ(c["snap"], 3);
  // Whole hours, cut rather than rounded: 5,400 s / 3,600 = 1.5 gives 1.
  EXPECT_EQ(c["lists_age_hours"], 1);  // 90 minutes
  EXPECT_TRUE(c["checked"].is_string());

  const std::vector<updates::UpgradablePackage> nothing;
  json none = updates::counts_from(nothing, json::parse(R"({"result": {"kind": "error"}})"), now + 10, now);
  EXPECT_EQ(none["apt"], 0);
  EXPECT_EQ(none["snap"], 0);                  // snapd answered, with no list: none pending
  EXPECT_TRUE(none["lists_age_hours"].is_null());  // in the future

  // A count that could not be taken is null, never 0.
  json unknown = updates::counts_from(std::nullopt, nullptr, std::nullopt, now);
  EXPECT_TRUE(unknown["apt"].is_null());
  EXPECT_TRUE(unknown["security"].is_null());
  EXPECT_TRUE(unknown["snap"].is_null());
  // An empty list of records is an answer and gives 0, unlike the nullopt above, even though the
  // snapd reply and the list time are both unknown here.
  EXPECT_EQ(updates::counts_from(nothing, nullptr, std::nullopt, now)["apt"], 0);
}

core::store::Job job(std::string id, std::string name, bool enabled, std::optional<std::string> schedule) {
  core::store::Job j;
  j.id = std::move(id);
  j.name = std::move(name);
  j.enabled = enabled;
  j.schedule = std::move(schedule);
  return j;
}

// The time is stored as text. Expectations build theirs with the same iso_from_epoch, so they hold
// in whichever time zone the test runs.
json entry(const char* job, const char* result, std::time_t ts, const char* name = "n") {
  return {{"job", job}, {"name", name}, {"result", result}, {"ts", core::util::iso_from_epoch(ts)}};
}

// A job is overdue once its newest success is 691,200 s old, which is 8 days of 86,400 s, the
// limit itself included: j1 is one second short of it and j2 exactly on it. A job must also be
// enabled and have a non-empty schedule.
TEST(NeighbourBackupStatus, LastRunsAndOverdueJobs) {
  const std::time_t now = 1'800'000'000;
  std::vector<core::store::Job> jobs = {
      job("j1", "fresh", true, "daily 21:00"),       // 691,199 s old: not overdue
      job("j2", "stale", true, "daily 21:00"),       // 691,200 s old: overdue
      job("j3", "failing", true, ""),                // empty schedule: runs by hand, never overdue
      job("j4", "off", false, "daily"),              // disabled: never
      job("j5", "manual", true, std::nullopt),       // no schedule: never
      job("j6", "failing", true, "weekly"),          // a schedule that does not parse still counts
  };
  // Position in the list, not the time, says which entry is newest: the times here are out of
  // order. The verify_ok entry has a later time than j1's success, yet does not become the last
  // success.
  std::vector<json> entries = {
      entry("j3", "failed", now - 10, "failing"),
      entry("j1", "success", now - 691'199, "fresh"),
      entry("j3", "cancelled", now - 20),
      entry("j2", "success", now - 691'200, "stale"),
      entry("j3", "verify_ok", now - 30),
  };
  json s = backup::status_from(entries, jobs, now, false);
  EXPECT_EQ(s["jobs"], 6);
  EXPECT_EQ(s["last_success"], core::util::iso_from_epoch(now - 691'199));
  EXPECT_EQ(s["last_success_job"], "fresh");
  EXPECT_EQ(s["last_failure"]["name"], "failing");
  EXPECT_TRUE(s["last_failure"]["error"].is_null());
  // Names follow the order of the jobs. "failing" is j6, which shares its name with j3: no entry
  // carries the id j6, so it has never succeeded, while j3 is exempt for its empty schedule.
  EXPECT_EQ(s["overdue"], json({"stale", "failing"}));
  EXPECT_EQ(s["timeshift"], "not installed");

  // A newest success with an unreadable time makes its job overdue, whatever
  // older success there is; one in the future never does.
  std::vector<json> odd = {
      {{"job", "j1"}, {"result", "success"}, {"ts", "yesterday"}},
      entry("j1", "success", now - 10),
      entry("j2", "success", now + 3600),
  };
  json o = backup::status_from(odd, {jobs[0], jobs[1]}, now, true);
  EXPECT_EQ(o["overdue"], json({"fresh"}));
  EXPECT_EQ(o["last_success"], "yesterday");
  EXPECT_TRUE(o["last_success_job"].is_null());  // the entry has no name
  EXPECT_EQ(o["timeshift"], "installed");

  json empty = backup::status_from({}, {}, now, false);
  EXPECT_TRUE(empty["last_success"].is_null());
  EXPECT_TRUE(empty["last_failure"].is_null());
  EXPECT_EQ(empty["overdue"], json::array());
}

// The newest thousand are i = 200 to 1199, so the success at i = 100 lies outside them and is not
// found. Both folders are redirected before the log is opened, so the log and status_summary meet
// in the same temporary place; the empty config folder gives 0 jobs.
TEST(NeighbourBackupStatus, OnlyTheNewestThousandEntriesCount) {
  TempDir data, config;
  zorq_test::ScopedEnv d("ZORQ_DATA_DIR", data.path.c_str());
  zorq_test::ScopedEnv c("ZORQ_CONFIG_DIR", config.path.c_str());
  auto log = backup::backup_log();
  // Oldest first: the 1,100th newest is the only success.
  for (int i = 0; i < 1200; ++i) ASSERT_TRUE(log.append(entry("j", i == 100 ? "success" : "started", 1000 + i)));
  json s = backup::status_summary(core::host());
  EXPECT_TRUE(s["last_success"].is_null());
  EXPECT_EQ(s["jobs"], 0);
}

}  // namespace
