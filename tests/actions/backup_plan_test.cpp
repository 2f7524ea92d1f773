#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/planner.hpp"
#include "modules/backup/jobs.hpp"
#include "support/fixtures.hpp"

namespace {

using core::json;

class BackupPlans : public ::testing::Test {
 protected:
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv cfg{"ZORQ_CONFIG_DIR", (dir.path / "cfg").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};

  core::AppResult<actions::Plan> plan(const std::string& kind, const std::string& id) {
    auto a = actions::Action::deserialize(json{{"kind", kind}, {"job_id", id}});
    EXPECT_TRUE(a);
    return actions::plan::plan(*a);
  }
};

TEST_F(BackupPlans, RunAndPruneShowThePreflight) {
  std::filesystem::create_directories(dir.path / "dst");
  auto saved = backup::save_job(json{{"job",
                                      {{"name", "Docs"},
                                       {"kind", "files"},
                                       {"engine", "tar"},
                                       {"sources", {"/usr/share/doc"}},
                                       {"excludes", {"*.gz"}},
                                       {"destination", (dir.path / "dst").string()}}}});
  ASSERT_TRUE(saved);
  const std::string id = saved->value["data"]["id"];

  auto run = plan("backup_run", id);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->title, "Run backup: Docs");
  EXPECT_EQ(run->summary, "Back up the selected sources to the destination.");
  EXPECT_TRUE(run->native && run->cancellable && !run->privileged);
  EXPECT_EQ(run->risk, actions::Risk::Low);
  ASSERT_GE(run->details.size(), 5u);
  EXPECT_EQ(run->details[0], "Kind: files · Engine: tar · Mode: incremental");
  EXPECT_EQ(run->details[2], "Excluding: *.gz");
  EXPECT_TRUE(run->details[4].starts_with("Source size ≈ "));

  auto prune = plan("backup_prune", id);
  ASSERT_TRUE(prune);
  EXPECT_EQ(prune->title, "Apply retention policy: Docs");
  EXPECT_EQ(prune->risk, actions::Risk::Medium);

  std::filesystem::remove_all(dir.path / "dst");
  for (const char* kind : {"backup_run", "backup_prune"}) {
    auto refused = plan(kind, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(refused.error().message,
              "Destination " + (dir.path / "dst").string() + " is not available (drive not connected or not mounted)");
  }
  EXPECT_EQ(plan("backup_run", "nope").error().message, "Backup job not found");
}

}  // namespace
