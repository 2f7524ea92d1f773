// restic and borg runs against stand-ins that log their arguments and the
// keyring command they are given; the password never passes through here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "actions/native/backup_prune.hpp"
#include "actions/native/backup_run.hpp"
#include "core/exec.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/snapshots.hpp"
#include "modules/backup/status.hpp"
#include "modules/notifications/centre.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {

namespace fs = std::filesystem;
using core::json;

class RepoEngines : public backup_test::Folders {
 protected:
  zorq_test::TempDir tools;
  std::optional<core::exec::ScopedToolFolders> scope;

  void SetUp() override {
    // Only the stand-ins are found; their shell finds its own tools.
    scope.emplace(std::vector<std::string>{tools.path.string()});
    tool("secret-tool", "echo s3cret\n");
    // A repository is a folder with a "config" file; "init" makes it.
    tool("restic",
         "case \"$1\" in\n"
         "  cat) test -f \"$RESTIC_REPOSITORY/config\" ;;\n"
         "  init) mkdir -p \"$RESTIC_REPOSITORY\" && touch \"$RESTIC_REPOSITORY/config\" ;;\n"
         "  backup) echo '{\"message_type\":\"status\",\"percent_done\":0.5}'\n"
         "          echo '{\"message_type\":\"summary\",\"snapshot_id\":\"5ab\",\"data_added\":42}' ;;\n"
         "  snapshots) echo '[{\"short_id\":\"5ab\",\"time\":\"t\",\"paths\":[\"/srv\"]}]' ;;\n"
         "  forget) echo removed ;;\n"
         "esac\n");
    tool("borg",
         "case \"$1\" in\n"
         "  info) test -f \"$BORG_REPO/config\" ;;\n"
         "  init) mkdir -p \"$BORG_REPO\" && touch \"$BORG_REPO/config\" ;;\n"
         "  create) echo '{\"archive\":{\"stats\":{\"deduplicated_size\":7}}}' ;;\n"
         "  list) echo '{\"archives\":[{\"name\":\"Home-2025-01-01T00-00-00\",\"time\":\"t\"}]}' ;;\n"
         "  prune) exit 1 ;;\n"
         "esac\n");
  }
  void tool(const std::string& name, const std::string& body) {
    const fs::path p = tools.path / name;
    zorq_test::write_file(p, "#!/bin/sh\necho \"" + name + " $* | $RESTIC_PASSWORD_COMMAND$BORG_PASSCOMMAND\" >> '" +
                                 (tools.path / "calls.log").string() + "'\n" + body);
    ::chmod(p.c_str(), 0755);
  }
  std::string calls() { return zorq_test::read_file(tools.path / "calls.log"); }
};

TEST_F(RepoEngines, ResticInitialisesOnceAndTagsItsSnapshots) {
  const fs::path repo = dir.path / "repo";
  fs::create_directories(repo);
  const std::string id = save({{"name", "R"}, {"kind", "files"}, {"engine", "restic"}, {"sources", {"/srv"}},
                               {"destination", repo.string()}, {"retention", {{"keep_last", 3}}}});
  backup_test::Sink sink;
  auto r = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["snapshot"], "5ab");
  EXPECT_EQ((*r)["bytes"], 42);
  EXPECT_EQ((*r)["verification"]["detail"], "restic snapshot 5ab");
  EXPECT_NE(std::find(sink.stages.begin(), sink.stages.end(), "Initialising repository"), sink.stages.end());
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  const std::string log = calls();
  const std::string cmd = " | secret-tool lookup zorq-backup " + id + "\n";
  EXPECT_EQ(log.find("restic init" + cmd), log.rfind("restic init" + cmd));  // once
  // The second run sees the local repository's config file and does not ask restic.
  ASSERT_NE(log.find("restic cat config"), std::string::npos);
  EXPECT_EQ(log.find("restic cat config"), log.rfind("restic cat config"));
  EXPECT_NE(log.find("restic backup --json --tag zorq-" + id + " /srv" + cmd), std::string::npos) << log;
  EXPECT_NE(log.find("restic forget --prune --tag zorq-" + id + " --keep-last=3 --keep-daily=0"), std::string::npos);

  auto rows = backup::snapshots(core::host(), id);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->value["data"][0]["id"], "5ab");
  EXPECT_NE(calls().find("restic snapshots --json --tag zorq-" + id), std::string::npos);
  EXPECT_EQ(backup::backup_log().read_recent(10)[0]["bytes"], 42);
  // Asked of another machine, its own restic answers.
  zorq_test::TempDir other;
  zorq_test::write_file(other.path / "restic", "#!/bin/sh\necho '[{\"short_id\":\"9cd\",\"time\":\"t\"}]'\n");
  fs::permissions(other.path / "restic", fs::perms::owner_all);
  auto theirs = backup::snapshots(zorq_test::tools_host({other.path}), id);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->value["data"][0]["id"], "9cd");

  // Once it has held backups, a repository that is gone is never made afresh.
  fs::remove_all(repo);
  fs::create_directories(repo);
  auto gone = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Destination " + repo.string() + " is not available (drive not connected or not mounted)");
  EXPECT_FALSE(fs::exists(repo / "config"));
}

TEST_F(RepoEngines, BorgArchivesAndPruneOfOneName) {
  const fs::path repo = dir.path / "borg";
  fs::create_directories(repo);
  const std::string id = save({{"name", "Home"}, {"kind", "files"}, {"engine", "borg"}, {"sources", {"/srv"}},
                               {"excludes", {".cache"}}, {"destination", repo.string()}});
  backup_test::Sink sink;
  auto r = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["bytes"], 7);
  const std::string archive = (*r)["snapshot"];
  EXPECT_TRUE(archive.starts_with("::Home-20")) << archive;
  EXPECT_NE(calls().find("borg create --json --progress --compression lz4 --exclude=sh:**/.cache " + archive + " /srv"),
            std::string::npos)
      << calls();
  // borg prune exits 1 for warnings: still fine.
  auto p = actions::native::prune_job(core::host(), id, sink);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ((*p)["removed"], json::array());
  EXPECT_NE(calls().find("--glob-archives=Home-?\?\?\?-?\?-?\?T?\?-?\?-?\?"), std::string::npos);
  auto rows = backup::snapshots(core::host(), id);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->value["data"], json::parse(R"([{"id":"Home-2025-01-01T00-00-00","time":"t"}])"));
}

// The engine and its retention run the tools of the machine asked, not the
// ones the process would find.
TEST_F(RepoEngines, RunsTheHostsTools) {
  const fs::path repo = dir.path / "repo";
  zorq_test::write_file(repo / "config", "");
  const std::string id = save({{"name", "R"},
                               {"kind", "files"},
                               {"engine", "restic"},
                               {"sources", {"/srv"}},
                               {"destination", repo.string()},
                               {"retention", {{"keep_last", 3}}}});
  zorq_test::TempDir nothing;
  core::exec::ScopedToolFolders process_tools({nothing.path.string()});
  backup_test::Sink sink;
  auto r = actions::native::run_backup_job(zorq_test::tools_host({tools.path}), id, sink);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["snapshot"], "5ab");
  EXPECT_EQ((*r)["retention"]["status"], "applied");
  EXPECT_NE(calls().find("restic forget --prune --tag zorq-" + id), std::string::npos) << calls();
  auto p = actions::native::prune_job(zorq_test::tools_host({tools.path}), id, sink);
  ASSERT_TRUE(p) << p.error().message;
}

// The backup itself is a success; the pruning that failed after it is told
// wherever a failed backup would be: the result, the task, the history and
// an alert.
TEST_F(RepoEngines, FailedRetentionIsToldAndTheBackupStaysASuccess) {
  struct Case {
    std::string engine, tool_body, failure;
  };
  const Case cases[] = {
      {"restic",
       "case \"$1\" in\n"
       "  backup) echo '{\"message_type\":\"summary\",\"snapshot_id\":\"5ab\",\"data_added\":42}' ;;\n"
       "  forget) echo 'unable to create lock' >&2; exit 1 ;;\n"
       "esac\n",
       "restic forget failed"},
      // 1 is borg's warning and passes; 2 is an error.
      {"borg",
       "case \"$1\" in\n"
       "  create) echo '{\"archive\":{\"stats\":{\"deduplicated_size\":7}}}' ;;\n"
       "  prune) echo 'repository is locked' >&2; exit 2 ;;\n"
       "esac\n",
       "borg prune failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    tool(c.engine, c.tool_body);
    const fs::path repo = dir.path / ("repo-" + c.engine);
    zorq_test::write_file(repo / "config", "");
    const std::string id = save({{"name", "Keep " + c.engine},
                                 {"kind", "files"},
                                 {"engine", c.engine},
                                 {"sources", {"/srv"}},
                                 {"destination", repo.string()},
                                 {"retention", {{"keep_last", 2}}}});
    backup_test::Sink sink;
    auto r = actions::native::run_backup_job(core::host(), id, sink);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)["verification"]["status"], "verified");
    EXPECT_EQ((*r)["retention"]["status"], "failed");
    EXPECT_EQ((*r)["retention"]["error"]["message"], c.failure);
    EXPECT_NE((*r)["retention"]["error"]["detail"].dump().find("lock"), std::string::npos) << (*r)["retention"];

    const auto h = history();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h[0]["result"], "success");
    EXPECT_EQ(h[0]["job"], id);
    EXPECT_TRUE(h[0]["error"].is_string() && h[0]["error"].get<std::string>().find(c.failure) != std::string::npos)
        << h[0];

    std::vector<notifications::Note> notes;
    notifications::with_notes([&](std::vector<notifications::Note>& n) { notes = n; });
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].title, "Backup 'Keep " + c.engine + "': old backups were not removed");
    EXPECT_NE(notes[0].body.find(c.failure), std::string::npos) << notes[0].body;
    EXPECT_EQ(notes[0].category, "backup");

    // The scheduled run's task finishes as a success that says the same.
    core::tasks::Registry::Options inline_jobs;
    inline_jobs.start_thread = [](std::function<void()> body) { body(); };
    core::tasks::Registry tasks(inline_jobs);
    const std::string task = tasks.spawn("Scheduled backup", "backup", true, [&](core::tasks::TaskHandle t) {
      actions::native::run_backup_task(core::host(), std::move(t), id);
    });
    const auto done = tasks.get(task);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, core::tasks::Status::Success);
    ASSERT_TRUE(done->result);
    EXPECT_EQ((*done->result)["retention"]["status"], "failed") << *done->result;
  }
}

TEST_F(RepoEngines, PreflightNamesWhatIsMissing) {
  const fs::path repo = dir.path / "repo";
  fs::create_directories(repo);
  fs::remove(tools.path / "secret-tool");
  const std::string id = save({{"name", "R"}, {"kind", "files"}, {"engine", "restic"}, {"sources", {"/srv"}},
                               {"destination", repo.string()}});
  backup_test::Sink sink;
  auto r = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
  EXPECT_TRUE(r.error().message.starts_with("Encrypted repositories need the repository password")) << r.error().message;
  EXPECT_EQ(calls().find("restic"), std::string::npos);
  EXPECT_EQ(backup::backup_log().read_recent(10)[0]["result"], "failed");

  // A software list needs no engine program, whatever its engine.
  auto app = backup::find_job(id);
  app->kind = "app_list";
  const auto pre = backup::preflight(core::host(), *app);
  EXPECT_FALSE(pre.problem) << *pre.problem;
  EXPECT_EQ(pre.lines[1], "Sources: /srv");

  fs::remove(tools.path / "restic");
  app->kind = "files";
  EXPECT_EQ(backup::preflight(core::host(), *app).problem, "restic is not installed (sudo apt install restic)");

}

}  // namespace
