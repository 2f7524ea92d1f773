// The folder listing asked a window at a time: the rows in the order asked
// (folders first whatever the order), only the members a row shows, the
// count of the whole folder, one read of the folder shared by the windows
// asked while it stays unchanged, and the whole listing as before for a
// caller that asks no window.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/util/text.hpp"
#include "modules/files/entry.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<std::string> flw_names(const json& reply) {
  std::vector<std::string> out;
  for (const auto& e : reply["data"]["entries"]) out.push_back(e["name"].get<std::string>());
  return out;
}

// Folders x, Y and z; files of distinct sizes and modification times.
void flw_fill(const fs::path& d) {
  for (const char* f : {"x", "Y", "z"}) fs::create_directory(d / f);
  struct File {
    const char* name;
    size_t size;
    int64_t mtime;
  };
  for (const File& f : {File{"b.txt", 30, 3000}, File{"A.log", 10, 5000}, File{"c.bin", 50, 1000},
                        File{"d", 20, 4000}, File{".hid", 40, 2000}}) {
    zorq_test::write_file(d / f.name, std::string(f.size, 'x'));
    fs::last_write_time(d / f.name, fs::file_time_type::clock::from_sys(
                                        std::chrono::sys_seconds(std::chrono::seconds(f.mtime))));
  }
}

json flw_window(const fs::path& d, uint64_t offset, uint64_t limit, files::ListSort sort, bool desc,
                bool hidden = false) {
  return files::list_window(core::host(), d.string(), hidden, {offset, limit, sort, desc}).value;
}

}  // namespace

TEST(FilesListWindow, OrdersWindowsAndCounts) {
  files::forget_kept_listings();
  zorq_test::TempDir t;
  flw_fill(t.path);
  using S = files::ListSort;
  struct Case {
    uint64_t offset, limit;
    S sort;
    bool desc, hidden;
    std::vector<std::string> names;
    uint64_t count;
  };
  const Case cases[] = {
      {0, 100, S::name, false, false, {"x", "Y", "z", "A.log", "b.txt", "c.bin", "d"}, 7},
      {2, 3, S::name, false, false, {"z", "A.log", "b.txt"}, 7},
      {0, 100, S::name, true, false, {"z", "Y", "x", "d", "c.bin", "b.txt", "A.log"}, 7},
      // A folder's own length says nothing: folders stay first, in name order.
      {0, 100, S::size, true, false, {"x", "Y", "z", "c.bin", "b.txt", "d", "A.log"}, 7},
      {0, 100, S::size, false, true, {"x", "Y", "z", "A.log", "d", "b.txt", ".hid", "c.bin"}, 8},
      {3, 2, S::modified, false, false, {"c.bin", "b.txt"}, 7},
      {3, 100, S::modified, true, false, {"A.log", "d", "b.txt", "c.bin"}, 7},
      // Past the end: no rows, still the count.
      {50, 10, S::name, false, false, {}, 7},
      {0, 0, S::name, false, false, {}, 7},
  };
  for (const Case& c : cases) {
    json r = flw_window(t.path, c.offset, c.limit, c.sort, c.desc, c.hidden);
    SCOPED_TRACE(r.dump().substr(0, 300));
    EXPECT_EQ(flw_names(r), c.names);
    EXPECT_EQ(r["data"]["count"], c.count);
    EXPECT_EQ(r["data"]["offset"], std::min(c.offset, c.count));
  }
}

TEST(FilesListWindow, RowsHoldOnlyWhatTheViewShows) {
  files::forget_kept_listings();
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "f", "12345");
  fs::create_symlink("f", t.path / "link");
  json r = flw_window(t.path, 0, 10, files::ListSort::name, false);
  EXPECT_EQ(r["_availability"]["status"], "available");
  const json& d = r["data"];
  EXPECT_EQ(d["path"], t.path.string());
  EXPECT_EQ(d["parent"], t.path.parent_path().string());
  EXPECT_TRUE(d["total"].is_number_unsigned());
  EXPECT_EQ(d["sort"], "name");
  ASSERT_EQ(d["entries"].size(), 2u);
  std::vector<std::string> keys;
  for (auto& [k, v] : d["entries"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"dir", "modified", "name", "owner", "perm", "size", "symlink"}));
  EXPECT_EQ(d["entries"][0]["size"], 5);
  EXPECT_EQ(d["entries"][0]["perm"].get<std::string>().size(), 10u);
  EXPECT_EQ(d["entries"][1]["symlink"], true);
  EXPECT_EQ(d["entries"][1]["link_target"], "f");

  json missing = flw_window(t.path / "nope", 0, 10, files::ListSort::name, false);
  EXPECT_EQ(missing["_availability"]["status"], "unsupported");
  EXPECT_EQ(missing["data"], nullptr);
}

TEST(FilesListWindow, OneReadServesTheWindowsUntilTheFolderChanges) {
  files::forget_kept_listings();
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "a", "1");
  zorq_test::write_file(t.path / "b", "1");
  EXPECT_EQ(flw_window(t.path, 0, 2, files::ListSort::name, false)["data"]["count"], 2);
  // A file growing leaves the folder as it was: the next window comes from the same read.
  zorq_test::write_file(t.path / "b", "12345");
  EXPECT_EQ(flw_window(t.path, 1, 1, files::ListSort::name, false)["data"]["entries"][0]["size"], 1);
  // Another order of the same read.
  EXPECT_EQ(flw_names(flw_window(t.path, 0, 2, files::ListSort::name, true)), (std::vector<std::string>{"b", "a"}));
  // An entry added changes the folder: read again.
  zorq_test::write_file(t.path / "c", "");
  json after = flw_window(t.path, 1, 1, files::ListSort::name, false);
  EXPECT_EQ(after["data"]["count"], 3);
  EXPECT_EQ(after["data"]["entries"][0]["size"], 5);
}

TEST(FilesListWindow, TheQueryAsksAWindowOnlyWhenGivenOne) {
  files::forget_kept_listings();
  zorq_test::TempDir t;
  flw_fill(t.path);
  auto whole = app::query("files.list", json{{"path", t.path.string()}});
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_FALSE((*whole)["data"].contains("count"));
  EXPECT_EQ((*whole)["data"]["entries"].size(), 7u);
  EXPECT_TRUE((*whole)["data"]["entries"][0].contains("path"));

  auto win = app::query("files.list", json{{"path", t.path.string()}, {"offset", 1}, {"limit", 2}, {"hidden", true}});
  ASSERT_TRUE(win) << win.error().message;
  EXPECT_EQ((*win)["data"]["count"], 8);
  EXPECT_EQ(flw_names(*win), (std::vector<std::string>{"Y", "z"}));

  auto sorted = app::query("files.list", json{{"path", t.path.string()}, {"sort", "size"}, {"desc", true}});
  ASSERT_TRUE(sorted) << sorted.error().message;
  EXPECT_EQ(flw_names(*sorted)[3], "c.bin");

  auto bad = app::query("files.list", json{{"path", t.path.string()}, {"sort", "colour"}});
  ASSERT_TRUE(bad) << bad.error().message;
  EXPECT_EQ((*bad)["_availability"]["status"], "unsupported");

  auto no_path = app::query("files.list", json{{"limit", 5}});
  EXPECT_FALSE(no_path);
}

// The first window of a bigger folder is answered before its other rows are
// looked at, which goes on meanwhile; a sort asked then (its look shared by
// a few threads) still sees every row's own figures.
TEST(FilesListWindow, ASortRightAfterTheFirstWindowHasEveryRowsSize) {
  zorq_test::TempDir t;
  constexpr int kFiles = 4500;
  // Sizes all different; f0000 has none, like the empty files added below.
  std::vector<std::pair<int, std::string>> sized;
  for (int i = 0; i < kFiles; ++i) {
    const int size = (i * 7919) % kFiles;
    sized.emplace_back(size, fmt::format("f{:04}", i));
    zorq_test::write_file(t.path / sized.back().second, std::string(static_cast<size_t>(size), 'x'));
  }
  for (int round = 0; round < 4; ++round) {
    files::forget_kept_listings();
    // A new entry each round: the folder is read afresh.
    sized.emplace_back(0, fmt::format("g{}", round));
    zorq_test::write_file(t.path / sized.back().second, "");
    std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> by_size;
    for (const auto& [size, name] : sized) by_size.push_back(name);
    json head = flw_window(t.path, 0, 10, files::ListSort::name, false);
    EXPECT_EQ(head["data"]["entries"][0]["name"], "f0000");
    json sorted = flw_window(t.path, 0, 10'000, files::ListSort::size, true);
    EXPECT_EQ(flw_names(sorted), by_size);
    EXPECT_EQ(sorted["_availability"]["status"], "available");
  }
}

namespace {
size_t flw_threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}
}  // namespace

// The looks a big folder's first windows start in the background end with
// the kept folders, and do not hold up (nor outlive) the program's exit.
TEST(FilesListWindow, TheLooksInTheBackgroundEndWithTheKeptFolders) {
  zorq_test::TempDir t;
  constexpr int kFiles = 6000;
  for (int i = 0; i < kFiles; ++i) zorq_test::write_file(t.path / fmt::format("f{:04}", i), "");
  zorq_test::TempDir small;
  zorq_test::write_file(small.path / "a", "");
  // Whatever the listing starts for good is started before the count.
  (void)flw_window(small.path, 0, 10, files::ListSort::name, false);
  files::forget_kept_listings();
  const size_t before = flw_threads();
  for (int round = 0; round < 3; ++round) {
    // A new entry each round: a fresh read, and a look of its own.
    zorq_test::write_file(t.path / fmt::format("g{}", round), "");
    EXPECT_EQ(flw_window(t.path, 0, 10, files::ListSort::name, false)["data"]["count"], kFiles + round + 1);
  }
  files::forget_kept_listings();
  EXPECT_EQ(flw_threads(), before);

  EXPECT_EXIT(
      {
        zorq_test::write_file(t.path / "h", "");
        (void)flw_window(t.path, 0, 10, files::ListSort::name, false);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The first window of a big folder is picked out of the rest, and a name is
// lowered only when a comparison reaches past its ASCII start: every window,
// at every offset and in both directions, must still follow the order of the
// names lowered whole (folders first, equal keys in the folder's order).
TEST(FilesListWindow, WindowsFollowTheOrderOfTheWholeLoweredNames) {
  files::forget_kept_listings();
  zorq_test::TempDir t;
  // Names that part only after a non-ASCII letter, that differ only in case
  // (before and after it), end in a final sigma, hold a byte that is no
  // UTF-8, or are a prefix of another; some of them folders.
  const std::vector<std::string> stems = {
      "Résumé", "résumé", "RÉSUMÉ", "Resume", "resumes", "Res", "Ré", "ÉTÉ", "été", "Éte",
      "ΟΔΟΣ", "οδος", "Straße", "STRASSE", "straße", "İstanbul", "istanbul", "a\xff", "A\xfe", "a",
      "Ab", "aB", "AB", "Ωmega", "ωMEGA", "ZZ", "zz", "Zz", "_x", "~y"};
  std::vector<std::string> names;
  for (int copy = 0; copy < 60; ++copy)
    for (size_t k = 0; k < stems.size(); ++k) {
      std::string name = copy == 0 ? stems[k] : stems[k] + std::to_string(copy % 7) + (copy % 2 ? "x" : "X");
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      names.push_back(name);
      if ((copy + k) % 9 == 0) fs::create_directory(t.path / name);
      else zorq_test::write_file(t.path / name, "");
    }
  struct Expected {
    bool dir;
    std::string key, name;
  };
  std::vector<Expected> all;
  for (const auto& e : fs::directory_iterator(t.path)) {
    const std::string name = e.path().filename().string();
    all.push_back({e.is_directory(), core::util::lower_utf8(core::util::repair_utf8(std::string_view(name))), name});
  }
  // Equal keys keep the folder's order: the directory iterator reads it in
  // that order too.
  auto oracle = [&](bool desc) {
    std::vector<Expected> v = all;
    std::stable_sort(v.begin(), v.end(), [desc](const Expected& a, const Expected& b) {
      if (a.dir != b.dir) return a.dir;
      return desc ? b.key < a.key : a.key < b.key;
    });
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(core::util::repair_utf8(std::string_view(e.name)));
    return out;
  };
  for (bool desc : {false, true}) {
    const std::vector<std::string> expected = oracle(desc);
    const auto n = static_cast<uint64_t>(expected.size());
    struct Window {
      uint64_t offset, limit;
    };
    for (const Window w : {Window{0, 10}, Window{0, 100}, Window{10, 10}, Window{n - 5, 10}, Window{0, n}}) {
      SCOPED_TRACE(fmt::format("desc {} offset {} limit {}", desc, w.offset, w.limit));
      files::forget_kept_listings();
      const json first = flw_window(t.path, 0, 3, files::ListSort::name, desc);
      ASSERT_EQ(first["data"]["count"], n);
      const json got = flw_window(t.path, w.offset, w.limit, files::ListSort::name, desc);
      const auto end = std::min<uint64_t>(n, w.offset + w.limit);
      EXPECT_EQ(flw_names(got), std::vector<std::string>(expected.begin() + static_cast<ptrdiff_t>(w.offset),
                                                         expected.begin() + static_cast<ptrdiff_t>(end)));
    }
  }
  // The whole listing, as it always was, in the same order.
  const json whole = files::list(core::host(), t.path.string(), false).value;
  EXPECT_EQ(flw_names(whole), oracle(false));
}

// A process that answers one query and ends starts no look at the rows its
// first window does not show.
TEST(FilesListWindow, NoLookAheadWhenTurnedOff) {
  zorq_test::TempDir t;
  constexpr int kFiles = 20000;
  for (int i = 0; i < kFiles; ++i) zorq_test::write_file(t.path / fmt::format("f{:05}", i), "");
  files::forget_kept_listings();
  const size_t before = flw_threads();
  files::look_ahead(false);
  const json first = flw_window(t.path, 0, 10, files::ListSort::name, false);
  const size_t after = flw_threads();
  files::look_ahead(true);
  files::forget_kept_listings();
  EXPECT_EQ(first["data"]["count"], kFiles);
  EXPECT_EQ(after, before);
}
