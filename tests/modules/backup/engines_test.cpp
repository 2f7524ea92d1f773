/*
 * Checks the backup helpers that turn a job into folder names and tool arguments, and tool output
 * back into rows. be_job supplies the job, and the tests compare whole argument lists, so order
 * counts as much as content. No backup tool is started: the layout checks use a temporary folder,
 * and the rest work on strings and lists.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/backup/engines.hpp"
#include "modules/backup/layout.hpp"
#include "modules/backup/snapshots.hpp"
#include "support/fixtures.hpp"

namespace {

using core::json;
using core::store::Job;

// The name holds a space and a slash so that job_dir has something to replace, and the id "b1"
// comes back in the restic tag as zorq-b1. Excludes and compression keep Job's defaults until a
// test sets them.
Job be_job(std::string engine, std::vector<std::string> sources, std::string dest) {
  Job j;
  j.id = "b1";
  j.name = "Daily Home/2";
  j.kind = "files";
  j.engine = std::move(engine);
  j.sources = std::move(sources);
  j.destination = std::move(dest);
  j.mode = "incremental";
  return j;
}

TEST(BackupLayout, NamesAndFolders) {
  EXPECT_EQ(backup::slug("Daily Home/2"), "Daily_Home_2");
  EXPECT_EQ(backup::slug("Фото-2024 x"), "Фото-2024_x");
  EXPECT_EQ(backup::job_dir(be_job("rsync", {}, "/media/ann/Disk")), "/media/ann/Disk/zorq-Daily_Home_2");
  EXPECT_EQ(backup::source_name("/home/ann/Documents/"), "Documents");
  EXPECT_EQ(backup::source_name("/"), "");
  const auto stamp = backup::snapshot_stamp();
  // A stamp has the length of 2024-05-02T01-00-00: ten characters of date, the T and eight of
  // time, with hyphens where a clock would have colons.
  EXPECT_EQ(stamp.size(), 19u);
  EXPECT_EQ(stamp.find(':'), std::string::npos);

  zorq_test::TempDir d;
  // Only a.tar and b.tar.zst.gpg count as archives. The dot-prefixed tar is left out although its
  // extension matches, so unfinished work is not listed as a backup.
  for (const char* f : {"a.tar", ".in-progress.tar", "level0.snar", "notes.txt", "b.tar.zst.gpg"})
    zorq_test::write_file(d.path / f, "x");
  std::filesystem::create_directories(d.path / "2024-05-02T01-00-00");
  std::filesystem::create_directories(d.path / ".in-progress");
  // The link leads to a real snapshot folder, yet must not be listed as a second one.
  std::filesystem::create_symlink(d.path / "2024-05-02T01-00-00", d.path / "link");
  auto tars = backup::tar_archive_names(d.path);
  // Sorted here so the check does not depend on the order in which the folder is read.
  std::sort(tars.begin(), tars.end());
  EXPECT_EQ(tars, (std::vector<std::string>{"a.tar", "b.tar.zst.gpg"}));
  EXPECT_EQ(backup::snapshot_dir_names(d.path), std::vector<std::string>{"2024-05-02T01-00-00"});
  EXPECT_TRUE(backup::tar_archive_names(d.path / "missing").empty());
  // Keeps the order asked for and drops what does not exist. notes.txt stays, so this tests
  // existence and not file type.
  EXPECT_EQ(backup::existing_candidate_paths(d.path, {"a.tar", "nope", "notes.txt"}),
            (std::vector<std::string>{(d.path / "a.tar").string(), (d.path / "notes.txt").string()}));
}

TEST(BackupEngineArgs, NoJobTextBecomesAnOption) {
  Job j = be_job("rsync", {"/srv/a/", "/srv/b"}, "/mnt/d");
  j.excludes = {".cache", "*.tmp"};
  // The source loses its trailing slash because rsync would otherwise copy the folder's contents
  // instead of the folder itself. Each exclude is joined to its option with "=", so a pattern
  // starting with a dash remains a value.
  EXPECT_EQ(backup::rsync_args(j, std::string("/mnt/d/zorq-x/old"), "/mnt/d/zorq-x/.in-progress"),
            (std::vector<std::string>{"-aHAX", "--info=progress2", "--no-inc-recursive", "--numeric-ids", "--delete",
                                      "--exclude=.cache", "--exclude=*.tmp", "--link-dest=/mnt/d/zorq-x/old", "/srv/a",
                                      "/srv/b", "/mnt/d/zorq-x/.in-progress/"}));
  // Set after the rsync check, so it shows only below: as --zstd for tar and as zstd,6 for borg.
  j.compression = true;
  auto tar = backup::tar_args(j, "/d/.in-progress.snar", "/d/.in-progress.tar");
  // The "--" ends tar's options, so a source starting with a dash is still taken as a path.
  EXPECT_EQ(tar, (std::vector<std::string>{"--create", "--listed-incremental=/d/.in-progress.snar",
                                           "--warning=no-file-changed", "--zstd", "--exclude=.cache", "--exclude=*.tmp",
                                           "--file=/d/.in-progress.tar", "--", "/srv/a/", "/srv/b"}));
  EXPECT_EQ(backup::borg_create_args(j, "::x-1"),
            (std::vector<std::string>{"create", "--json", "--progress", "--compression", "zstd,6", "--exclude=sh:**/.cache",
                                      "--exclude=sh:**/*.tmp", "::x-1", "/srv/a/", "/srv/b"}));
  EXPECT_EQ(backup::restic_backup_args(j),
            (std::vector<std::string>{"backup", "--json", "--tag", "zorq-b1", "--exclude=.cache", "--exclude=*.tmp",
                                      "/srv/a/", "/srv/b"}));
  EXPECT_EQ(backup::borg_exclude("/home/x/.cache"), "/home/x/.cache");
  EXPECT_EQ(backup::borg_exclude("re:^a"), "re:^a");
  EXPECT_EQ(backup::borg_exclude("node_modules"), "sh:**/node_modules");
  EXPECT_EQ(backup::gpg_encrypt_args("ABCD", "/o.gpg", "/i.tar").back(), "/i.tar");
}

TEST(BackupEngineArgs, LinkBaseAndLevelZero) {
  Job j = be_job("rsync", {"/srv"}, "/mnt");
  const std::vector<std::string> snaps = {"A", "B", "C"};
  // Builds a predicate that is true for one snapshot name. The name is captured by value, so the
  // predicate stays valid after this call returns.
  auto marker_on = [](std::string which) { return [which](const std::string& s) { return s == which; }; };
  // Incremental links against the last snapshot, C, even though the marker is on A.
  EXPECT_EQ(backup::rsync_link_base(j, snaps, marker_on("A")), "C");
  j.mode = "differential";
  EXPECT_EQ(backup::rsync_link_base(j, snaps, marker_on("B")), "B");
  // With no marked snapshot, differential falls back to the first in the list.
  EXPECT_EQ(backup::rsync_link_base(j, snaps, marker_on("none")), "A");
  j.mode = "full";
  EXPECT_FALSE(backup::rsync_link_base(j, snaps, marker_on("A")));
  j.mode = "incremental";
  EXPECT_FALSE(backup::rsync_link_base(j, {}, marker_on("A")));

  std::vector<std::string> archives = {"1-full.tar"};
  EXPECT_TRUE(backup::tar_level0_due(j, false, archives));
  // Brings the list to exactly kMaxChain archives, the full one included. That is still allowed;
  // one more makes a new level 0 due.
  for (size_t i = 0; i < backup::kMaxChain - 1; ++i) archives.push_back("2-" + std::to_string(100 + i) + "-incremental.tar");
  EXPECT_FALSE(backup::tar_level0_due(j, true, archives));
  archives.push_back("3-incremental.tar");
  EXPECT_TRUE(backup::tar_level0_due(j, true, archives));
  j.mode = "full";
  EXPECT_TRUE(backup::tar_level0_due(j, true, {"1-full.tar"}));
}

// The twelfth field of a pub line holds the capabilities, where a capital E means the key as a
// whole can encrypt. scESC has it; sc and scSC do not. The result is the fingerprint following the
// pub line, not the subkey's FPRSUB.
TEST(BackupEngineArgs, GpgKeysThatCanEncrypt) {
  const std::string colons =
      "tru::1:1700000000:0:3:1:5\n"
      "pub:u:255:22:AAAA:1700000000:::u:::scESC::::::23::0:\n"
      "fpr:::::::::FPRGOOD:\n"
      "uid:u::::1700000000::H::Ann <ann@example.org>::::::::::0:\n"
      "sub:u:255:18:BBBB:1700000000::::::e::::::23:\n"
      "fpr:::::::::FPRSUB:\n"
      "pub:r:255:22:CCCC:1700000000:::u:::sc::::::23::0:\n"
      "fpr:::::::::FPRREVOKED:\n"
      "pub:u:255:22:DDDD:1700000000:::u:::scSC::::::23::0:\n"
      "fpr:::::::::FPRSIGNONLY:\n";
  EXPECT_EQ(backup::gpg_encryption_keys(colons), std::vector<std::string>{"FPRGOOD"});
  EXPECT_TRUE(backup::gpg_encryption_keys("").empty());
}

TEST(BackupSnapshots, ToolOutputRows) {
  // An element that is not an object, here 5, still yields a row, with every field null, so the
  // row count matches the input.
  EXPECT_EQ(backup::restic_snapshot_rows(R"([{"short_id":"ab","time":"t","paths":["/x"]}, 5])"),
            json::parse(R"([{"id":"ab","time":"t","paths":["/x"]},{"id":null,"time":null,"paths":null}])"));
  EXPECT_EQ(backup::restic_snapshot_rows(R"({"short_id":"ab"})"), json::array());
  EXPECT_EQ(backup::restic_snapshot_rows(""), json::array());
  // Borg rows use the archive name as id, and a missing time becomes null.
  EXPECT_EQ(backup::borg_archive_rows(R"({"archives":[{"name":"Home-1"}]})"),
            json::parse(R"([{"id":"Home-1","time":null}])"));
  // Valid JSON without an archives list gives an empty array, not an error.
  EXPECT_EQ(backup::borg_archive_rows(R"({"repository":{}})"), json::array());
}

}  // namespace
