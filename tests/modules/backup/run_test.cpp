/*
 * Runs real rsync and tar backups in a temporary directory and checks what they leave on disk, in
 * the history and in the reported result. Each test saves a job, changes the sources between runs,
 * and then compares snapshots or extracted archives with the source tree. Failures are provoked on
 * purpose, by a missing drive, a missing source or a held lock, to see that earlier backups and
 * their state survive. The order of runs matters throughout, because a later run builds on the one
 * before it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actions/native/backup_prune.hpp"
#include "actions/native/backup_run.hpp"
#include "core/exec.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/snapshots.hpp"
#include "modules/backup/status.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using core::json;

using BackupRun = backup_test::Folders;

std::string br_read(const fs::path& p) { return zorq_test::read_file(p); }

// Every regular file below `a` has the same bytes below `b`, and no more files.
void br_same_tree(const fs::path& a, const fs::path& b) {
  // The first pass shows that every file of a exists in b with equal bytes; equal counts then rule
  // out extra files in b. Links and empty folders are not compared.
  size_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(a)) {
    if (!e.is_regular_file()) continue;
    ++n;
    auto rel = fs::relative(e.path(), a);
    // A failed ASSERT leaves only this helper, not the test that called it, and it is allowed here
    // because the function returns void.
    ASSERT_TRUE(fs::exists(b / rel)) << rel;
    EXPECT_EQ(br_read(e.path()), br_read(b / rel)) << rel;
  }
  size_t m = 0;
  for (auto& e : fs::recursive_directory_iterator(b))
    if (e.is_regular_file()) ++m;
  EXPECT_EQ(n, m);
}

TEST_F(BackupRun, RsyncSnapshotsLinkUnchangedFiles) {
  if (!core::exec::command_exists("rsync")) GTEST_SKIP() << "rsync is not installed";
  const fs::path src = dir.path / "src" / "Docs", dst = dir.path / "dst";
  zorq_test::write_file(src / "a.txt", "alpha");
  zorq_test::write_file(src / "sub/b.txt", "beta");
  fs::create_directories(dst);
  const std::string id = save({{"name", "Docs"}, {"kind", "files"}, {"engine", "rsync"}, {"sources", {src.string()}},
                               {"destination", dst.string()}});
  backup_test::Sink sink;
  auto first = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_TRUE(first) << first.error().message << " " << first.error().detail.value_or("");
  EXPECT_EQ((*first)["verification"]["status"], "verified");
  // The first run has no earlier snapshot to link against; the second run names its base.
  EXPECT_TRUE((*first)["base"].is_null());
  // The new text is longer, so rsync's usual size and time comparison notices the change even if
  // both writes carry the same time stamp.
  zorq_test::write_file(src / "a.txt", "alpha 2");
  auto second = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE((*second)["base"].is_string());

  const fs::path jd = dst / "zorq-Docs";
  auto snaps = backup::snapshot_dir_names(jd);
  // Snapshot names are time stamps that sort as text, so after this index 0 is the older run.
  std::sort(snaps.begin(), snaps.end());
  ASSERT_EQ(snaps.size(), 2u);
  // Two quick runs can fall within one second, yet must not share a folder.
  EXPECT_NE(snaps[0], snaps[1]);
  // Only a snapshot made without a base carries the marker.
  EXPECT_TRUE(fs::exists(jd / snaps[0] / ".zorq-full"));
  EXPECT_FALSE(fs::exists(jd / snaps[1] / ".zorq-full"));
  br_same_tree(src, jd / snaps[1] / "Docs");
  struct stat st {};
  ASSERT_EQ(::stat((jd / snaps[1] / "Docs/sub/b.txt").c_str(), &st), 0);
  // A link count of 2 means that both snapshots share one copy of the unchanged b.txt.
  EXPECT_EQ(st.st_nlink, 2u);

  auto rows = backup::snapshots(core::host(), id);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->value["data"].size(), 2u);
  // Rows come oldest first, the reverse of the history, where index 0 is the newest.
  EXPECT_EQ(rows->value["data"][1]["id"], snaps[1]);
  EXPECT_EQ(rows->value["data"][0]["full"], true);

  auto h = history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0]["result"], "success");
  EXPECT_GT(h[0]["bytes"].get<uint64_t>(), 0u);

  // With a success behind it, a missing job folder is a missing drive.
  fs::remove_all(jd);
  // The destination folder itself is still there; only the job folder is missing. Creating a new
  // one would quietly start over on an unmounted drive's empty mount point, so the run fails and
  // must not recreate it.
  auto gone = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Destination " + dst.string() + " is not available (drive not connected or not mounted)");
  EXPECT_FALSE(fs::exists(jd));
  fs::remove_all(dst);
  // Losing the whole destination gives the same message as losing the job folder.
  EXPECT_EQ(actions::native::run_backup_job(core::host(), id, sink).error().message, gone.error().message);
  EXPECT_EQ(history()[0]["result"], "failed");
  EXPECT_EQ(backup::status_summary(core::host())["last_failure"]["error"], gone.error().message);
}

TEST_F(BackupRun, TarChainsRestoreAndFailedRunsLeaveTheState) {
  if (!core::exec::command_exists("tar") || !core::exec::command_exists("zstd")) GTEST_SKIP() << "tar or zstd missing";
  const fs::path one = dir.path / "src/one", two = dir.path / "src/two", dst = dir.path / "dst";
  zorq_test::write_file(one / "keep.txt", "k");
  zorq_test::write_file(one / "change.txt", "v1");
  zorq_test::write_file(two / "gone.txt", "g");
  fs::create_directories(dst);
  // The job names no mode, and its second and third runs still come out as incremental archives.
  const std::string id = save({{"name", "Tree"}, {"kind", "files"}, {"engine", "tar"}, {"compression", true},
                               {"sources", {one.string(), two.string()}}, {"destination", dst.string()}});
  backup_test::Sink sink;
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  zorq_test::write_file(one / "change.txt", "v2");
  zorq_test::write_file(two / "new.txt", "n");
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  fs::remove(two / "gone.txt");
  zorq_test::write_file(one / "later.txt", "l");
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));

  const fs::path jd = dst / "zorq-Tree";
  auto archives = backup::tar_archive_names(jd);
  std::sort(archives.begin(), archives.end());
  ASSERT_EQ(archives.size(), 3u);
  EXPECT_TRUE(archives[0].ends_with("-full.tar.zst"));
  EXPECT_TRUE(archives[1].ends_with("-incremental.tar.zst"));
  EXPECT_TRUE(archives[2].ends_with("-incremental.tar.zst"));
  EXPECT_EQ(br_read(jd / "current.snar").empty(), false);

  // The three extracted in order give the tree as it is now.
  const fs::path out = dir.path / "restored";
  fs::create_directories(out);
  // Order matters: each incremental assumes the state left by the one before. With
  // --listed-incremental tar also removes what had been deleted by then, such as gone.txt, and
  // /dev/null serves because extraction needs no snapshot file.
  for (const auto& a : archives) {
    auto r = core::exec::run("tar", {"--extract", "--zstd", "--listed-incremental=/dev/null", "--file=" + (jd / a).string(),
                                     "-C", out.string()},
                             std::chrono::seconds(60));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->code, 0) << r->err;
  }
  // tar dropped the leading slash from the member names, so the tree sits below out under its full
  // former path.
  br_same_tree(dir.path / "src", out / fs::relative(dir.path / "src", "/"));

  // A missing source fails the run and leaves the snapshot files alone.
  const std::string snar = br_read(jd / "current.snar");
  fs::rename(two, dir.path / "aside");
  // This file first exists during the run that fails. If that run had updated current.snar, the
  // next incremental would take x as already saved and leave it out.
  zorq_test::write_file(one / "x", "x");
  auto failed = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "tar failed");
  EXPECT_EQ(br_read(jd / "current.snar"), snar);
  // The archive and its state file are built under temporary names, and a failed run has to clear
  // both away.
  EXPECT_FALSE(fs::exists(jd / ".in-progress.tar"));
  EXPECT_FALSE(fs::exists(jd / ".in-progress.snar"));
  fs::rename(dir.path / "aside", two);
  auto again = actions::native::run_backup_job(core::host(), id, sink);
  ASSERT_TRUE(again) << again.error().message;
  // The snapshot value in the result is a path that tar can open directly.
  auto list = core::exec::run("tar", {"--list", "--zstd", "--file=" + (*again)["snapshot"].get<std::string>()},
                              std::chrono::seconds(60));
  ASSERT_TRUE(list);
  // Finding x in the archive after the failure shows that the next run started from the last good
  // state.
  EXPECT_NE(list->out.find("one/x\n"), std::string::npos) << list->out;
}

TEST_F(BackupRun, OneOperationPerJob) {
  fs::create_directories(dir.path / "dst");
  const std::string id = save({{"name", "Busy"}, {"kind", "files"}, {"engine", "tar"}, {"sources", {"/usr/share/doc"}},
                               {"destination", (dir.path / "dst").string()}});
  // The lock stays held until the end of the test, so both calls below meet a busy job.
  auto held = backup::JobLock::take(id);
  ASSERT_TRUE(held);
  backup_test::Sink sink;
  // Both operations run while the list is being built, before the loop body starts; each must
  // refuse by itself.
  for (auto r :
       {actions::native::run_backup_job(core::host(), id, sink), actions::native::prune_job(core::host(), id, sink)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Backup job is busy (another operation on it is running)");
  }
  // A run that was refused for a busy job leaves no history line, not even a failed one.
  EXPECT_TRUE(history().empty());
}

TEST_F(BackupRun, PruneRemovesWhatRetentionDoesNotKeep) {
  const fs::path dst = dir.path / "dst";
  const std::string id = save({{"name", "Snaps"}, {"kind", "files"}, {"engine", "rsync"}, {"sources", {"/usr/share/doc"}},
                               {"destination", dst.string()}, {"retention", {{"keep_last", 2}, {"keep_daily", 3}}}});
  // Three days with two snapshots each, six folders in all.
  for (int d = 1; d <= 3; ++d)
    for (const char* t : {"01", "13"})
      fs::create_directories(dst / "zorq-Snaps" / fmt::format("2025-01-0{}T{}-00-00", d, t) / "doc");
  backup_test::Sink sink;
  auto r = actions::native::prune_job(core::host(), id, sink);
  ASSERT_TRUE(r) << r.error().message;
  // Keeping the last 2 covers both of 3 January, and daily 3 adds the 13:00 snapshot of the other
  // two days, so the two 01:00 ones are left to go.
  EXPECT_EQ((*r)["removed"], json({"2025-01-01T01-00-00", "2025-01-02T01-00-00"}));
  EXPECT_EQ((*r)["verification"]["detail"], "2 old backups removed per retention policy");
  EXPECT_EQ(sink.logs, (std::vector<std::string>{"Removing old backup 2025-01-01T01-00-00",
                                                 "Removing old backup 2025-01-02T01-00-00"}));
  // Not the newest of its day nor among the last two: the one more to go.
  fs::create_directories(dst / "zorq-Snaps/2025-01-02T05-00-00/doc");
  // The first prune removes the extra 05:00 folder; the second finds nothing and still succeeds,
  // with the plural wording for zero.
  for (const std::string want :
       {"1 old backup removed per retention policy", "0 old backups removed per retention policy"}) {
    auto again = actions::native::prune_job(core::host(), id, sink);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ((*again)["verification"]["detail"], want);
  }
  // Pruning is not a backup run and writes no history line.
  EXPECT_TRUE(history().empty());
}

}  // namespace
