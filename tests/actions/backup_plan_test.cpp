/*
 * Plans backup actions against a job saved in temporary config and data folders, and checks the
 * text, flags and risk the user would be shown, or the reason for a refusal. Each test creates a
 * destination, saves a job through save_job, and takes the new id from the reply for its later
 * actions. Actions are built from JSON, so deserializing is exercised on the way to the planner.
 * No backup or restore is carried out.
 */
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
  // Declared before the two environment overrides because their initialisers use its path. Members
  // are destroyed in reverse order, so the overrides end before the folder is removed.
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
  auto saved = backup::save_job(core::host(), json{{"job",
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
  // Stops the test before the indexed reads below, which go up to details[4].
  ASSERT_GE(run->details.size(), 5u);
  EXPECT_EQ(run->details[0], "Kind: files · Engine: tar · Mode: incremental");
  EXPECT_EQ(run->details[2], "Excluding: *.gz");
  // Just the start of the line is compared, as the size of /usr/share/doc differs between
  // machines.
  EXPECT_TRUE(run->details[4].starts_with("Source size ≈ "));

  auto verify = plan("backup_verify", id);
  ASSERT_TRUE(verify) << verify.error().message;
  EXPECT_EQ(verify->title, "Verify backup: Docs");
  EXPECT_EQ(verify->summary, "Check integrity of the latest backup.");
  EXPECT_TRUE(verify->native && verify->cancellable && !verify->privileged);
  EXPECT_EQ(verify->risk, actions::Risk::Low);

  auto prune = plan("backup_prune", id);
  ASSERT_TRUE(prune);
  EXPECT_EQ(prune->title, "Apply retention policy: Docs");
  // Pruning is rated Medium, while running and verifying the same job are Low.
  EXPECT_EQ(prune->risk, actions::Risk::Medium);

  // The same saved job planned well a moment ago. Taking its destination away shows that
  // availability is looked up at planning time and not remembered from when the job was saved.
  std::filesystem::remove_all(dir.path / "dst");
  for (const char* kind : {"backup_run", "backup_verify", "backup_prune"}) {
    auto refused = plan(kind, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(refused.error().message,
              "Destination " + (dir.path / "dst").string() + " is not available (drive not connected or not mounted)");
  }
  EXPECT_EQ(plan("backup_run", "nope").error().message, "Backup job not found");
}

TEST_F(BackupPlans, RestoreChecksTargetPathsAndSnapshot) {
  // Makes the temporary folder the home, so targets below it pass the rule that a restore stays
  // inside home or removable media.
  zorq_test::ScopedEnv home("HOME", dir.path.c_str());
  std::filesystem::create_directories(dir.path / "dst");
  auto saved = backup::save_job(core::host(), json{{"job",
                                      {{"name", "Docs"},
                                       {"kind", "files"},
                                       {"engine", "rsync"},
                                       {"sources", {"/usr/share/doc"}},
                                       {"destination", (dir.path / "dst").string()}}}});
  ASSERT_TRUE(saved);
  const std::string id = saved->value["data"]["id"];
  // No snapshot is made in this test, yet plans with the default name succeed: planning checks the
  // form of the name, not whether the snapshot exists.
  auto restore = [&](json paths, std::string target, std::string snapshot = "2025-01-01T00-00-00") {
    auto a = actions::Action::deserialize(
        json{{"kind", "backup_restore"}, {"job_id", id}, {"snapshot", snapshot}, {"paths", paths}, {"target", target}});
    EXPECT_TRUE(a);
    return actions::plan::plan(*a);
  };
  const std::string target = (dir.path / "r1").string();
  // An empty list of paths means the whole snapshot, which the summary words as "everything".
  auto all = restore(json::array(), target);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(all->title, "Restore from Docs (2025-01-01T00-00-00)");
  EXPECT_EQ(all->summary, "Restore everything to " + target);
  EXPECT_EQ(all->risk, actions::Risk::Medium);
  EXPECT_TRUE(all->native && all->cancellable && !all->privileged);
  EXPECT_EQ(all->details[0],
            "Existing files at the target are not overwritten; conflicts are restored with a .restored suffix.");

  json many = json::array();
  // One path more than the details list: the summary still counts 31 items, while the details hold
  // one note and 30 paths, which also makes 31.
  for (int i = 0; i < 31; ++i) many.push_back("Docs/f" + std::to_string(i));
  auto some = restore(many, target);
  ASSERT_TRUE(some);
  EXPECT_EQ(some->summary, "Restore 31 items to " + target);
  EXPECT_EQ(some->details.size(), 31u);  // the note and the first 30 paths

  for (const char* bad : {"Docs/../x", "..", "a/../../b"})
    EXPECT_TRUE(restore({bad}, target).error().message.starts_with("Invalid path")) << bad;
  // A name is refused when it is empty, begins with a dash or colons, holds a slash or is longer
  // than 80 characters. The 81-character name here and the 80-character one after the loop mark
  // the two sides of that limit.
  for (std::string bad : {std::string(""), std::string("-x"), std::string("::a"), std::string("a/b"),
                          std::string(81, 'a'), std::string("--password-command=x")}) {
    auto r = restore(json::array(), target, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().message.starts_with("Invalid snapshot")) << r.error().message;
  }
  EXPECT_TRUE(restore(json::array(), target, std::string(80, 'a')));
  // The link lies inside home but leads to /etc. The target is judged by where it resolves, so
  // etc-link/x is refused just like /etc/x.
  std::filesystem::create_symlink("/etc", dir.path / "etc-link");
  for (std::string t : {std::string("/etc/x"), (dir.path / "etc-link/x").string()}) {
    auto r = restore(json::array(), t);
    ASSERT_FALSE(r) << t;
    EXPECT_EQ(r.error().code, core::ErrorCode::Protected) << t;
    EXPECT_EQ(r.error().message, "Restore target must be inside your home or removable media");
  }
  EXPECT_FALSE(restore(json::array(), "relative/dir"));
}

}  // namespace
