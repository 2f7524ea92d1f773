// Cleanup categories, exclusions, the executor and the trash actions, all in
// a temporary home with the config and data folders beside it.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/planner.hpp"
#include "app/prefs.hpp"
#include "core/tasks.hpp"
#include "actions/native/cleanup_run.hpp"
#include "modules/cleanup/history.hpp"
#include "modules/cleanup/scan.hpp"
#include "modules/fake_tools.hpp"
#include "actions/native/trash.hpp"
#include "support/fixtures.hpp"
#include "support/notifications.hpp"
#include "modules/cleanup_support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using CrHome = zorq_cleanup_test::Home;
using CrSink = zorq_cleanup_test::Sink;
using zorq_cleanup_test::aged_file;
using zorq_cleanup_test::item_paths;

// Adds up the regular files below root. is_regular_file follows links, so the separate is_symlink
// test keeps a link's target out of the sum. An error ends the walk and the bytes counted so far
// are returned.
uint64_t cr_bytes(const fs::path& root) {
  uint64_t sum = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && !it->is_symlink()) sum += it->file_size();
  return sum;
}

}  // namespace

TEST(CleanupScan, ThumbnailsAndExclusionsByComponent) {
  CrHome h;
  for (int i = 0; i < 50; ++i) aged_file(h.home / ".cache/thumbnails/large" / std::to_string(i), 1000);
  // The name begins with "large" but is a different folder, so excluding large must leave these 7
  // bytes counted. Before the exclusion the total is 50 × 1000 + 7 = 50007 bytes in 51 files.
  aged_file(h.home / ".cache/thumbnails/largeX/a", 7);
  EXPECT_EQ(cleanup::category_totals("thumbnails"), (std::pair<uint64_t, uint64_t>{50007, 51}));
  // The trailing slash does no harm, and the entries that are not strings, 5 and null, are dropped
  // without an error, so one path is saved.
  auto saved = cleanup::set_exclusions(json{{"paths", {(h.home / ".cache/thumbnails/large/").string(), 5, nullptr}}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), 1u);
  EXPECT_EQ(cleanup::category_totals("thumbnails"), (std::pair<uint64_t, uint64_t>{7, 1}));
  // Kept to show that the refused calls below leave the saved list byte for byte as it was.
  const std::string before = zorq_test::read_file(cleanup::exclusions_path());
  // Unlike a wrong type, a relative path or one with a ".." component refuses the whole call.
  for (const json& bad : {json{{"paths", {"rel/x"}}}, json{{"paths", {"/a/../b"}}}}) {
    auto r = cleanup::set_exclusions(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind("Invalid path: ", 0), 0u);
  }
  // A missing key, a value that is not an array and an argument that is not an object all give the
  // same error, "paths".
  for (const json& bad : {json::object(), json{{"paths", "/x"}}, json::array()}) {
    auto r = cleanup::set_exclusions(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "paths");
  }
  EXPECT_EQ(zorq_test::read_file(cleanup::exclusions_path()), before);
  // An unknown id is no error here: the totals are zero, and the item query answers with the
  // status "unsupported".
  EXPECT_EQ(cleanup::category_totals("no_such"), (std::pair<uint64_t, uint64_t>{0, 0}));
  EXPECT_EQ(cleanup::items(core::host(), "no_such").value["_availability"]["status"], "unsupported");
}

// The scan read the exclusion list again at every folder it entered: one
// read serves the whole scan, and its reply shows the same list. The system
// folders are an empty fixture tree: the machine's /tmp and /var/tmp can hold
// large trees.
TEST(CleanupScan, ReadsTheExclusionsOnce) {
  CrHome h;
  const fs::path base = h.t.path / "base";
  fs::create_directories(base);
  for (int i = 0; i < 20; ++i) aged_file(h.home / ".cache/thumbnails" / ("d" + std::to_string(i)) / "t.png", 100);
  aged_file(h.home / ".cache/thumbnails/keep/t.png", 5);
  ASSERT_TRUE(cleanup::set_exclusions(json{{"paths", {(h.home / ".cache/thumbnails/keep").string()}}}));
  // No package tools: the scan's other parts stay quick.
  const zorq_test::FakeTools none(zorq_test::FakeTools::Reach::Host);
  // Non-blocking, so the read loop below ends once the queue is empty instead of waiting for more
  // events.
  int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  // The watch is set after set_exclusions, whose own opening of the file must not be counted, and
  // before the scan. The kernel queues the events, so they can be read after the scan has
  // returned.
  ASSERT_GE(::inotify_add_watch(in, cleanup::exclusions_path().c_str(), IN_OPEN), 0);
  json reply = cleanup::scan_at(none.host(), cleanup::Roots{h.home, base, nullptr}).value;
  int opens = 0;
  // The buffer is read through inotify_event pointers and therefore needs that type's alignment.
  // Records vary in length: each step moves on by the fixed header plus the len bytes that follow
  // it.
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++opens;
  ::close(in);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(reply["data"]["exclusions"], json::array({(h.home / ".cache/thumbnails/keep").string()}));
  for (const auto& row : reply["data"]["categories"])
    if (row["id"] == "thumbnails") {
      // The 20 folders hold 100 bytes each, which makes 2000. The 5 bytes in keep are left out, so
      // the single read of the list was also applied.
      EXPECT_EQ(row["bytes"], 2000) << row;
    }
}

// Each category reaches the window as soon as it is measured, numbered in
// the order they finish, then the stage of the package and journal facts;
// the reply holds the same rows.
TEST(CleanupScan, TellsTheWindowEachCategoryAsItIsMeasured) {
  CrHome h;
  const fs::path base = h.t.path / "base";
  fs::create_directories(base);
  aged_file(h.home / ".cache/thumbnails/t.png", 100);
  const zorq_test::FakeTools none(zorq_test::FakeTools::Reach::Host);
  // Clears the events recorded earlier in this process, so the list read below holds those of this
  // scan.
  notif_test::reset_bridges();
  json reply = cleanup::scan_at(none.host(), cleanup::Roots{h.home, base, nullptr}).value;
  std::vector<json> told;
  for (const auto& [event, payload] : notif_test::seen().events)
    if (event == "cleanup_scan_progress") told.push_back(json::parse(payload));
  const json& rows = reply["data"]["categories"];
  // One message for each category row and one more for the closing stage.
  ASSERT_EQ(told.size(), rows.size() + 1);
  std::set<std::string> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(told[i]["done"], i + 1);
    EXPECT_EQ(told[i]["total"], rows.size());
    const json& row = told[i]["category"];
    ids.insert(row["id"].get<std::string>());
    // Categories may finish in another order than the reply lists them, so each told row is
    // searched for among the rows instead of being compared by position.
    bool same = false;
    for (const auto& r : rows) same = same || r == row;
    EXPECT_TRUE(same) << row;
  }
  // As many different ids as rows means that no category was told twice and none was missed.
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_EQ(told.back(), (json{{"stage", "Package and journal facts"}, {"done", rows.size()}, {"total", rows.size()}}));
}

TEST(CleanupScan, CacheLinksAreNotWalkedAndDownloadsNeverMeansHome) {
  CrHome h;
  // The third argument of aged_file is the age in days. The 40-day file is old enough to be listed
  // and the one without an age is not. Projects/p is just as old, but can be reached from the
  // cache only through the link made below.
  aged_file(h.home / ".cache/app/old", 3, 40);
  aged_file(h.home / ".cache/app/new", 3);
  aged_file(h.home / "Projects/p", 3, 40);
  fs::create_directory_symlink(h.home / "Projects", h.home / ".cache/proj");
  EXPECT_EQ(item_paths(cleanup::scan_category("user_cache_old")),
            (std::set<std::string>{(h.home / ".cache/app/old").string()}));

  // With no user-dirs.dirs file the Downloads folder in home is used. A partial file directly in
  // home is not listed, and in Downloads three days are old enough while one day is not.
  aged_file(h.home / "x.part", 3, 3);
  aged_file(h.home / "Downloads/z.part", 3, 3);
  aged_file(h.home / "Downloads/fresh.part", 3, 1);
  EXPECT_EQ(item_paths(cleanup::scan_category("old_downloads_partial")),
            (std::set<std::string>{(h.home / "Downloads/z.part").string()}));
  // The configured folder replaces Downloads instead of adding to it: z.part is still there but no
  // longer listed.
  zorq_test::write_file(h.home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
  aged_file(h.home / "Dl/y.part", 3, 3);
  EXPECT_EQ(item_paths(cleanup::scan_category("old_downloads_partial")),
            (std::set<std::string>{(h.home / "Dl/y.part").string()}));
}

TEST(CleanupRun, RemovesOnlyTheScannedFilesAndRecordsTheRun) {
  CrHome h;
  zorq_test::TempDir outside;
  aged_file(outside.path / "keep", 5);
  for (int i = 0; i < 5; ++i) aged_file(h.home / ".cache/thumbnails/large" / std::to_string(i), 100);
  aged_file(h.home / ".cache/app/Documents/doc", 10, 40);
  aged_file(h.home / ".cache/app/old", 10, 40);
  uint64_t before = 0;
  // Between scan and deletion: one file becomes a link outside, one a folder
  // with content, one another file.
  actions::native::CleanupRunOptions swapping;
  // Runs between the scan and the deletion, and is told which category is about to be deleted. The
  // check of the id keeps the swaps from being repeated for user_cache_old.
  swapping.before_delete = [&](std::string_view id, const std::vector<cleanup::CleanupItem>&) {
    if (id != "thumbnails") return;
    const fs::path large = h.home / ".cache/thumbnails/large";
    fs::remove(large / "0");
    fs::create_symlink(outside.path / "keep", large / "0");
    fs::remove(large / "1");
    aged_file(large / "1/inner", 4);
    // Made before the old one goes, so its inode number cannot be the old one's.
    aged_file(large / "2.new", 100);
    // The rename puts a new file of the same name and size in place, so only its identity tells it
    // from the scanned one.
    fs::rename(large / "2.new", large / "2");
    // Measured after the swaps, so that the difference taken later holds the run's deletions and
    // not the changes made here.
    before = cr_bytes(h.home / ".cache");
  };
  CrSink sink;
  auto r = actions::native::clean_categories({"thumbnails", "user_cache_old"}, sink, swapping);
  ASSERT_TRUE(r) << r.error().message;
  const fs::path large = h.home / ".cache/thumbnails/large";
  EXPECT_TRUE(fs::exists(outside.path / "keep"));
  EXPECT_TRUE(fs::is_symlink(large / "0"));
  EXPECT_TRUE(fs::exists(large / "1/inner"));
  EXPECT_TRUE(fs::exists(large / "2"));
  EXPECT_FALSE(fs::exists(large / "3"));
  // Kept although it is 40 days old like app/old beside it: a folder named Documents is spared
  // even inside the cache.
  EXPECT_TRUE(fs::exists(h.home / ".cache/app/Documents/doc"));
  EXPECT_FALSE(fs::exists(h.home / ".cache/app/old"));
  // Of the five thumbnails just 3 and 4 are still the files that were scanned, giving 2 × 100
  // bytes, and app/old adds 10.
  EXPECT_EQ((*r)["freed"], 2 * 100 + 10);
  const uint64_t after = cr_bytes(h.home / ".cache");
  // The reported figure has to match what really left the disk, not what the scan had promised.
  EXPECT_EQ(before - after, (*r)["freed"].get<uint64_t>());
  auto hist = cleanup::history().value["data"];
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0]["freed"], (*r)["freed"]);
  EXPECT_EQ(hist[0]["categories"], json({"thumbnails", "user_cache_old"}));

  // Emptied folders below ~/.cache go, the category folder itself stays.
  fs::remove_all(large);
  fs::create_directories(large);
  ASSERT_TRUE(actions::native::clean_categories({"thumbnails"}, sink));
  EXPECT_FALSE(fs::exists(large));
  EXPECT_TRUE(fs::exists(h.home / ".cache/thumbnails"));
}

// The pass that removes emptied cache folders went through excluded folders
// too and removed the empty ones it found there.
TEST(CleanupRun, EmptiedFoldersGoButNothingBelowAnExclusion) {
  CrHome h;
  const fs::path cache = h.home / ".cache";
  aged_file(cache / "app/a/old", 10, 40);
  aged_file(cache / "keep/files/old", 10, 40);
  fs::create_directories(cache / "keep/empty/inner");
  fs::create_directories(cache / "keeping/empty");
  ASSERT_TRUE(cleanup::set_exclusions(json{{"paths", {(cache / "keep").string()}}}));
  CrSink sink;
  auto r = actions::native::clean_categories({"user_cache_old"}, sink);
  ASSERT_TRUE(r) << r.error().message;
  // Just app/a/old counts: keep/files/old is as old and as large, but excluded.
  EXPECT_EQ((*r)["freed"], 10);
  EXPECT_FALSE(fs::exists(cache / "app/a"));
  // The folder a was emptied by the run and goes, while app, directly below .cache, stays although
  // nothing is left in it.
  EXPECT_TRUE(fs::exists(cache / "app"));
  EXPECT_TRUE(fs::exists(cache / "keep/files/old"));
  EXPECT_TRUE(fs::exists(cache / "keep/empty/inner"));
  // Excluded by components: a sibling whose name only begins the same way is not.
  EXPECT_FALSE(fs::exists(cache / "keeping/empty"));
}

TEST(CleanupRun, AFolderSwappedForALinkAfterTheScanKeepsWhatItLeadsTo) {
  CrHome h;
  zorq_test::TempDir outside;
  const fs::path thumbs = h.home / ".cache/thumbnails";
  for (const char* folder : {"large", "normal", "x-large"})
    for (int i = 0; i < 3; ++i) aged_file(thumbs / folder / std::to_string(i), 100);
  for (int i = 0; i < 3; ++i) aged_file(outside.path / std::to_string(i), 7);
  // The middle folder of the run is moved aside and its name made a link to
  // a folder holding files of the same names.
  actions::native::CleanupRunOptions swapping;
  swapping.before_delete = [&](std::string_view id, const std::vector<cleanup::CleanupItem>& items) {
    if (id != "thumbnails") return;
    // Three folders with three files each, which shows that the scan had listed everything before
    // the swap.
    ASSERT_EQ(items.size(), 9u);
    fs::rename(thumbs / "normal", h.home / "normal.moved");
    fs::create_directory_symlink(outside.path, thumbs / "normal");
  };
  CrSink sink;
  auto r = actions::native::clean_categories({"thumbnails"}, sink, swapping);
  ASSERT_TRUE(r) << r.error().message;
  // The folders large and x-large give 6 × 100 bytes. The three items of normal are skipped, and
  // the run goes on with the folder after it instead of stopping.
  EXPECT_EQ((*r)["freed"], 6 * 100);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_TRUE(fs::exists(outside.path / n)) << n;
    // The moved files are the very ones that were scanned, but they are no longer at the scanned
    // path, so they stay too.
    EXPECT_TRUE(fs::exists(h.home / "normal.moved" / n)) << n;
    EXPECT_FALSE(fs::exists(thumbs / "large" / n)) << n;
    EXPECT_FALSE(fs::exists(thumbs / "x-large" / n)) << n;
  }
}

TEST(CleanupRun, UnreadableExclusionsDeleteNothing) {
  CrHome h;
  aged_file(h.home / ".cache/thumbnails/large/a", 10);
  // Broken JSON must not pass for an empty list, or files the user had excluded would be deleted.
  // The scan lists nothing, the run is refused, the broken file is left as it is, and no history
  // entry is written.
  zorq_test::write_file(cleanup::exclusions_path(), "[");
  EXPECT_TRUE(cleanup::scan_category("thumbnails").empty());
  CrSink sink;
  auto r = actions::native::clean_categories({"thumbnails"}, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Cleanup exclusions cannot be read: ", 0), 0u);
  EXPECT_TRUE(fs::exists(h.home / ".cache/thumbnails/large/a"));
  EXPECT_EQ(zorq_test::read_file(cleanup::exclusions_path()), "[");
  EXPECT_TRUE(cleanup::history().value["data"].empty());
}

// Root's run reads the user's exclusions and retention from its action line,
// never root's own files, and refuses a line without them.
TEST(CleanupRootRun, UserSettingsTravelOnTheLineAndAreRequired) {
  CrHome h;
  // The preferences are cached for the whole process. Dropping them at the start and end of the
  // test keeps values from crossing between tests, and as the object is declared after h, its
  // destructor runs while the temporary home still exists.
  struct DropPrefs {
    DropPrefs() { app::drop_cached_prefs(); }
    ~DropPrefs() { app::drop_cached_prefs(); }
  } drop_before_and_after;
  zorq_test::write_file(cleanup::exclusions_path(), R"(["/var/crash/keep"])");
  zorq_test::write_file(h.t.path / "c/settings.json", R"({"log_retention_days": 1})");
  // Needed again here, so that the settings file just written is read and not an older cached
  // copy.
  app::drop_cached_prefs();

  json line = actions::Action(actions::CleanupSystem{{"crash"}}).to_value();
  ASSERT_TRUE(cleanup::add_user_settings(line));
  EXPECT_EQ(line["exclusions"], json({"/var/crash/keep"}));
  // The line carries the value as the user set it. The limit is applied where the value is used:
  // retention_days below turns this 1 into 3.
  EXPECT_EQ(line["log_retention_days"], 1);
  EXPECT_EQ(line["kind"], "cleanup_system");

  auto given = cleanup::run_settings_from_line(line);
  ASSERT_TRUE(given) << given.error().message;
  cleanup::use_run_settings(*given);
  zorq_test::write_file(cleanup::exclusions_path(), "[");  // what the helper's own file says no longer counts
  EXPECT_EQ(cleanup::load_exclusions().paths, std::vector<std::string>{"/var/crash/keep"});
  EXPECT_TRUE(cleanup::load_exclusions().readable);
  EXPECT_EQ(cleanup::retention_days(), 3u);  // held to the range like the preference
  // The settings from the line hold for the process until they are cleared. Clearing them makes
  // the exclusion file count again, and that is now broken, so readable turns false.
  cleanup::use_run_settings(std::nullopt);
  EXPECT_FALSE(cleanup::load_exclusions().readable);

  // An unreadable list is never replaced by an empty one on the line.
  json again = actions::Action(actions::CleanupSystem{{"crash"}}).to_value();
  auto refused = cleanup::add_user_settings(again);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("Cleanup exclusions cannot be read: ", 0), 0u);
  EXPECT_FALSE(again.contains("exclusions"));

  // Both keys are required. The days must be a whole number that is not negative and fits the
  // field; 4294967296 is 2^32, one more than 32 unsigned bits can hold. The exclusions must be an
  // array of absolute paths without "..", and unlike in set_exclusions an entry such as 5 is
  // refused instead of dropped.
  const json bad_lines[] = {
      json{{"kind", "cleanup_system"}},
      json{{"exclusions", json::array()}},
      json{{"log_retention_days", 30}},
      json{{"exclusions", json::array()}, {"log_retention_days", -1}},
      json{{"exclusions", json::array()}, {"log_retention_days", "30"}},
      json{{"exclusions", json::array()}, {"log_retention_days", 4294967296ull}},
      json{{"exclusions", json::array()}, {"log_retention_days", 30.5}},
      json{{"exclusions", "/var/crash"}, {"log_retention_days", 30}},
      json{{"exclusions", {5}}, {"log_retention_days", 30}},
      json{{"exclusions", {"relative/path"}}, {"log_retention_days", 30}},
      json{{"exclusions", {"/var/../etc"}}, {"log_retention_days", 30}},
      json::array(),
  };
  for (const auto& bad : bad_lines) {
    auto r = cleanup::run_settings_from_line(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << bad;
  }
}

TEST(CleanupTrash, RestoreClashProtectedAndEmpty) {
  CrHome h;
  const fs::path trash = h.home / ".local/share/Trash";
  // A trash entry has two parts that share an id: the content under files and a .trashinfo file
  // under info, whose Path line says where the content came from.
  auto trashed = [&](const std::string& id, const std::string& original) {
    aged_file(trash / "files" / id, 3);
    zorq_test::write_file(trash / "info" / (id + ".trashinfo"),
                          "[Trash Info]\nPath=" + original + "\nDeletionDate=2020-01-01T00:00:00\n");
  };
  aged_file(h.home / "docs/a.txt", 1);
  trashed("a.txt", (h.home / "docs/a.txt").string());
  fs::create_directory_symlink("/var/tmp", h.home / "vt");
  // The text of the path lies inside home, but vt leads to /var/tmp, so the restore has to be
  // judged by the resolved place. The entry "c" leaves home by its ".." parts instead.
  const std::string via_link = (h.home / "vt/zorq-cleanup-restore-probe").string();
  trashed("b", via_link);
  trashed("c", (h.home / "../../etc/zorq-x").string());
  trashed("d", (h.home / "new/deep/d").string());
  auto r = actions::native::restore_from_trash({"a.txt", "b", "c", "d"});
  ASSERT_TRUE(r) << r.error().message;
  // Two of the four come back: a.txt under a new name, because its old place is taken, and d,
  // whose missing parent folders are created.
  ASSERT_EQ((*r)["restored"].size(), 2u) << r->dump();
  const std::string clash = (*r)["restored"][0];
  EXPECT_EQ(clash.rfind((h.home / "docs/a.txt.restored-").string(), 0), 0u);
  // The new name is the old one, ".restored-" and 14 more characters.
  EXPECT_EQ(clash.size(), (h.home / "docs/a.txt.restored-").string().size() + 14);
  EXPECT_TRUE(fs::exists(h.home / "new/deep/d"));
  EXPECT_EQ((*r)["problems"], json({via_link + ": protected location",
                                    (h.home / "../../etc/zorq-x").string() + ": protected location"}));
  EXPECT_FALSE(fs::exists("/var/tmp/zorq-cleanup-restore-probe"));
  // One refused entry is enough for "failed", although the call itself returns a value and the
  // other entries were restored.
  EXPECT_EQ((*r)["verification"]["status"], "failed");
  // An id that is not in the trash makes this call fail, instead of being listed among the
  // problems.
  auto missing = actions::native::restore_from_trash({"gone"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "gone not in Trash");

  zorq_test::TempDir outside;
  aged_file(outside.path / "keep", 2);
  // A link to a folder outside: emptying has to remove the link itself and must not go through it
  // to the file keep.
  fs::create_symlink(outside.path, trash / "files/link");
  aged_file(trash / "files/tree/x/y", 2);
  ASSERT_TRUE(actions::native::empty_home_trash());
  for (const char* sub : {"files", "info"}) EXPECT_TRUE(fs::is_empty(trash / sub)) << sub;
  EXPECT_TRUE(fs::exists(outside.path / "keep"));
  // The trash is already empty at this point, and emptying it again still counts as success.
  ASSERT_TRUE(actions::native::empty_trash(core::host()));
}

TEST(CleanupPlan, Refusals) {
  CrHome h;
  // The error text is compared exactly, with one exception: "?" stands for a refusal whose wording
  // is not checked.
  struct PlanCase {
    json action;
    std::string error;  // empty: planned
  };
  const PlanCase cases[] = {
      {{{"kind", "cleanup_user"}, {"categories", json::array()}}, "Select at least one category"},
      {{{"kind", "cleanup_user"}, {"categories", {"nope"}}}, "Unknown category nope"},
      {{{"kind", "cleanup_user"}, {"categories", {"journal"}}}, "Category journal belongs to the other cleanup group"},
      {{{"kind", "cleanup_system"}, {"categories", {"thumbnails"}}},
       "Category thumbnails belongs to the other cleanup group"},
      {{{"kind", "cleanup_user"}, {"categories", {"thumbnails", "thumbnails"}}}, ""},
      {{{"kind", "trash_empty"}}, ""},
      {{{"kind", "trash_restore"}, {"ids", {".."}}}, "?"},
      {{{"kind", "trash_restore"}, {"ids", {"a/b"}}}, "?"},
  };
  for (const auto& c : cases) {
    auto a = actions::Action::from_text(c.action.dump());
    // Parsing has to succeed for the refused cases too, which shows that the refusal comes from
    // the planner and not from reading the action.
    ASSERT_TRUE(a) << c.action.dump();
    auto p = actions::plan::plan(*a);
    if (c.error.empty()) {
      EXPECT_TRUE(p) << c.action.dump() << ": " << p.error().message;
    } else {
      ASSERT_FALSE(p) << c.action.dump();
      if (c.error != "?") { EXPECT_EQ(p.error().message, c.error); }
    }
  }
}

TEST(CleanupQueries, FragmentationAndRecommendations) {
  // The last entry is not an object. It still gets a row, with a null mount and an empty fstype,
  // so rows and entries stay matched by position.
  const json usage = json::array({json{{"mount", "/"}, {"fstype", "ext4"}}, json{{"mount", "/m"}, {"fstype", "fuseblk"}},
                                  json{{"mount", "/b"}, {"fstype", "Btrfs"}}, json(3)});
  const json rows = cleanup::fragmentation_rows(usage);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["assessment"].get<std::string>().rfind("ext4 allocates", 0), 0u);
  EXPECT_EQ(rows[1]["assessment"].get<std::string>().rfind("FAT/exFAT/NTFS", 0), 0u);
  EXPECT_EQ(rows[2]["assessment"], "No fragmentation assessment available for this filesystem.");
  EXPECT_TRUE(rows[3]["mount"].is_null());
  EXPECT_EQ(rows[3]["fstype"], "");
  // Input that is not an array gives an empty array, not an error.
  EXPECT_EQ(cleanup::fragmentation_rows(json()), json::array());

  // Category a has exactly 200,000,000 bytes and gets no recommendation; b has one byte more and
  // comes first. The two packages, the large log and the nearly full mount give the other three.
  const json scan = {{"categories", {{{"id", "a"}, {"name", "A"}, {"risk", "low"}, {"bytes", 200'000'000u}},
                                     {{"id", "b"}, {"name", "B"}, {"risk", "none"}, {"bytes", 200'000'001u}}}},
                     {"orphaned_packages", {"x", "y"}},
                     {"large_logs", {{{"path", "/var/log/big"}, {"size", 200'000'000u}}}}};
  const json recs = cleanup::recommendations_of(scan, {{"/data", 14.96}});
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0]["category"], "b");
  EXPECT_EQ(recs[1]["text"], "2 unused dependencies can be removed (APT autoremove)");
  EXPECT_EQ(recs[2]["risk"], "info");
  // The share is rounded to one decimal, so 14.96 is shown as 15.0.
  EXPECT_EQ(recs[3]["text"], "/data has only 15.0% free");
}

TEST(CleanupRun, TheMeasureBeforeARunIsTheScanItDeletesFrom) {
  CrHome h;
  const fs::path large = h.home / ".cache/thumbnails/large";
  for (int i = 0; i < 4; ++i) aged_file(large / std::to_string(i), 100);
  CrSink sink;
  EXPECT_EQ(actions::native::measure_before_clean({"thumbnails"}), 400u);
  // After the measure: one file is replaced (a new inode under the old
  // name), one added. The run deletes what was measured and still was.
  aged_file(large / "1.new", 100);
  fs::rename(large / "1.new", large / "1");
  aged_file(large / "9", 100);
  auto r = actions::native::clean_categories({"thumbnails"}, sink);
  ASSERT_TRUE(r) << r.error().message;
  // Four files were measured at 100 bytes each. The replaced file 1 is no longer the measured one
  // and is kept, which leaves 300; file 9 was not in the measure at all.
  EXPECT_EQ((*r)["freed"], 300);
  EXPECT_TRUE(fs::exists(large / "1"));
  EXPECT_TRUE(fs::exists(large / "9"));
  EXPECT_FALSE(fs::exists(large / "0"));

  // Kept for one run only, and only for the categories measured.
  ASSERT_TRUE(actions::native::clean_categories({"thumbnails"}, sink));
  // The second run found no measure waiting and scanned for itself, so the file the first run had
  // left alone is now deleted.
  EXPECT_FALSE(fs::exists(large / "9"));
  aged_file(large / "a", 100);
  // This measure covers thumbnails alone, while the run below asks for two categories. It is not
  // used, the run scans afresh, and so b, added after the measure, goes with a: 200 bytes.
  actions::native::measure_before_clean({"thumbnails"});
  aged_file(large / "b", 100);
  auto other = actions::native::clean_categories({"thumbnails", "user_cache_old"}, sink);
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)["freed"], 200);
}

TEST(CleanupRun, TheMeasureTakesThePlansScanOnceAndOnlyUnderTheSameExclusions) {
  CrHome h;
  const fs::path large = h.home / ".cache/thumbnails/large";
  for (int i = 0; i < 4; ++i) aged_file(large / std::to_string(i), 100);
  CrSink sink;
  // Besides returning the totals, this keeps the scan behind them for the next measure.
  EXPECT_EQ(actions::native::planned_totals("thumbnails"), (std::pair<uint64_t, uint64_t>(400, 4)));
  // Added after the plan: the run measures and deletes what the plan showed.
  aged_file(large / "9", 100);
  // Still 400 although a fifth file now exists, because the measure takes over the plan's scan
  // instead of walking the folder.
  EXPECT_EQ(actions::native::measure_before_clean({"thumbnails"}), 400u);
  ASSERT_TRUE(actions::native::clean_categories({"thumbnails"}, sink));
  EXPECT_TRUE(fs::exists(large / "9"));
  EXPECT_FALSE(fs::exists(large / "0"));
  // Taken once: the next measure walks again.
  EXPECT_EQ(actions::native::measure_before_clean({"thumbnails"}), 100u);

  // The folder excluded between plan and run: the run scans afresh and keeps it.
  aged_file(large / "a", 100);
  EXPECT_EQ(actions::native::planned_totals("thumbnails").first, 200u);
  // Written straight to the file and not through set_exclusions, so the change can be noticed only
  // from the list itself.
  zorq_test::write_file(cleanup::exclusions_path(), json::array({large.string()}).dump());
  // The plan's scan held 200 bytes, files 9 and a, but was made under another exclusion list. It
  // is discarded, and the new scan finds nothing to delete.
  EXPECT_EQ(actions::native::measure_before_clean({"thumbnails"}), 0u);
  ASSERT_TRUE(actions::native::clean_categories({"thumbnails"}, sink));
  EXPECT_TRUE(fs::exists(large / "9"));
  EXPECT_TRUE(fs::exists(large / "a"));
}

// The query's scan reads the system's folders under its host's root and ages
// what it finds by that host's clock: a crash report ten days old on the
// machine counts only where the host's day is more than seven days later.
TEST(CleanupScan, SystemFoldersAndAgesAreTheHosts) {
  CrHome h;
  const zorq_test::FakeTools none(zorq_test::FakeTools::Reach::Host);
  core::Host host = none.host();
  host.root = h.t.path / "machine";
  aged_file(host.root / "var/crash/_usr_bin_app.1000.crash", 300, 10);
  aged_file(host.root / "var/cache/apt/archives/bash_5.2_amd64.deb", 700);
  // Counts the items of two categories with the host's clock moved by whole days. wall_ms is in
  // milliseconds, hence the seconds times 1000, and each call replaces the clock of the one
  // before.
  auto counted = [&](int64_t host_day_offset) {
    const int64_t at = (static_cast<int64_t>(std::time(nullptr)) + host_day_offset * 86400) * 1000;
    host.wall_ms = [at] { return at; };
    json reply = cleanup::scan(host).value;
    json out;
    for (const auto& row : reply["data"]["categories"])
      if (row["id"] == "crash" || row["id"] == "apt_cache") out[row["id"].get<std::string>()] = row["items"];
    return out;
  };
  // With the real day the report is 10 days old, past the limit of seven. With the clock five days
  // back it is 10 - 5 = 5 days old and not counted. The package archive counts both times,
  // whatever the clock says.
  EXPECT_EQ(counted(0), (json{{"apt_cache", 1}, {"crash", 1}}));
  EXPECT_EQ(counted(-5), (json{{"apt_cache", 1}, {"crash", 0}}));
}
