// File browser plans, action by action, over a temporary tree: protected
// places, links into /etc and into the tree itself, copies onto themselves,
// and the exact plans the arms build.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"
#include "actions/plan/routines.hpp"
#include "modules/storage/usage.hpp"
#include "support/fixtures.hpp"

namespace ap = actions::plan;
namespace fs = std::filesystem;
using actions::Plan;
using actions::Risk;
using core::ErrorCode;
using nlohmann::json;

namespace {

// The whole commands list expected of a native file plan. It is compared as a vector, so a second
// line in the preview, or a missing one, fails the test as surely as changed wording.
const std::vector<std::string> kNativeNote{"(performed natively by Zerlap Orvan; no shell involved)"};

// One row of a refusal table. The message is matched in full, so rows can tell apart checks that
// share an error code, such as the many InvalidInput cases.
struct FileRefusal {
  json action;
  ErrorCode code;
  std::string message;
};

// D holds: a.txt (5 bytes), b/inner (7 bytes), dest/ with a.txt and b,
// x/a/, d/d/, f (mode 644), lx -> x, l -> /etc/shadow, e -> /etc.
class PlanFilesTest : public testing::Test {
 protected:
  // Sizes matter here: a.txt has 5 bytes, b/inner 7 and f 1, and later tests add them up to "12 B"
  // and "6 B". The folder b exists only because write_file makes missing parents. Names repeated
  // under dest are there to cause conflicts; d/d and x/a are there for copies onto themselves.
  void SetUp() override {
    d = tmp.path.string();
    zorq_test::write_file(tmp.path / "a.txt", "hello");
    zorq_test::write_file(tmp.path / "b/inner", "1234567");
    zorq_test::write_file(tmp.path / "dest/a.txt", "old");
    fs::create_directories(tmp.path / "dest/b");
    fs::create_directories(tmp.path / "x/a");
    fs::create_directories(tmp.path / "d/d");
    // The mode is set outright below instead of being left to the umask, because PermissionsByMode
    // expects to read "Current: 644" and "chmod 644" back from this file.
    zorq_test::write_file(tmp.path / "f", "f");
    ::chmod((tmp.path / "f").c_str(), 0644);
    fs::create_directory_symlink(tmp.path / "x", tmp.path / "lx");
    // The link text is 11 characters long, and that length, not the size of the real file, is what
    // the delete summary adds for l.
    fs::create_symlink("/etc/shadow", tmp.path / "l");
    fs::create_directory_symlink("/etc", tmp.path / "e");
    home = std::getenv("HOME");
  }

  // The action goes through its JSON text, so a refusal may come from parsing or from planning and
  // looks the same to the caller. Dumping escapes a NUL inside a path, which lets those rows reach
  // the checks whole. The plan is made against the running system, so places such as /etc and /tmp
  // are the real ones.
  core::AppResult<Plan> preview(const json& action) {
    auto a = actions::Action::from_text(action.dump());
    if (!a) return std::move(a).error();
    return ap::plan(*a);
  }

  // A row that is planned by mistake is reported and skipped, since it has no error to read; the
  // remaining rows still run. The dumped action in each message shows which row failed.
  void expect_refusals(const std::vector<FileRefusal>& cases) {
    for (const auto& c : cases) {
      auto r = preview(c.action);
      if (r) {
        ADD_FAILURE() << c.action.dump() << " was planned";
        continue;
      }
      EXPECT_EQ(r.error().code, c.code) << c.action.dump();
      // Compared as std::string, so bytes after an embedded NUL count too. The "/tmp/a", NUL, "b"
      // row expects 14 bytes of "Invalid path: " plus 8 of path, hence the length 22 given there.
      EXPECT_EQ(r.error().message, c.message) << c.action.dump();
      EXPECT_FALSE(r.error().detail) << c.action.dump();
    }
  }

  // On a refusal the failure is recorded and an empty Plan comes back, so the caller's checks run
  // on without touching a missing value. Checks for empty fields then pass, but the test has
  // already failed.
  Plan planned(const json& action) {
    auto r = preview(action);
    if (!r) {
      ADD_FAILURE() << action.dump() << ": " << r.error().message;
      return Plan{};
    }
    return *r;
  }

  // Plain text joining, so endings such as "h/", "h/." or "b/" reach the planner exactly as typed.
  // Several rows depend on that, because a final "/" changes whether a link is followed.
  std::string p(const std::string& rel) const { return d + "/" + rel; }

  // GoogleTest builds a new fixture object for each test, so a test may add files, links and modes
  // to its tree without upsetting the others.
  zorq_test::TempDir tmp;
  std::string d, home;
};

// The overwrite member is written even when false, so rows with and without it differ only in its
// value.
json transfer(const std::string& kind, std::vector<std::string> sources, const std::string& dest, bool overwrite = false) {
  return {{"kind", kind}, {"sources", sources}, {"dest", dest}, {"overwrite", overwrite}};
}
// Taking a vector keeps an empty list an empty JSON array. A bare {} inside a json initializer
// would not, which is why other rows spell out json::array().
json paths_of(const std::string& kind, std::vector<std::string> list) { return {{"kind", kind}, {"paths", list}}; }

}  // namespace

TEST_F(PlanFilesTest, RemovalKindsProtectTheUserRootsThemselves) {
  // Moving, renaming, trashing, deleting, shredding or giving away the home
  // folder, /tmp, /mnt, /media or /run/media is refused; writing below them is not.
  const std::string msg = " is a protected location; modification is not allowed here";
  std::vector<FileRefusal> cases;
  // Six places times seven kinds gives 42 rows. /media and /run/media need not exist on every
  // machine, so protection has to be tested before existence. /media also has no "t" to replace,
  // so bulk_rename must refuse the place itself, whether or not its name would change. The shred
  // rows want Protected, not the complaint about folders.
  for (const std::string& place : {home, std::string("/tmp"), std::string("/mnt"), std::string("/media"),
                                   std::string("/run/media"), std::string("/etc")}) {
    cases.push_back({paths_of("file_delete", {place}), ErrorCode::Protected, place + msg});
    cases.push_back({paths_of("file_trash", {place}), ErrorCode::Protected, place + msg});
    cases.push_back({paths_of("file_shred", {place}), ErrorCode::Protected, place + msg});
    cases.push_back({transfer("file_move", {place}, p("dest")), ErrorCode::Protected, place + msg});
    cases.push_back({{{"kind", "file_rename"}, {"path", place}, {"new_name", "z"}}, ErrorCode::Protected, place + msg});
    cases.push_back({{{"kind", "bulk_rename"}, {"paths", {place}}, {"find", "t"}, {"replace", "u"}},
                     ErrorCode::Protected, place + msg});
    cases.push_back({{{"kind", "chown"}, {"path", place}, {"owner", "nobody"}}, ErrorCode::Protected, place + msg});
  }
  expect_refusals(cases);

  // The rule holds for the path as its links resolve, the last piece kept:
  // a link goes as itself, a final "/" goes through it.
  fs::create_directory_symlink(home, tmp.path / "h");
  // In three of these rows the message names the path as typed, for example the one ending in
  // "h/", and not the home or /etc folder it resolves to. The leading f is acceptable, which shows
  // that the paths after a good first one are checked as well.
  expect_refusals({
      {paths_of("file_delete", {p("f"), p("h/")}), ErrorCode::Protected, p("h/") + msg},
      {paths_of("file_trash", {p("f"), p("e/shadow")}), ErrorCode::Protected, p("e/shadow") + msg},
      {transfer("file_move", {p("e/passwd")}, p("dest")), ErrorCode::Protected, p("e/passwd") + msg},
      {{{"kind", "file_rename"}, {"path", p("h/.")}, {"new_name", "z"}}, ErrorCode::Protected, p("h/.") + msg},
  });
  // The counterpart of the refusals above: h, l and e are removed as links although they point at
  // protected places, and lx/a passes through a link to x/a, an ordinary folder in the tree.
  EXPECT_EQ(planned(paths_of("file_delete", {p("h"), p("l"), p("e"), p("lx/a")})).title, "Permanently delete 4 items");

  // The home itself takes new entries like any of its folders.
  auto into_home = planned(transfer("file_copy", {p("f")}, home));
  EXPECT_EQ(into_home.title, "Copy 1 item to " + home);

  // Written into, /tmp itself is fine: chmod keeps the rule for destinations.
  auto tmp_mode = planned({{"kind", "chmod"}, {"path", "/tmp"}, {"mode", "1777"}});
  // The home folder is treated differently from /tmp here: PermissionsByMode expects chmod on it
  // to be refused.
  EXPECT_EQ(tmp_mode.title, "Set permissions 1777");
  // A copy may read anything that exists.
  auto from_etc = planned(transfer("file_copy", {"/etc/passwd"}, p("dest")));
  EXPECT_EQ(from_etc.title, "Copy 1 item to " + p("dest"));
  // The first path that fails decides.
  expect_refusals({
      {paths_of("file_delete", {}), ErrorCode::InvalidInput, "No files selected"},
      {paths_of("file_delete", {p("missing"), "/etc"}), ErrorCode::NotFound, p("missing") + " does not exist"},
      {paths_of("file_delete", {"rel", "/etc"}), ErrorCode::InvalidInput, "Invalid path: rel"},
      {paths_of("file_delete", {p("a.txt"), d + "/../etc"}), ErrorCode::InvalidInput, "Invalid path: " + d + "/../etc"},
      {paths_of("file_trash", {std::string("/tmp/a\0b", 8)}), ErrorCode::InvalidInput, std::string("Invalid path: /tmp/a\0b", 22)},
  });
}

TEST_F(PlanFilesTest, CopyAndMoveRefusals) {
  // A source inside the destination's way, the destination inside a source,
  // and a target that is (or holds) the source itself.
  zorq_test::write_file(tmp.path / "c", "c");
  fs::create_directories(tmp.path / "s");
  // Copying s/a.txt into dest targets dest/a.txt, the very file this link points to. Replacing the
  // target would destroy the content about to be copied.
  fs::create_symlink(tmp.path / "dest/a.txt", tmp.path / "s/a.txt");
  fs::create_directories(tmp.path / "x/a/x");
  // Since w leads to x/a, the source w/x is really x/a/x. Moving it to the top of the tree targets
  // the folder x, which contains it, so clearing the target first would delete the source.
  fs::create_directory_symlink(tmp.path / "x/a", tmp.path / "w");
  const std::string same = "Source and destination are the same";
  const std::string into = "Cannot copy/move a folder into itself";
  // The first rows pair a bad source with the bad destination "rel" to fix the order: an empty
  // list, then a missing source, then the destination's form, its protection and whether it is a
  // folder. In the d/d rows the target is the source's own parent: d/d moved to the top of the
  // tree would land on d. That is refused even without overwrite, where an ordinary conflict would
  // only be skipped.
  std::vector<FileRefusal> cases = {
      {transfer("file_copy", {}, "rel"), ErrorCode::InvalidInput, "No files selected"},
      {transfer("file_copy", {p("missing")}, "rel"), ErrorCode::NotFound, p("missing") + " does not exist"},
      {transfer("file_copy", {p("a.txt")}, "rel"), ErrorCode::InvalidInput, "Invalid path: rel"},
      {transfer("file_copy", {p("a.txt")}, "/etc"), ErrorCode::Protected, "/etc is a protected location"},
      {transfer("file_copy", {p("a.txt")}, p("a.txt")), ErrorCode::InvalidInput, p("a.txt") + " is not a directory"},
      {transfer("file_copy", {p("a.txt")}, p("nowhere")), ErrorCode::InvalidInput, p("nowhere") + " is not a directory"},
      {transfer("file_copy", {p("b")}, p("b")), ErrorCode::InvalidInput, into},
      {transfer("file_move", {p("x")}, p("x/a")), ErrorCode::InvalidInput, into},
      {transfer("file_copy", {p("a.txt"), p("x")}, p("x/a/")), ErrorCode::InvalidInput, into},
      // The destination reached through a link to the source.
      {transfer("file_copy", {p("x")}, p("lx/a")), ErrorCode::InvalidInput, into},
      {transfer("file_copy", {p("x")}, p("lx")), ErrorCode::InvalidInput, into},
      // Onto itself, with and without overwrite.
      {transfer("file_copy", {p("x/a")}, p("x")), ErrorCode::InvalidInput, same},
      {transfer("file_move", {p("x/a")}, p("x"), true), ErrorCode::InvalidInput, same},
      {transfer("file_move", {p("x/a")}, p("x"), false), ErrorCode::InvalidInput, same},
      {transfer("file_move", {p("d/d")}, d, true), ErrorCode::InvalidInput, same},
      {transfer("file_move", {p("d/d")}, d, false), ErrorCode::InvalidInput, same},
      {transfer("file_copy", {p("d/d/")}, d + "/", true), ErrorCode::InvalidInput, same},
      // A source reached through a link to its own folder.
      {transfer("file_move", {p("lx/a")}, p("x"), true), ErrorCode::InvalidInput, same},
      {transfer("file_copy", {p("a.txt"), p("lx/a")}, p("x")), ErrorCode::InvalidInput, same},
      // A linked source whose target is the very file it would replace.
      {transfer("file_copy", {p("s/a.txt")}, p("dest"), true), ErrorCode::InvalidInput, same},
      // The folder that would be replaced holds the source (through a link).
      {transfer("file_move", {p("w/x")}, d, true), ErrorCode::InvalidInput, same},
      // The move rule is checked before the destination.
      {transfer("file_move", {"/etc/hostname"}, "rel"), ErrorCode::Protected,
       "/etc/hostname is a protected location; modification is not allowed here"},
  };
  expect_refusals(cases);

  // A link at the target goes alone when replaced: nothing of the source is lost.
  fs::create_symlink(tmp.path / "c", tmp.path / "dest/c");
  // Here the link sits on the target side, the reverse of the s/a.txt row. It still counts as a
  // name conflict, although it points at the source.
  auto onto_link = planned(transfer("file_copy", {p("c")}, p("dest"), true));
  EXPECT_EQ(onto_link.warnings, std::vector<std::string>{"1 name conflict: c — the existing item will be REPLACED"});
  // Elsewhere the same folder is planned.
  auto elsewhere = planned(transfer("file_copy", {p("x/a")}, p("d")));
  // The target is d/a, and d holds only d, so there is no conflict to warn about.
  EXPECT_TRUE(elsewhere.warnings.empty());
  EXPECT_EQ(elsewhere.risk, Risk::Low);
}

TEST_F(PlanFilesTest, CopyAndMovePlans) {
  // Both names exist in dest, so both conflict. The size is 5 bytes for a.txt plus 7 for b/inner;
  // the folder b adds only what it contains. Skipped items are still part of the total, and the
  // conflicts raise the risk from Low to Medium.
  auto skip = planned(transfer("file_copy", {p("a.txt"), p("b")}, p("dest")));
  EXPECT_EQ(skip.module, "files");
  EXPECT_EQ(skip.title, "Copy 2 items to " + p("dest"));
  EXPECT_EQ(skip.summary, "Total size 12 B");
  EXPECT_EQ(skip.risk, Risk::Medium);
  EXPECT_EQ(skip.warnings, std::vector<std::string>{"2 name conflicts: a.txt, b — these will be skipped"});
  EXPECT_EQ(planned(transfer("file_copy", {p("a.txt")}, p("dest"))).warnings,
            std::vector<std::string>{"1 name conflict: a.txt — it will be skipped"});
  EXPECT_TRUE(skip.cancellable && skip.native);
  EXPECT_FALSE(skip.privileged || skip.polkit || skip.confirm_phrase || skip.undo || skip.recovery);
  EXPECT_TRUE(skip.details.empty() && skip.steps.empty());
  EXPECT_EQ(skip.commands, kNativeNote);

  // Only a.txt exists in dest, so two sources give one conflict, and the size is 5 + 1 bytes. With
  // overwrite set the warning speaks of replacing instead of skipping.
  auto replace = planned(transfer("file_move", {p("a.txt"), p("f")}, p("dest"), true));
  EXPECT_EQ(replace.title, "Move 2 items to " + p("dest"));
  EXPECT_EQ(replace.summary, "Total size 6 B");
  EXPECT_EQ(replace.warnings, std::vector<std::string>{"1 name conflict: a.txt — the existing item will be REPLACED"});

  auto clean = planned(transfer("file_copy", {p("f")}, p("x")));
  EXPECT_EQ(clean.risk, Risk::Low);
  EXPECT_TRUE(clean.warnings.empty());
  // A protected source may be copied.
  EXPECT_EQ(planned(transfer("file_copy", {"/etc"}, p("x"))).title, "Copy 1 item to " + p("x"));
}

TEST_F(PlanFilesTest, CopyNeedsRoomAtTheDestinationAndAMoveDoesNot) {
  // The expected refusal depends on the real free space, so the test is skipped when the storage
  // module cannot report it for the temporary folder.
  auto space = storage::space_of(core::host(), d);
  if (!space) GTEST_SKIP() << "the temporary folder is on no disk the storage module knows";
  // A sparse file as large as the free space and a gigabyte more.
  const auto big = tmp.path / "big";
  zorq_test::write_file(big, "");
  // Extending with truncate raises the file's length without writing its data. The check therefore
  // has to go by length, not by blocks in use. The extra 2^30 bytes keep the file too large even
  // if some space is freed before the plan is made.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(space->available + (1ull << 30))), 0);
  auto r = preview(transfer("file_copy", {big.string()}, p("x")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(r.error().message, "Not enough free space at destination");
  // The earlier checks come first.
  auto self = preview(transfer("file_copy", {big.string()}, d));
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().message, "Source and destination are the same");
  // The same file and folder as the refused copy. Both lie in one tree, where a move can rename
  // the entry and needs no second set of blocks.
  EXPECT_TRUE(preview(transfer("file_move", {big.string()}, p("x"))));
}

TEST_F(PlanFilesTest, RenameAndBulkRename) {
  // Rows with two faults fix the order: a missing path comes before a bad name, and for
  // bulk_rename an empty list comes before empty search text, which comes before a "/" in the
  // replacement. The 256-character name is one over the usual Linux limit of 255, and its message
  // keeps only the first 80. The last row swaps "a" for a NUL, giving 19 + 5 = 24 bytes of
  // message.
  expect_refusals({
      {{{"kind", "file_rename"}, {"path", p("missing")}, {"new_name", "a/b"}}, ErrorCode::NotFound,
       p("missing") + " does not exist"},
      {{{"kind", "file_rename"}, {"path", p("a.txt")}, {"new_name", "a/b"}}, ErrorCode::InvalidInput,
       "Invalid file name: a/b"},
      {{{"kind", "file_rename"}, {"path", p("a.txt")}, {"new_name", ".."}}, ErrorCode::InvalidInput,
       "Invalid file name: .."},
      {{{"kind", "file_rename"}, {"path", p("a.txt")}, {"new_name", ""}}, ErrorCode::InvalidInput,
       "Invalid file name: "},
      {{{"kind", "file_rename"}, {"path", p("a.txt")}, {"new_name", std::string(256, 'n')}}, ErrorCode::InvalidInput,
       "Invalid file name: " + std::string(80, 'n')},
      {{{"kind", "file_rename"}, {"path", p("a.txt")}, {"new_name", "b"}}, ErrorCode::InvalidInput,
       "An item with that name already exists"},
      {{{"kind", "file_rename"}, {"path", p("a.txt")}, {"new_name", "a.txt"}}, ErrorCode::InvalidInput,
       "An item with that name already exists"},
      {{{"kind", "bulk_rename"}, {"paths", json::array()}, {"find", ""}, {"replace", "/"}}, ErrorCode::InvalidInput,
       "No files selected"},
      {{{"kind", "bulk_rename"}, {"paths", {p("a.txt")}}, {"find", ""}, {"replace", "/"}}, ErrorCode::InvalidInput,
       "Search text required"},
      {{{"kind", "bulk_rename"}, {"paths", {p("a.txt")}}, {"find", "a"}, {"replace", "x/y"}}, ErrorCode::InvalidInput,
       "Replacement cannot contain '/'"},
      // The whole name replaced by nothing.
      {{{"kind", "bulk_rename"}, {"paths", {p("f"), p("a.txt")}}, {"find", "a.txt"}, {"replace", ""}},
       ErrorCode::InvalidInput, "Invalid file name: "},
      {{{"kind", "bulk_rename"}, {"paths", {p("a.txt")}}, {"find", "a"}, {"replace", std::string("\0", 1)}},
       ErrorCode::InvalidInput, std::string("Invalid file name: \0.txt", 24)},
  });

  auto rename = planned({{"kind", "file_rename"}, {"path", p("a.txt")}, {"new_name", "c.txt"}});
  EXPECT_EQ(rename.title, "Rename to c.txt");
  EXPECT_EQ(rename.summary, p("a.txt"));
  EXPECT_EQ(rename.undo, "Rename back");
  EXPECT_TRUE(rename.native && !rename.cancellable);
  EXPECT_EQ(rename.commands, kNativeNote);
  // A trailing "/" still names the folder.
  EXPECT_EQ(planned({{"kind", "file_rename"}, {"path", p("b/")}, {"new_name", "c"}}).summary, p("b/"));

  zorq_test::write_file(tmp.path / "aaa.txt", "");
  // Matches are taken from the left without overlap: in "aaa.txt" the first "aa" becomes "b" and
  // the third "a" stays, giving "ba.txt". f and b do not contain "aa", so they are left out of
  // both the count and the details.
  auto bulk = planned({{"kind", "bulk_rename"}, {"paths", {p("aaa.txt"), p("f"), p("b")}}, {"find", "aa"}, {"replace", "b"}});
  EXPECT_EQ(bulk.title, "Bulk rename 1 item");
  EXPECT_EQ(bulk.summary, "Rename by find/replace in file names.");
  EXPECT_EQ(bulk.details, std::vector<std::string>{"aaa.txt → ba.txt"});
  EXPECT_EQ(bulk.undo, "Run bulk rename with find/replace swapped");
  // Search text that matches nothing still gives a plan, with a count of zero, and not a refusal.
  auto none = planned({{"kind", "bulk_rename"}, {"paths", {p("f")}}, {"find", "zzz"}, {"replace", ""}});
  EXPECT_EQ(none.title, "Bulk rename 0 items");
  EXPECT_TRUE(none.details.empty());
}

TEST_F(PlanFilesTest, TrashDeleteAndShred) {
  // Sixty files of 10 bytes go past the limit on details: only the first 50 paths are listed, in
  // the order given, while the title and the 600 B total still cover all sixty.
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; ++i) {
    sixty.push_back(p("t" + std::to_string(i)));
    zorq_test::write_file(sixty.back(), "0123456789");
  }
  auto trash = planned(paths_of("file_trash", sixty));
  EXPECT_EQ(trash.title, "Move 60 items to Trash");
  EXPECT_EQ(trash.summary, "600 B — can be restored from Trash");
  EXPECT_EQ(trash.details, std::vector<std::string>(sixty.begin(), sixty.begin() + 50));
  EXPECT_EQ(trash.undo, "Restore from Trash");
  EXPECT_EQ(trash.risk, Risk::Low);
  EXPECT_FALSE(trash.confirm_phrase);
  EXPECT_EQ(trash.commands, kNativeNote);

  // The summary is 7 bytes for b/inner plus 11 for the text of the link l, so 18 B.
  auto del = planned(paths_of("file_delete", {p("b"), p("l")}));
  EXPECT_EQ(del.title, "Permanently delete 2 items");
  // The link counts as itself, not as what it points to.
  EXPECT_EQ(del.summary, std::to_string(7 + std::string("/etc/shadow").size()) + " B");
  EXPECT_EQ(del.risk, Risk::High);
  EXPECT_EQ(del.confirm_phrase, "DELETE");
  EXPECT_EQ(del.warnings, std::vector<std::string>{"Permanent deletion bypasses the Trash and cannot be undone."});
  EXPECT_EQ(del.details, (std::vector<std::string>{p("b"), p("l")}));
  EXPECT_FALSE(del.undo);

  // lx is a link too, yet it gets the message for folders: the folder test follows links and comes
  // before the link test. Only a link that does not lead to a folder, such as l, reaches the
  // symbolic link refusal.
  expect_refusals({
      {paths_of("file_shred", {p("a.txt"), p("b")}), ErrorCode::InvalidInput, "Secure deletion works on individual files"},
      {paths_of("file_shred", {p("a.txt"), p("lx")}), ErrorCode::InvalidInput, "Secure deletion works on individual files"},
      // shred would overwrite what the link points to.
      {paths_of("file_shred", {p("a.txt"), p("l")}), ErrorCode::Protected, p("l") + " is a symbolic link"},
  });
  auto shred = planned(paths_of("file_shred", {p("a.txt"), p("f")}));
  EXPECT_EQ(shred.title, "Securely delete 2 files");
  EXPECT_EQ(planned(paths_of("file_shred", {p("f")})).title, "Securely delete 1 file");
  EXPECT_EQ(shred.summary, "Overwrite file contents 3× then delete (shred -u).");
  EXPECT_EQ(shred.risk, Risk::High);
  EXPECT_EQ(shred.confirm_phrase, "SHRED");
  // Unlike the other removals, this one runs a real program, so the commands line below is the
  // actual call and not the native note.
  EXPECT_FALSE(shred.native || shred.privileged || shred.cancellable);
  EXPECT_EQ(shred.commands, std::vector<std::string>{"shred -u -z " + p("a.txt") + " " + p("f")});
  EXPECT_EQ(shred.details, (std::vector<std::string>{p("a.txt"), p("f")}));
  // An ASSERT, because the next line reads warnings[0] and must not run on an empty list.
  ASSERT_FALSE(shred.warnings.empty());
  EXPECT_EQ(shred.warnings[0], "Cannot be undone.");
  const auto fstype = storage::mount_for_path(core::host(), p("a.txt")).value_or("");
  // These file systems may write new data to fresh blocks, so overwriting a file need not destroy
  // its old content. A second warning is expected there. Its wording is not compared, only the
  // count, which keeps the test valid on whatever disk holds the temporary folder.
  const bool cow = fstype == "btrfs" || fstype == "zfs" || fstype == "f2fs";
  EXPECT_EQ(shred.warnings.size(), cow ? 2u : 1u) << fstype;
}

TEST_F(PlanFilesTest, FoldersLinksAndTrashRestore) {
  // Only the place of a new link is guarded: /etc is accepted as a target, while a link below
  // /usr/local is refused. An existing home gives "Already exists", not a protection error. Trash
  // ids are single names, so "../b", which would lead out of the folder, and "." are refused even
  // after a good first id.
  expect_refusals({
      {{{"kind", "mkdir"}, {"path", "rel"}}, ErrorCode::InvalidInput, "Invalid path: rel"},
      {{{"kind", "mkdir"}, {"path", "/etc/zorq-new"}}, ErrorCode::Protected, "Protected location"},
      {{{"kind", "mkdir"}, {"path", home}}, ErrorCode::InvalidInput, "Already exists"},
      {{{"kind", "mkdir"}, {"path", p("b")}}, ErrorCode::InvalidInput, "Already exists"},
      {{{"kind", "symlink"}, {"target", "rel"}, {"link", "rel"}}, ErrorCode::InvalidInput, "Invalid path: rel"},
      {{{"kind", "symlink"}, {"target", "/etc"}, {"link", "x"}}, ErrorCode::InvalidInput, "Invalid path: x"},
      {{{"kind", "symlink"}, {"target", "/etc"}, {"link", "/usr/local/x"}}, ErrorCode::Protected, "Protected location"},
      {{{"kind", "symlink"}, {"target", "/etc"}, {"link", p("a.txt")}}, ErrorCode::InvalidInput, "Link path already exists"},
      {{{"kind", "trash_restore"}, {"ids", json::array()}}, ErrorCode::InvalidInput, "Nothing selected"},
      {{{"kind", "trash_restore"}, {"ids", {"a", "../b"}}}, ErrorCode::InvalidInput, "Invalid file name: ../b"},
      {{{"kind", "trash_restore"}, {"ids", {"."}}}, ErrorCode::InvalidInput, "Invalid file name: ."},
  });
  // The parent "new" does not exist either, so mkdir must accept a path with several missing
  // levels.
  auto folder = planned({{"kind", "mkdir"}, {"path", p("new/deeper")}});
  EXPECT_EQ(folder.title, "Create folder");
  EXPECT_EQ(folder.summary, p("new/deeper"));
  EXPECT_EQ(folder.commands, kNativeNote);
  // /tmp is a place to write into.
  EXPECT_TRUE(preview({{"kind", "mkdir"}, {"path", "/tmp/zorq-never-made-" + std::to_string(::getpid())}}));

  // A dangling target is fine.
  auto link = planned({{"kind", "symlink"}, {"target", p("nothing")}, {"link", p("newlink")}});
  EXPECT_EQ(link.title, "Create symbolic link");
  EXPECT_EQ(link.summary, p("newlink") + " → " + p("nothing"));
  EXPECT_EQ(link.undo, "Delete the link");

  // The test puts nothing in the trash under these ids, and the plan is expected all the same.
  auto restore = planned({{"kind", "trash_restore"}, {"ids", {"a.txt", "b"}}});
  EXPECT_EQ(restore.title, "Restore 2 items from Trash");
  EXPECT_EQ(restore.summary, "Move items back to their original location.");
  EXPECT_EQ(restore.commands, kNativeNote);
}

TEST_F(PlanFilesTest, PermissionsByMode) {
  struct ModeCase {
    std::string mode;
    bool recursive;
    Risk risk;
    std::vector<std::string> warnings;
  };
  const std::string world = "World-writable permissions let any user on this computer modify the file.";
  const std::string setid = "setuid/setgid bits are security sensitive.";
  // World-writable means the write bit for others, so 0777, 2757 and 1777 warn, and the sticky bit
  // does not excuse it. Sticky alone, as in 1755, gives no warning. With two warnings the
  // world-writable one comes first. Recursion lifts a harmless mode to Medium but does not lower
  // 2757 from High.
  const ModeCase cases[] = {
      {"0777", false, Risk::High, {world}},   {"4755", false, Risk::High, {setid}},
      {"2757", true, Risk::High, {world, setid}}, {"1777", false, Risk::High, {world}},
      {"1755", false, Risk::Low, {}},         {"755", true, Risk::Medium, {}},
      {"600", false, Risk::Low, {}},
  };
  for (const auto& c : cases) {
    auto plan = planned({{"kind", "chmod"}, {"path", p("f")}, {"mode", c.mode}, {"recursive", c.recursive}});
    EXPECT_EQ(plan.title, "Set permissions " + c.mode);
    EXPECT_EQ(plan.summary, p("f"));
    EXPECT_EQ(plan.risk, c.risk) << c.mode;
    EXPECT_EQ(plan.warnings, c.warnings) << c.mode;
    // Every round reads 644 again, so planning must leave the file's mode alone. The new mode is
    // shown as typed, leading zero included.
    EXPECT_EQ(plan.details,
              std::vector<std::string>{"Current: 644 → new: " + c.mode + (c.recursive ? " (recursive)" : "")});
    EXPECT_EQ(plan.undo, "chmod 644");
    EXPECT_EQ(plan.commands, kNativeNote);
  }
  // The bits of what a link points to; the type bits never show.
  ::chmod(p("b").c_str(), 0750);
  // For a folder, st_mode also carries the type, 040750 in octal here; only the 0750 part may
  // reach the undo text.
  EXPECT_EQ(planned({{"kind", "chmod"}, {"path", p("b")}, {"mode", "755"}}).undo, "chmod 750");
  ::chmod(p("x").c_str(), 01700);
  // lx leads to x, whose mode was just set to 01700. The sticky bit is kept, so undo has four
  // digits here and three above.
  EXPECT_EQ(planned({{"kind", "chmod"}, {"path", p("lx")}, {"mode", "755"}}).undo, "chmod 1700");

  // A mode is three or four octal digits and nothing else: 8 is not octal, 75 is too short, 07777
  // too long, and signs or options are refused. The last rows combine a bad path with the bad mode
  // 800 to show that the path is checked first.
  expect_refusals({
      {{{"kind", "chmod"}, {"path", p("f")}, {"mode", "800"}}, ErrorCode::InvalidInput, "Invalid mode: 800"},
      {{{"kind", "chmod"}, {"path", p("f")}, {"mode", "75"}}, ErrorCode::InvalidInput, "Invalid mode: 75"},
      {{{"kind", "chmod"}, {"path", p("f")}, {"mode", "07777"}}, ErrorCode::InvalidInput, "Invalid mode: 07777"},
      {{{"kind", "chmod"}, {"path", p("f")}, {"mode", "+644"}}, ErrorCode::InvalidInput, "Invalid mode: +644"},
      {{{"kind", "chmod"}, {"path", p("f")}, {"mode", "-R 777"}}, ErrorCode::InvalidInput, "Invalid mode: -R 777"},
      {{{"kind", "chmod"}, {"path", "/etc/passwd"}, {"mode", "800"}}, ErrorCode::Protected,
       "/etc/passwd is a protected location; modification is not allowed here"},
      {{{"kind", "chmod"}, {"path", home}, {"mode", "755"}}, ErrorCode::Protected,
       home + " is a protected location; modification is not allowed here"},
      {{{"kind", "chmod"}, {"path", p("missing")}, {"mode", "800"}}, ErrorCode::NotFound, p("missing") + " does not exist"},
  });
}

TEST_F(PlanFilesTest, OwnerChangesNeverFollowLinks) {
  const std::string prot = " is a protected location; modification is not allowed here";
  // The group member is added only when a group is given, so the default rows test an action that
  // lacks it altogether.
  auto chown = [](const std::string& path, const std::string& owner, json group = nullptr, bool recursive = false) {
    json a{{"kind", "chown"}, {"path", path}, {"owner", owner}, {"recursive", recursive}};
    if (!group.is_null()) a["group"] = group;
    return a;
  };
  expect_refusals({
      {chown("/etc/shadow", "nobody"), ErrorCode::Protected, "/etc/shadow" + prot},
      {chown(p("l"), "nobody"), ErrorCode::Protected, p("l") + " is a symbolic link"},
      // The link test comes before the names are looked at.
      {chown(p("l"), "-x"), ErrorCode::Protected, p("l") + " is a symbolic link"},
      {chown(p("lx"), "nobody"), ErrorCode::Protected, p("lx") + " is a symbolic link"},
      {chown(p("e/shadow"), "nobody"), ErrorCode::Protected, p("e/shadow") + prot},
      // A final "/" goes through the link: what it reaches is checked.
      {chown(p("e/"), "nobody"), ErrorCode::Protected, p("e/") + prot},
      {chown(p("missing"), "nobody"), ErrorCode::NotFound, p("missing") + " does not exist"},
      // A link in a linked system folder: the link test comes first.
      {chown(p("e/mtab"), "nobody"), ErrorCode::Protected,
       p("e/mtab") + (fs::is_symlink("/etc/mtab") ? " is a symbolic link" : prot)},
      {chown(p("f"), "Root"), ErrorCode::InvalidInput, "Invalid user name: Root"},
      {chown(p("f"), "-R"), ErrorCode::InvalidInput, "Invalid user name: -R"},
      {chown(p("f"), "nobody", "--from"), ErrorCode::InvalidInput, "Invalid group name: --from"},
      {chown(p("f"), "nobody", "a:b"), ErrorCode::InvalidInput, "Invalid group name: a:b"},
  });
  // Through a folder link the path is fine as long as what it reaches is.
  auto via = planned(chown(p("lx/a"), "nobody"));
  // A link in the middle of the path is allowed, while lx itself was refused above. The summary
  // keeps the path as typed and not the resolved x/a.
  EXPECT_EQ(via.summary, p("lx/a"));

  auto plain = planned(chown(p("f"), "nobody"));
  EXPECT_EQ(plain.title, "Change owner to nobody");
  EXPECT_EQ(plain.summary, p("f"));
  EXPECT_EQ(plain.risk, Risk::Medium);
  EXPECT_TRUE(plain.privileged);
  // Run in the helper through descriptors, never by a program given the path.
  EXPECT_TRUE(plain.native);
  EXPECT_TRUE(plain.steps.empty());
  EXPECT_FALSE(plain.cancellable || plain.undo);
  EXPECT_TRUE(plain.details.empty());
  EXPECT_EQ(plain.warnings,
            std::vector<std::string>{"Changing ownership requires administrator rights and can lock you out of your own files."});
  // The test sets up no user "u", so owner and group names are judged by their form alone. The
  // title joins them with ":", which is also why "a:b" is refused as a group name.
  auto grouped = planned(chown(p("b"), "u", "staff", true));
  EXPECT_EQ(grouped.title, "Change owner to u:staff");
  EXPECT_EQ(grouped.details, std::vector<std::string>{"Recursive: everything inside on the same file system"});
}

TEST(PlanFilePaths, PiecesParentsAndRelativeNames) {
  struct PathCase {
    std::string path;
    std::optional<std::string> name;
    std::string parent;
  };
  // Repeated slashes and "." pieces drop out: "//a//b/./" has the name b and the parent "/a". The
  // root has no name and is its own parent, so a loop that climbs through parents has to stop at
  // "/" itself.
  const PathCase cases[] = {
      {"/home/u/docs", "docs", "/home/u"}, {"/home/u/docs/", "docs", "/home/u"}, {"/a", "a", "/"},
      {"/", std::nullopt, "/"},            {"//a//b/./", "b", "/a"},             {"/a/.", "a", "/"},
  };
  for (const auto& c : cases) {
    auto n = ap::final_name(c.path);
    EXPECT_EQ(n ? std::optional<std::string>(*n) : std::nullopt, c.name) << c.path;
    EXPECT_EQ(ap::parent_text(c.path), c.parent) << c.path;
  }
  // Paths are compared piece by piece, and a path counts as within itself. "/home/user" starts
  // with the characters of "/home/u" but is a different folder, so a bare prefix test would be
  // wrong.
  EXPECT_TRUE(ap::within_path("/home/u/docs", "/home/u"));
  EXPECT_TRUE(ap::within_path("/home/u/", "/home/u"));
  EXPECT_FALSE(ap::within_path("/home/user", "/home/u"));
  EXPECT_TRUE(ap::within_path("/anything", "/"));
  // The base itself gives ".", and a path outside the base comes back unchanged. Callers therefore
  // cannot assume a relative result. A name such as "-TT" keeps its leading dash, which a program
  // given it as an argument could read as an option.
  EXPECT_EQ(ap::relative_to("/home/u/docs/a", "/home/u"), "docs/a");
  EXPECT_EQ(ap::relative_to("/home/u", "/home/u"), ".");
  EXPECT_EQ(ap::relative_to("/home/user/x", "/home/u"), "/home/user/x");
  EXPECT_EQ(ap::relative_to("/-TT", "/"), "-TT");
}
