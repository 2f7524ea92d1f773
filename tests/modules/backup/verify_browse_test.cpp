// Verification of the newest point and the listing of a point, against real
// tar where installed and stand-ins for restic and borg.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/backup/browse.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "actions/native/backup_run.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/status.hpp"
#include "actions/native/backup_verify.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using core::json;

class BackupCheck : public backup_test::Folders {
 protected:
  zorq_test::TempDir tools;
  zorq_test::ScopedEnv home{"HOME", dir.path.c_str()};

  // Writes an executable shell script that first appends its name and arguments to calls.log and
  // then runs `body`. Tests can so check the exact command line, or that nothing was started at
  // all.
  void tool(const std::string& name, const std::string& body) {
    const fs::path p = tools.path / name;
    zorq_test::write_file(p, "#!/bin/sh\necho \"" + name + " $*\" >> '" + (tools.path / "calls.log").string() + "'\n" + body);
    ::chmod(p.c_str(), 0755);
  }
  std::string calls() {
    std::error_code ec;
    return fs::exists(tools.path / "calls.log", ec) ? zorq_test::read_file(tools.path / "calls.log") : "";
  }
};

TEST(BackupBrowseRows, TarVerboseListing) {
  // Every input line gives a row, even an empty one, so six lines make six rows; the final newline
  // adds none.
  const auto rows = backup::tar_listing_rows(
      "drwxr-xr-x ann/ann 0 2025-01-01 10:00 home/ann/docs/\n"
      "-rw-r--r-- ann/ann 1234 2025-01-01 10:00 home/ann/docs/my  notes.txt\n"
      "lrwxrwxrwx ann/ann 0 2025-01-01 10:00 home/ann/l -> docs\n"
      "a b c d e\n"
      "short line\n"
      "\n");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], json({{"path", "home/ann/docs/"}, {"dir", true}, {"size", 0}}));
  // The name is put together again from blank-separated fields, so the two spaces in "my
  // notes.txt" come back as one.
  EXPECT_EQ(rows[1], json({{"path", "home/ann/docs/my notes.txt"}, {"dir", false}, {"size", 1234}}));
  EXPECT_EQ(rows[2]["path"], "home/ann/l -> docs");
  // Five fields fill the columns before the name, which leaves an empty path, and "c" is no
  // number, so the size is null. Lines with fewer fields get a null path instead.
  EXPECT_EQ(rows[3], json({{"path", ""}, {"dir", false}, {"size", nullptr}}));
  EXPECT_EQ(rows[4], json({{"path", nullptr}, {"dir", false}, {"size", nullptr}}));
  EXPECT_EQ(rows[5], json({{"path", nullptr}, {"dir", false}, {"size", nullptr}}));
}

TEST(BackupBrowseRows, JsonLinesOfResticAndBorg) {
  // The second argument is the tool's own word for a folder: "dir" for restic, "d" for borg. Lines
  // that are not JSON objects are dropped, and a missing size becomes null, not 0.
  const auto restic = backup::json_listing_rows(
      {R"({"path":"/srv","type":"dir"})", "not json", R"({"path":"/srv/a","type":"file","size":3})", R"([1])"}, "dir");
  ASSERT_EQ(restic.size(), 2u);
  EXPECT_EQ(restic[0], json({{"path", "/srv"}, {"dir", true}, {"size", nullptr}}));
  EXPECT_EQ(restic[1], json({{"path", "/srv/a"}, {"dir", false}, {"size", 3}}));
  const auto borg = backup::json_listing_rows({R"({"path":"srv","type":"d","size":0})"}, "d");
  EXPECT_EQ(borg[0]["dir"], true);
}

TEST(BackupVerifyRules, SamplesAndDifferences) {
  std::vector<size_t> picked;
  // Every 97th index is taken until there are 20, the last being 19 * 97 = 1843. Without that cap,
  // 5,000 indexes would give 52 samples.
  for (size_t i = 0; i < 5000; ++i)
    if (actions::native::is_restore_sample(i)) picked.push_back(i);
  ASSERT_EQ(picked.size(), 20u);
  EXPECT_EQ(picked[0], 0u);
  EXPECT_EQ(picked[1], 97u);
  EXPECT_EQ(picked[2], 194u);
  // In rsync's itemized output a row of plus signs marks an item that is being created. Only an
  // existing file whose content or attributes differ counts, so new files and folders are left
  // out.
  EXPECT_TRUE(actions::native::is_difference_line(">f.st...... Docs/a.txt"));
  EXPECT_FALSE(actions::native::is_difference_line(">f+++++++++ Docs/new.txt"));
  EXPECT_FALSE(actions::native::is_difference_line("cd+++++++++ Docs/sub/"));
}

TEST_F(BackupCheck, RsyncVerifyCountsChangedSourcesAndBrowseWalksTheSnapshot) {
  if (!core::exec::command_exists("rsync")) GTEST_SKIP() << "rsync is not installed";
  const fs::path src = dir.path / "src/Docs", dst = dir.path / "dst";
  // With 120 files the sample rule hits indexes 0 and 97 while 194 lies beyond the end, which is
  // where "2/2" in the restore test comes from.
  for (int i = 0; i < 120; ++i) zorq_test::write_file(src / ("f" + std::to_string(i) + ".txt"), "v1");
  fs::create_directories(dst);
  const std::string id = save({{"name", "Docs"}, {"kind", "files"}, {"engine", "rsync"}, {"sources", {src.string()}},
                               {"destination", dst.string()}});
  backup_test::Sink sink;
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  auto same = actions::native::verify_job(core::host(), id, sink);
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_NE(std::string((*same)["verification"]["detail"]).find(": 0 files differ from current sources"),
            std::string::npos);
  // "v2!" is three bytes and "v1" two, so rsync sees a size difference even if both writes carry
  // the same time.
  zorq_test::write_file(src / "f3.txt", "v2!");
  zorq_test::write_file(src / "new.txt", "new");
  auto v = actions::native::verify_job(core::host(), id, sink);
  ASSERT_TRUE(v) << v.error().message;
  // A source edited after the backup is expected, so it is counted in the detail but does not fail
  // the verification. new.txt is not counted either.
  EXPECT_EQ((*v)["verification"]["status"], "verified");
  const std::string detail = (*v)["verification"]["detail"];
  EXPECT_NE(detail.find(": 1 file differs from current sources"), std::string::npos) << detail;
  EXPECT_TRUE(detail.ends_with("restore test 2/2 files OK")) << detail;
  EXPECT_EQ((*v)["details"]["differences"].size(), 1u);
  EXPECT_EQ(history()[0]["result"], "verify_ok");

  auto job = backup::find_job(id);
  // Only one run has been made, so back() is that run's snapshot.
  const std::string snap = backup::rsync_snapshots(*job).back();
  auto b = backup::browse(core::host(), id, snap);
  ASSERT_TRUE(b) << b.error().message;
  const json& files = b->value["data"]["files"];
  // The folder itself, .zorq-full, Docs and its 120 files.
  EXPECT_EQ(files.size(), 123u);
  // The snapshot folder comes first with an empty path. Its size depends on the file system, so
  // the expected row borrows it from the result.
  EXPECT_EQ(files[0], json({{"path", ""}, {"dir", true}, {"size", files[0]["size"]}}));
  EXPECT_EQ(b->value["data"]["truncated"], false);
  // The name would lead out of the job's folder and back in; it is refused although the snapshot
  // itself exists.
  auto bad = backup::browse(core::host(), id, "../" + snap);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "snapshot");
}

TEST_F(BackupCheck, DamagedTarArchiveFailsAndNamesTheArchive) {
  if (!core::exec::command_exists("tar")) GTEST_SKIP() << "tar is not installed";
  const fs::path src = dir.path / "src/Work", dst = dir.path / "dst";
  for (int i = 0; i < 50; ++i) zorq_test::write_file(src / ("f" + std::to_string(i)), std::string(4000, 'x'));
  fs::create_directories(dst);
  const std::string id = save({{"name", "Work"}, {"kind", "files"}, {"engine", "tar"}, {"mode", "incremental"},
                               {"sources", {src.string()}}, {"destination", dst.string()}});
  backup_test::Sink sink;
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  zorq_test::write_file(src / "f1", "changed");
  // In incremental mode the first run has nothing to build on and writes a full archive; this one
  // stores just what changed since.
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  auto job = backup::find_job(id);
  // The checks below rely on the order: [0] is the full archive, [1] the increment that needs it.
  const auto archives = backup::tar_archives(*job);
  ASSERT_EQ(archives.size(), 2u);

  auto ok = actions::native::verify_job(core::host(), id, sink);
  ASSERT_TRUE(ok) << ok.error().message;
  // The detail names the newest archive but adds up the whole chain: 51 entries in the full and 2
  // in the increment make 53.
  EXPECT_EQ((*ok)["verification"]["status"], "verified");
  // Both archives of the chain count: the folder and 50 files in the full,
  // the folder and f1 after it.
  EXPECT_EQ((*ok)["verification"]["detail"], archives[1] + ": 53 entries readable");

  auto listed = backup::browse(core::host(), id, archives[0]);
  ASSERT_TRUE(listed);
  // Browsing, unlike verifying, looks at the one archive asked for: the folder and its 50 files.
  EXPECT_EQ(listed->value["data"]["files"].size(), 51u);

  // A damaged full archive breaks the newest point too.
  ASSERT_EQ(::truncate((backup::job_dir(*job) / archives[0]).c_str(), 30000), 0);
  // Damage is a finding, not an error: the call itself succeeds, the status says "failed" and the
  // history gets a line. The detail names the broken full archive, not the newest one.
  auto bad = actions::native::verify_job(core::host(), id, sink);
  ASSERT_TRUE(bad) << bad.error().message;
  EXPECT_EQ((*bad)["verification"]["status"], "failed");
  const std::string detail = (*bad)["verification"]["detail"];
  EXPECT_TRUE(detail.starts_with(archives[0] + ": ")) << detail;
  EXPECT_TRUE(detail.ends_with(" — ARCHIVE DAMAGED")) << detail;
  EXPECT_EQ(history()[0]["result"], "verify_failed");

  // 100 bytes is less than a single 512-byte tar block, so the archive cannot be read to its end.
  ASSERT_EQ(::truncate((backup::job_dir(*job) / archives[1]).c_str(), 100), 0);
  // What tar lists before it fails is not the archive's content.
  auto cut = backup::browse(core::host(), id, archives[1]);
  ASSERT_FALSE(cut) << cut->value.dump();
  EXPECT_TRUE(cut.error().message.starts_with("tar exited with code ")) << cut.error().message;
}

TEST_F(BackupCheck, RepositoryJobsTakeOnlyWellFormedSnapshots) {
  std::optional<core::exec::ScopedToolFolders> scope;
  scope.emplace(std::vector<std::string>{tools.path.string()});
  tool("secret-tool", "echo s3cret\n");
  // restic ls: the snapshot line, then 6,000 entries, as fast as it can.
  tool("restic",
       "case \"$1\" in\n"
       "  ls) echo '{\"struct_type\":\"snapshot\"}'; i=0; while [ $i -lt 6000 ]; do "
       "echo \"{\\\"path\\\":\\\"/srv/$i\\\",\\\"type\\\":\\\"file\\\",\\\"size\\\":1}\"; i=$((i+1)); done ;;\n"
       "  check) echo checked; exit 0 ;;\n"
       "esac\n");
  // The check writes to stderr and exits with 1, which borg uses for warnings; the test expects
  // both to reach the result.
  tool("borg",
       "case \"$1\" in\n"
       "  list) echo '{\"path\":\"srv\",\"type\":\"d\"}'; echo '{\"path\":\"srv/a\",\"type\":\"-\",\"size\":2}' ;;\n"
       "  check) echo 'damaged' >&2; exit 1 ;;\n"
       "esac\n");
  const fs::path repo = dir.path / "repo";
  fs::create_directories(repo);
  const std::string rid = save({{"name", "R"}, {"kind", "files"}, {"engine", "restic"}, {"sources", {"/srv"}},
                                {"destination", repo.string()}});
  const std::string bid = save({{"name", "B"}, {"kind", "files"}, {"engine", "borg"}, {"sources", {"/srv"}},
                                {"destination", (dir.path / "borg").string()}});
  fs::create_directories(dir.path / "borg");

  // A restic id has to be lowercase hex of a sensible length, as "5ab0c1d2" below. These break
  // that by a leading dash, capitals, three characters only, a path after the id, or 10,240
  // characters.
  for (std::string bad : {std::string("--password-command=touch pwned"), std::string("-x"), std::string("ABCDEF12"),
                          std::string("abc"), std::string("abcdef12/x"), std::string(10240, 'a')}) {
    auto r = backup::browse(core::host(), rid, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "snapshot");
  }
  // For borg a name must follow the "::", and it may not begin with a dash, which could be read as
  // an option.
  for (std::string bad : {std::string("::-x"), std::string("::"), std::string("--glob=x"), std::string("_a")}) {
    auto r = backup::browse(core::host(), bid, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "snapshot");
  }
  // secret-tool logs its calls too, so this shows that a bad name is refused before any password
  // lookup or repository access.
  EXPECT_EQ(calls(), "");

  auto listed = backup::browse(core::host(), rid, "5ab0c1d2");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->value["data"]["files"].size(), 5000u);
  EXPECT_EQ(listed->value["data"]["truncated"], true);
  EXPECT_EQ(listed->value["data"]["files"][0]["path"], "/srv/0");
  // The "--" ends option parsing, so restic can take what follows only as a snapshot id.
  EXPECT_NE(calls().find("restic ls --json -- 5ab0c1d2"), std::string::npos) << calls();

  auto borg = backup::browse(core::host(), bid, "::B-2025-01-01T00-00-00");
  ASSERT_TRUE(borg);
  EXPECT_EQ(borg->value["data"]["files"].size(), 2u);
  // With nothing before "::", borg takes the repository from its BORG_REPO environment variable.
  EXPECT_NE(calls().find("borg list --json-lines ::B-2025-01-01T00-00-00"), std::string::npos);

  // borg's check is held to this job's archives, and its failure is a warning.
  backup_test::Sink sink;
  auto v = actions::native::verify_job(core::host(), bid, sink);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ((*v)["verification"]["status"], "failed");
  EXPECT_EQ((*v)["details"]["output"], "damaged\n");
  EXPECT_NE(calls().find("borg check --verify-data --glob-archives=B-?\?\?\?-?\?-?\?T?\?-?\?-?\? --last 1"), std::string::npos)
      << calls();
  EXPECT_EQ(history()[0]["result"], "verify_failed");
}

}  // namespace
