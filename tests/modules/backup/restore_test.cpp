// Restores into targets that already hold files: nothing there is replaced,
// deleted or reached through a link, and a tar point comes back as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/walk.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/layout.hpp"
#include "actions/native/backup_restore.hpp"
#include "actions/native/backup_run.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/status.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using core::json;

// Fixture for restores through restore_job. The dir, save() and history() used here come from the
// base class, while rsync_job() writes a snapshot straight to disk, so the rsync cases run without
// rsync being installed.
class BackupRestore : public backup_test::Folders {
 protected:
  // dir belongs to the base class, so it is already constructed when this initializer reads its
  // path, and this member is destroyed before dir is.
  zorq_test::ScopedEnv home{"HOME", dir.path.c_str()};

  // An rsync job with one snapshot folder made by hand: Docs/a.txt,
  // Docs/sub/b.txt, a link, a FIFO and the full marker.
  std::string rsync_job(fs::path* snap_out = nullptr) {
    // Nothing here creates src/Docs: a restore reads the snapshot folder, so the source only has
    // to be named in the job.
    const fs::path dst = dir.path / "dst";
    const std::string id = save({{"name", "Docs"}, {"kind", "files"}, {"engine", "rsync"},
                                 {"sources", {(dir.path / "src/Docs").string()}}, {"destination", dst.string()}});
    // The job folder is "zorq-" plus the job's name, and the snapshot's folder name is the id that
    // the tests hand to restore_job.
    const fs::path snap = dst / "zorq-Docs" / "2025-01-01T00-00-00";
    zorq_test::write_file(snap / "Docs/a.txt", "alpha");
    zorq_test::write_file(snap / "Docs/sub/b.txt", "beta");
    // A marker name below the top level is ordinary data and has to come back. Only the one
    // directly in the snapshot folder, written next, is bookkeeping and stays out of the restored
    // tree.
    zorq_test::write_file(snap / "Docs/sub/.zorq-full", "deep marker");
    zorq_test::write_file(snap / ".zorq-full", "");
    fs::create_symlink("a.txt", snap / "Docs/link");
    ::mkfifo((snap / "Docs/pipe").c_str(), 0644);
    // The path goes out through a pointer because the return value is already taken by the job id;
    // callers that need only the id pass nothing.
    if (snap_out) *snap_out = snap;
    return id;
  }
};

// Every path below `root` (relative), with "->target" for links.
std::vector<std::string> rs_listing(const fs::path& root) {
  // The iterator does not descend into linked folders by default, so a link shows up as one entry
  // and nothing behind it is listed. Folders, FIFOs and other kinds are listed by path alone.
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    // The lexical form works on the text of the path only. fs::relative would resolve links first
    // and report the target's path in place of the link's own.
    std::string rel = e.path().lexically_relative(root).string();
    if (e.is_symlink()) rel += "->" + fs::read_symlink(e.path()).string();
    out.push_back(rel);
  }
  // Directory iteration has no defined order, so the list is sorted to make two listings
  // comparable with ==.
  std::sort(out.begin(), out.end());
  return out;
}

// Counter 0 means the plain stamped name; from 1 on the counter is appended, so 2 gives "-2".
TEST(RestoreMerge, ConflictNames) {
  EXPECT_EQ(actions::native::conflict_name("a.txt", "20250101120000", 0), "a.txt.restored-20250101120000");
  EXPECT_EQ(actions::native::conflict_name("a.txt", "20250101120000", 2), "a.txt.restored-20250101120000-2");
}

// What the merge does with each kind of clash, in one tree.
TEST(RestoreMerge, NeverReplacesDeletesOrFollowsALink) {
  // Each entry under from meets another situation under into: no clash, a file, a file whose first
  // fallback name is also taken, a real folder, a link to a folder, and a file where a folder
  // should go.
  zorq_test::TempDir d;
  const fs::path from = d.path / "from", into = d.path / "into", outside = d.path / "outside";
  zorq_test::write_file(from / "new.txt", "new");
  zorq_test::write_file(from / "same.txt", "restored");
  zorq_test::write_file(from / "taken.txt", "restored");
  zorq_test::write_file(from / "dir/inner.txt", "restored inner");
  zorq_test::write_file(from / "linked/secret.txt", "restored");
  zorq_test::write_file(from / "file-there/x.txt", "x");
  zorq_test::write_file(into / "same.txt", "mine");
  zorq_test::write_file(into / "taken.txt", "mine");
  // This occupies the name that counter 0 would give for taken.txt, so the merge has to move on to
  // "-1" and leave this earlier copy alone.
  zorq_test::write_file(into / "taken.txt.restored-S", "an earlier restore");
  zorq_test::write_file(into / "dir/extra.txt", "mine");
  zorq_test::write_file(into / "file-there", "a file where a folder comes");
  fs::create_directories(outside);
  fs::create_symlink(outside, into / "linked");

  // The merge takes open directory descriptors rather than paths, so both holders must outlive the
  // call. "S" stands in for the time stamp, which makes the conflict names predictable.
  core::util::UniqueFd f(::open(from.c_str(), O_RDONLY | O_DIRECTORY)), i(::open(into.c_str(), O_RDONLY | O_DIRECTORY));
  auto r = actions::native::merge_into(f.get(), i.get(), "S");
  ASSERT_TRUE(r) << r.error().message;
  // Restored counts the files that arrive, including those inside a renamed folder: new, same,
  // taken, inner, secret and x make 6. Renamed counts names that had to change, so a renamed
  // folder adds one, however many files it holds.
  EXPECT_EQ(r->restored, 6u);
  EXPECT_EQ(r->renamed, 4u);  // same.txt, taken.txt, linked, file-there
  EXPECT_EQ(zorq_test::read_file(into / "same.txt"), "mine");
  EXPECT_EQ(zorq_test::read_file(into / "same.txt.restored-S"), "restored");
  EXPECT_EQ(zorq_test::read_file(into / "taken.txt"), "mine");
  EXPECT_EQ(zorq_test::read_file(into / "taken.txt.restored-S"), "an earlier restore");
  EXPECT_EQ(zorq_test::read_file(into / "taken.txt.restored-S-1"), "restored");
  EXPECT_EQ(zorq_test::read_file(into / "dir/extra.txt"), "mine");
  // dir is a real folder on both sides, so it is merged in place: inner.txt arrives beside
  // extra.txt and no renamed folder appears.
  EXPECT_EQ(zorq_test::read_file(into / "dir/inner.txt"), "restored inner");
  EXPECT_EQ(zorq_test::read_file(into / "new.txt"), "new");
  // The link stays a link and nothing reached the folder it points to.
  EXPECT_TRUE(fs::is_symlink(into / "linked"));
  // Had the merge followed the link, secret.txt would be in here.
  EXPECT_TRUE(fs::is_empty(outside));
  // The suffix goes on the folder that clashed; the file inside keeps its own name because nothing
  // in the fresh folder can clash with it.
  EXPECT_EQ(zorq_test::read_file(into / "linked.restored-S/secret.txt"), "restored");
  EXPECT_EQ(zorq_test::read_file(into / "file-there"), "a file where a folder comes");
  EXPECT_EQ(zorq_test::read_file(into / "file-there.restored-S/x.txt"), "x");
  // Entries are moved, not copied, so the work tree ends up drained. Only "dir" may remain, since
  // its contents were moved one by one into the existing folder, and the listing would show
  // anything left inside it.
  EXPECT_TRUE(rs_listing(from).empty() || rs_listing(from) == std::vector<std::string>{"dir"});
}

// Three restores of one snapshot into one target: first where nothing exists, then over files that
// have been changed, then a single chosen file. The later steps depend on what the earlier ones
// left there.
TEST_F(BackupRestore, RsyncIntoEmptyThenIntoEditedTarget) {
  fs::path snap;
  const std::string id = rsync_job(&snap);
  const fs::path target = dir.path / "r1";
  backup_test::Sink sink;
  // An empty path list asks for the whole snapshot. The target does not exist yet and is created
  // by the restore.
  auto first = actions::native::restore_job(id, "2025-01-01T00-00-00", {}, target.string(), sink);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)["restored"], 5);  // a.txt, b.txt, the deep marker, link, pipe
  EXPECT_EQ((*first)["renamed_conflicts"], 0);
  EXPECT_EQ((*first)["verification"]["status"], "verified");
  EXPECT_EQ((*first)["verification"]["detail"], "5 items restored to " + target.string());
  // The link keeps its relative text "a.txt" and so points within the restored tree. The
  // snapshot's own top-level marker is absent, while the deep one is present.
  EXPECT_EQ(rs_listing(target), (std::vector<std::string>{"Docs", "Docs/a.txt", "Docs/link->a.txt", "Docs/pipe",
                                                          "Docs/sub", "Docs/sub/.zorq-full", "Docs/sub/b.txt"}));
  // lstat looks at the entry itself without opening it; opening a FIFO for reading would block
  // until a writer came.
  struct stat st {};
  ASSERT_EQ(::lstat((target / "Docs/pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  auto h = history();
  ASSERT_FALSE(h.empty());
  // History is read newest first, so index 0 is the line this restore just wrote.
  EXPECT_EQ(h[0]["result"], "restore");
  EXPECT_EQ(h[0]["files"], 5);

  // Edited and added files keep their bytes; every restored entry lands beside.
  zorq_test::write_file(target / "Docs/a.txt", "edited");
  zorq_test::write_file(target / "Docs/added.txt", "added");
  auto second = actions::native::restore_job(id, "2025-01-01T00-00-00", {}, target.string(), sink);
  ASSERT_TRUE(second) << second.error().message;
  // Contents are not compared: b.txt is unchanged, yet it counts as a conflict because its name is
  // taken. The link and the pipe are treated the same way, while the folders Docs and Docs/sub are
  // merged and add nothing to the count.
  EXPECT_EQ((*second)["renamed_conflicts"], 5);
  EXPECT_EQ(zorq_test::read_file(target / "Docs/a.txt"), "edited");
  EXPECT_EQ(zorq_test::read_file(target / "Docs/added.txt"), "added");
  // Counting names on disk checks the reported number independently. If Docs had been renamed as a
  // whole, just one name would carry the suffix instead of five.
  size_t renamed = 0;
  for (auto& e : fs::recursive_directory_iterator(target))
    if (e.path().filename().string().find(".restored-") != std::string::npos) ++renamed;
  EXPECT_EQ(renamed, 5u);
  EXPECT_TRUE(std::string((*second)["verification"]["detail"])
                  .ends_with("; 5 existing files kept, restored copies have a .restored suffix"));
  // A chosen path is given from the snapshot's root with a leading slash. With one item and one
  // conflict, the detail text has to switch to its singular wording.
  auto third = actions::native::restore_job(id, "2025-01-01T00-00-00", {"/Docs/a.txt"}, target.string(), sink);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ((*third)["verification"]["detail"], "1 item restored to " + target.string() +
                                                    "; 1 existing file kept, the restored copy has a .restored suffix");
  // No private work folder is left in the target.
  for (auto& e : fs::directory_iterator(target)) EXPECT_FALSE(e.path().filename().string().starts_with(".zorq-restore"));
}

TEST_F(BackupRestore, RsyncChosenPathsCancelAndEmptyPoints) {
  const std::string id = rsync_job();
  backup_test::Sink sink;
  // Choosing a folder brings its contents along and keeps its place below Docs, while the siblings
  // a.txt, link and pipe stay out.
  auto some = actions::native::restore_job(id, "2025-01-01T00-00-00", {"/Docs/sub"}, (dir.path / "r2").string(), sink);
  ASSERT_TRUE(some) << some.error().message;
  EXPECT_EQ(rs_listing(dir.path / "r2"), (std::vector<std::string>{"Docs", "Docs/sub", "Docs/sub/.zorq-full", "Docs/sub/b.txt"}));

  // A path that leads nowhere restores nothing: "failed", and no "restore" line.
  const size_t lines = history().size();
  auto none = actions::native::restore_job(id, "2025-01-01T00-00-00", {"Docs/missing"}, (dir.path / "r3").string(), sink);
  // The call still returns a value here, not an error, so a caller has to read the verification
  // status to learn that nothing came back.
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ((*none)["restored"], 0);
  EXPECT_EQ((*none)["verification"]["status"], "failed");
  EXPECT_EQ(history().size(), lines);

  backup_test::Sink cancelling;
  cancelling.cancel_after = 2;
  auto cancelled = actions::native::restore_job(id, "2025-01-01T00-00-00", {}, (dir.path / "r4").string(), cancelling);
  // Unlike the missing path above, a cancel is returned as an error with its own code.
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, core::ErrorCode::Cancelled);
  EXPECT_EQ(cancelled.error().message, "Restore cancelled");
  // is_empty throws for a path that does not exist, so this needs the target folder to be there
  // with neither restored files nor a work folder left in it.
  EXPECT_TRUE(fs::is_empty(dir.path / "r4"));
}

// The snapshot id is checked before the target is touched, and the target is checked before
// anything is written to it.
TEST_F(BackupRestore, BadSnapshotsAndTargetsAreRefusedBeforeAnythingHappens) {
  const std::string id = rsync_job();
  backup_test::Sink sink;
  const std::string target = (dir.path / "never").string();
  // The cases cover an empty id, a dot, text that reads as an option, path separators, an embedded
  // NUL, an overlong name and a well-formed id with no folder. The NUL case passes its length, 19
  // + 1 + 1 = 21, because building the string from a plain literal would stop at the NUL and yield
  // the valid id.
  for (std::string bad : {std::string(""), std::string("."), std::string("-x"), std::string("a/b"),
                          std::string("../x"), std::string("2025-01-01T00-00-00\0x", 21), std::string(10240, 'a'),
                          std::string("--password-command=touch pwned"), std::string("2025-01-02T00-00-00")}) {
    auto r = actions::native::restore_job(id, bad, {}, target, sink);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "snapshot") << bad;
  }
  // All the ids share one target, so a single check after the loop shows that none of them led to
  // its creation.
  EXPECT_FALSE(fs::exists(target));
  // A target that leads into /etc through a link is /etc.
  fs::create_symlink("/etc", dir.path / "to-etc");
  // The snapshot id is valid this time, so the refusal can come only from where the target really
  // leads.
  auto etc = actions::native::restore_job(id, "2025-01-01T00-00-00", {}, (dir.path / "to-etc/zorq").string(), sink);
  ASSERT_FALSE(etc);
  EXPECT_EQ(etc.error().code, core::ErrorCode::Protected);
  EXPECT_FALSE(fs::exists("/etc/zorq"));
}

// Three tar runs (full, incremental, incremental) with a file added, one
// edited and one deleted between them: the middle point comes back exactly
// as the sources were at that run.
TEST_F(BackupRestore, TarPointInTimeFromItsChain) {
  if (!core::exec::command_exists("tar")) GTEST_SKIP() << "tar is not installed";
  const fs::path src = dir.path / "src/Work", dst = dir.path / "dst";
  zorq_test::write_file(src / "keep.txt", "keep");
  zorq_test::write_file(src / "edit.txt", "v1");
  zorq_test::write_file(src / "gone.txt", "soon deleted");
  fs::create_directories(dst);
  const std::string id = save({{"name", "Work"}, {"kind", "files"}, {"engine", "tar"}, {"mode", "incremental"},
                               {"sources", {src.string()}}, {"destination", dst.string()}});
  backup_test::Sink sink;
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  zorq_test::write_file(src / "edit.txt", "v2");
  zorq_test::write_file(src / "added.txt", "added");
  fs::remove(src / "gone.txt");
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  // The expected state is copied right after the second run, before the third round of changes,
  // because the sources themselves move on to v3.
  const fs::path copy = dir.path / "copy-at-2";
  fs::copy(src, copy, fs::copy_options::recursive);
  zorq_test::write_file(src / "edit.txt", "v3");
  fs::remove(src / "keep.txt");
  ASSERT_TRUE(actions::native::run_backup_job(core::host(), id, sink));
  auto job = backup::find_job(id);
  const auto archives = backup::tar_archives(*job);
  ASSERT_EQ(archives.size(), 3u);

  const fs::path target = dir.path / "r-mid";
  // The middle archive holds only changes, so the restore needs the full archive first and then
  // this one on top of it.
  auto r = actions::native::restore_job(id, archives[1], {}, target.string(), sink);
  ASSERT_TRUE(r) << r.error().message << " " << r.error().detail.value_or("");
  // tar stores member names without the leading slash, so the source's path relative to "/" is
  // where the files land below the target.
  const fs::path got = target / fs::relative(src, "/");
  // Comparing whole listings also catches gone.txt: it is in the full archive, and the incremental
  // has to take it away again.
  EXPECT_EQ(rs_listing(got), rs_listing(copy));
  EXPECT_EQ(zorq_test::read_file(got / "edit.txt"), "v2");
  // The count is of what the point holds: keep.txt, edit.txt and added.txt. The file deleted along
  // the chain is not in it.
  EXPECT_EQ((*r)["restored"], 3);

  // A chosen file that the last incremental archive does not hold.
  const std::string keep = (fs::relative(src, "/") / "added.txt").string();
  // added.txt did not change between the second and third runs, so its bytes sit in archives[1].
  // The restore has to look back along the chain even though the third point was asked for.
  auto one = actions::native::restore_job(id, archives[2], {"/" + keep}, (dir.path / "r-one").string(), sink);
  ASSERT_TRUE(one) << one.error().message << " " << one.error().detail.value_or("");
  EXPECT_EQ((*one)["restored"], 1);
  EXPECT_EQ(zorq_test::read_file(dir.path / "r-one" / keep), "added");
}

// The chain comes from the names alone, without opening a file: level and order are read from the
// text, and the compression or encryption ending makes no difference.
TEST(RestoreChain, ArchivesAPointNeeds) {
  const std::vector<std::string> names = {"1-full.tar", "2-incremental.tar", "3-incremental.tar", "4-full.tar.zst",
                                          "5-differential.tar.zst", "6-differential.tar.zst", "7-incremental.tar.gpg"};
  using V = std::vector<std::string>;
  EXPECT_EQ(backup::tar_point_chain(names, "1-full.tar"), V{"1-full.tar"});
  // An incremental builds on the archive just before it, so each link back to the nearest full one
  // is needed, oldest first.
  EXPECT_EQ(backup::tar_point_chain(names, "3-incremental.tar"),
            (V{"1-full.tar", "2-incremental.tar", "3-incremental.tar"}));
  // A differential holds all changes since its full archive, so number 5 is skipped.
  EXPECT_EQ(backup::tar_point_chain(names, "6-differential.tar.zst"), (V{"4-full.tar.zst", "6-differential.tar.zst"}));
  // For an incremental, all archives since the last full one are listed, so both differentials are
  // included here.
  EXPECT_EQ(backup::tar_point_chain(names, "7-incremental.tar.gpg"),
            (V{"4-full.tar.zst", "5-differential.tar.zst", "6-differential.tar.zst", "7-incremental.tar.gpg"}));
  // An empty result means the point cannot be rebuilt: here the name is not in the list, and below
  // there is no full archive to start from.
  EXPECT_TRUE(backup::tar_point_chain(names, "8-full.tar").empty());
  EXPECT_TRUE(backup::tar_point_chain({"2-incremental.tar"}, "2-incremental.tar").empty());
}

}  // namespace

namespace {

// For this kind of job a point is a single JSON file in the job folder, so the id is a file name
// with its extension and the job needs no sources.
TEST_F(BackupRestore, SoftwareListComesBackAsItsFile) {
  const std::string id = save({{"name", "Apps"}, {"kind", "app_list"}, {"engine", "rsync"}, {"destination", (dir.path / "dst").string()}});
  zorq_test::write_file(dir.path / "dst/zorq-Apps/software-2025-01-01T00-00-00.json", R"({"apt":[]})");
  backup_test::Sink sink;
  auto r = actions::native::restore_job(id, "software-2025-01-01T00-00-00.json", {}, (dir.path / "apps").string(), sink);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["restored"], 1);
  // The file lands directly in the target under its own name, byte for byte.
  EXPECT_EQ(zorq_test::read_file(dir.path / "apps/software-2025-01-01T00-00-00.json"), R"({"apt":[]})");
}

}  // namespace
