// Search, type analysis and folder comparison on small fixture trees, the
// category table, and a tree far deeper than any descriptor or stack limit.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/files/tree.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Results come back in an order the tests do not rely on, so names are sorted here. The sort goes
// by bytes, capitals first: "PREPARE" stands before "notes.txt" in the expected lists.
std::vector<std::string> ft_names(const json& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r["name"]);
  std::sort(out.begin(), out.end());
  return out;
}

void ft_sized(const fs::path& p, size_t n) { zorq_test::write_file(p, std::string(n, 'x')); }

// A reply without a reason gives an empty text, so comparing it with an expected reason fails the
// check rather than throwing.
std::string ft_reason(const json& r) { return r["_availability"].value("reason", ""); }

}  // namespace

// The table is asked with extensions as they stand: "jpg" is Images but "JPG" is Other, so
// lowering the case is left to the caller. An extension of digits alone is a rotated file
// ("0042"), while one letter among them ("1a") makes it Other.
TEST(FilesTypes, CategoryTable) {
  struct CatCase {
    std::string ext, category;
  };
  const CatCase cases[] = {
      {"", "No extension"},          {"jpg", "Images"},       {"ts", "Source code"},
      {"ts_video", "Video"},         {"1", "Numbered / rotated files"}, {"0042", "Numbered / rotated files"},
      {"1a", "Other"},               {"JPG", "Other"},        {"tar", "Archives & disk images"},
      {"appimage", "Installers & executables"}, {"rmeta", "Build output & libraries"},
      {"sqlite3", "Databases & logs"}, {"woff2", "Fonts"},     {"md", "Documents"}, {"opus", "Audio"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::type_category(c.ext), c.category) << c.ext;
}

// The five regular files add up to 3 + 5 + 2 + 4 + 1 = 15 bytes. The two links must add nothing:
// following "big.link" would bring in 1000 bytes, and following "up" would lead back into the
// folder that holds this one.
TEST(FilesTypes, CountsAndCaps) {
  zorq_test::TempDir t;
  const fs::path d = t.path / "d";
  fs::create_directory(d);
  ft_sized(d / "a.JPG", 3);
  ft_sized(d / "b.jpg", 5);
  ft_sized(d / "README", 2);
  ft_sized(d / "app.log.1", 4);
  ft_sized(d / "notes.", 1);
  ft_sized(t.path / "big", 1000);
  fs::create_symlink(t.path / "big", d / "big.link");
  fs::create_directory_symlink(t.path, d / "up");
  const json r = files::type_analysis(d.string()).value["data"];
  // Categories come largest total size first: 8, 4, 3. "a.JPG" and "b.jpg" share one row, and
  // "notes." counts as having no extension, like "README".
  EXPECT_EQ(r["categories"], (json::parse(R"([{"category":"Images","count":2,"size":8},
      {"category":"Numbered / rotated files","count":1,"size":4},
      {"category":"No extension","count":2,"size":3}])")));
  EXPECT_EQ(r["total"], 15u);
  EXPECT_EQ(r["files"], 5u);
  EXPECT_EQ(r["extensions"][0], (json{{"ext", "jpg"}, {"count", 2}, {"size", 8}, {"category", "Images"}}));
  // The empty extension is shown as "(none)" in this list, though its category is still found as
  // "No extension".
  EXPECT_EQ(r["extensions"][2]["ext"], "(none)");
  EXPECT_EQ(r["extensions"][2]["category"], "No extension");

  const fs::path many = t.path / "many";
  fs::create_directory(many);
  // Seventy extensions, one file each, of 1 to 70 bytes. Only the 60 largest are listed, led by
  // "e69x" with its 70 bytes, but the file count and the total of 2485 bytes still take in the ten
  // left out.
  for (int i = 0; i < 70; ++i) ft_sized(many / ("f.e" + std::to_string(i) + "x"), static_cast<size_t>(i + 1));
  const json m = files::type_analysis(many.string()).value["data"];
  EXPECT_EQ(m["extensions"].size(), 60u);
  EXPECT_EQ(m["extensions"][0]["ext"], "e69x");
  EXPECT_EQ(m["files"], 70u);
  EXPECT_EQ(m["total"], 70u * 71 / 2);

  // A relative path, a regular file and a path that does not exist are all refused with the same
  // reason.
  for (const std::string& bad : {std::string("rel"), (d / "a.JPG").string(), (t.path / "none").string()})
    EXPECT_EQ(ft_reason(files::type_analysis(bad).value), "Choose a folder") << bad;
}

TEST(FilesCompareDirs, Indexes) {
  zorq_test::TempDir t;
  const fs::path a = t.path / "a", b = t.path / "b";
  fs::create_directories(a / "sub");
  fs::create_directories(b);
  ft_sized(a / "x.txt", 10);
  ft_sized(a / "sub" / "y.txt", 5);
  ft_sized(b / "x.txt", 12);
  ft_sized(b / "z.txt", 7);
  const json r = files::compare_dirs(a.string(), b.string()).value["data"];
  // Paths are relative to the folder compared. A folder on one side only is listed itself and so
  // is what it holds.
  EXPECT_EQ(r["only_in_a"], (json{"sub", "sub/y.txt"}));
  // Braces around a single string make a JSON array of one element, which is what the reply holds,
  // not a plain string.
  EXPECT_EQ(r["only_in_b"], (json{"z.txt"}));
  ASSERT_EQ(r["different_size"].size(), 1u);
  EXPECT_EQ(r["different_size"][0]["path"], "x.txt");
  EXPECT_EQ(r["different_size"][0]["size_a"], 10u);
  EXPECT_EQ(r["different_size"][0]["size_b"], 12u);
  // Folders are counted but add no bytes: "a" has three entries (x.txt, sub, sub/y.txt) and 10 + 5
  // = 15 bytes.
  EXPECT_EQ(r["count_a"], 3u);
  EXPECT_EQ(r["count_b"], 2u);
  EXPECT_EQ(r["size_a"], 15u);
  EXPECT_EQ(r["size_b"], 19u);

  // A copy without times: nothing listed, every file counted as re-timed.
  const fs::path c = t.path / "c";
  fs::copy(a, c, fs::copy_options::recursive);
  // Access and modification time, both set to 1000 seconds after the epoch, so the difference does
  // not depend on how soon after the originals the copy was made.
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, (c / "x.txt").c_str(), old, 0);
  ::utimensat(AT_FDCWD, (c / "sub" / "y.txt").c_str(), old, 0);
  const json copy = files::compare_dirs(a.string(), c.string()).value["data"];
  EXPECT_EQ(copy["only_in_a"], json::array());
  EXPECT_EQ(copy["different_size"], json::array());
  EXPECT_EQ(copy["same_size_different_mtime"], 2u);

  const json self = files::compare_dirs(a.string(), a.string()).value["data"];
  EXPECT_EQ(self["same_size_different_mtime"], 0u);
  EXPECT_EQ(self["count_a"], self["count_b"]);

  // A missing side is an empty index, not an error.
  const json missing = files::compare_dirs((t.path / "none").string(), b.string()).value["data"];
  EXPECT_EQ(missing["only_in_b"], (json{"x.txt", "z.txt"}));
  // A relative path is refused, unlike the absolute path to nothing above.
  EXPECT_EQ(ft_reason(files::compare_dirs("x", b.string()).value), "Invalid paths");

  // More than 2,000 on one side only: the list stops, the counts do not.
  files::FolderIndex big;
  // Starting at 10000 gives every name five digits, so name order is number order and the capped
  // list must begin with "10000".
  for (int i = 0; i < 2500; ++i) big[std::to_string(10000 + i)] = {1, 0, false};
  const json capped = files::compare_indexes(big, {});
  EXPECT_EQ(capped["only_in_a"].size(), 2000u);
  EXPECT_EQ(capped["only_in_a"][0], "10000");
  EXPECT_EQ(capped["count_a"], 2500u);
}

// The two indexes are read side by side in name order: names on one side
// only at the start, between and after the shared ones, either side running
// out first, and a file on one side that is a folder on the other.
TEST(FilesCompareDirs, IndexesInterleaved) {
  using E = files::IndexEntry;
  // One pair of indexes and the whole result expected of it. The counts are not spelled out, as
  // they must equal the sizes of the two maps.
  struct Case {
    const char* name;
    files::FolderIndex a, b;
    json only_a, only_b, different;
    // Files of equal size whose times differ, then the bytes of the files on each side.
    uint64_t retimed, size_a, size_b;
  };
  // In the interleaved case "c" has size 2 on both sides but times 5 and 6, so it is re-timed; the
  // sums are 1 + 2 + 4 = 7 and 8 + 2 + 16 = 26. In the next, "m" differs in size and time and is
  // reported for its size only. In the last, "x" is reported although one side is a folder, while
  // "dir", a folder on both sides, is not, whatever its size and time; the folder sizes 4096 and
  // 8192 stay out of the sums.
  const Case cases[] = {
      {"both empty", {}, {}, json::array(), json::array(), json::array(), 0, 0, 0},
      {"interleaved, b runs out first",
       {{"a", E{1, 0, false}}, {"c", E{2, 5, false}}, {"e", E{4, 0, false}}, {"f", E{0, 0, true}}},
       {{"b", E{8, 0, false}}, {"c", E{2, 6, false}}, {"d", E{16, 0, false}}},
       {"a", "e", "f"},
       {"b", "d"},
       json::array(),
       1, 7, 26},
      {"a runs out first, sizes differ",
       {{"m", E{3, 1, false}}},
       {{"a", E{0, 0, true}}, {"m", E{5, 2, false}}, {"z", E{7, 0, false}}},
       json::array(),
       {"a", "z"},
       {{{"path", "m"}, {"size_a", 3}, {"size_b", 5}, {"mtime_a", 1}, {"mtime_b", 2}}},
       0, 3, 12},
      {"a file where the other side has a folder, folders on both sides",
       {{"x", E{10, 0, false}}, {"dir", E{4096, 0, true}}},
       {{"x", E{4096, 0, true}}, {"dir", E{8192, 9, true}}},
       json::array(),
       json::array(),
       {{{"path", "x"}, {"size_a", 10}, {"size_b", 4096}, {"mtime_a", 0}, {"mtime_b", 0}}},
       0, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json r = files::compare_indexes(c.a, c.b);
    EXPECT_EQ(r["only_in_a"], c.only_a);
    EXPECT_EQ(r["only_in_b"], c.only_b);
    EXPECT_EQ(r["different_size"], c.different);
    EXPECT_EQ(r["same_size_different_mtime"], c.retimed);
    EXPECT_EQ(r["size_a"], c.size_a);
    EXPECT_EQ(r["size_b"], c.size_b);
    EXPECT_EQ(r["count_a"], c.a.size());
    EXPECT_EQ(r["count_b"], c.b.size());
  }
}

// Without hidden entries the tree has eight: notes.txt, A.Txt, txt, report.pdf, sub, sub/Dir,
// sub/PREPARE and sublink. That is the 8 expected wherever no filter takes effect.
TEST(FilesSearch, Filters) {
  zorq_test::TempDir t;
  const fs::path d = t.path / "root";
  fs::create_directories(d / "sub" / "Dir");
  fs::create_directories(d / ".cache");
  ft_sized(d / "notes.txt", 10);
  ft_sized(d / "A.Txt", 0);
  ft_sized(d / "txt", 5);
  ft_sized(d / "report.pdf", 100);
  ft_sized(d / "sub" / "PREPARE", 50);
  ft_sized(d / ".cache" / "report.tmp", 1);
  fs::create_directory_symlink(d / "sub", d / "sublink");
  auto run = [&](json args) {
    args["path"] = d.string();
    return files::search(core::host(), d.string(), args).value["data"];
  };
  // Case and the leading dot are ignored. The file named "txt" has no extension and does not
  // match.
  EXPECT_EQ(ft_names(run({{"ext", ".TXT"}})["results"]), (std::vector<std::string>{"A.Txt", "notes.txt"}));
  // Spaces around an item are dropped and empty items between commas are skipped.
  EXPECT_EQ(ft_names(run({{"ext", " pdf, .TXT,,"}})["results"]),
            (std::vector<std::string>{"A.Txt", "notes.txt", "report.pdf"}));
  // The name filter finds its text anywhere in a name, whatever the case: "Rep" is inside
  // "PREPARE".
  EXPECT_EQ(ft_names(run({{"name", "Rep"}})["results"]), (std::vector<std::string>{"PREPARE", "report.pdf"}));
  // Asking for hidden entries also opens hidden folders: report.tmp lies inside ".cache".
  EXPECT_EQ(ft_names(run({{"name", "Rep"}, {"hidden", true}})["results"]),
            (std::vector<std::string>{"PREPARE", "report.pdf", "report.tmp"}));
  EXPECT_EQ(ft_names(run({{"type", "dir"}})["results"]), (std::vector<std::string>{"Dir", "sub"}));
  EXPECT_EQ(run({{"type", "Dir"}})["results"].size(), 8u);  // filters nothing; the link is not entered
  // The empty A.Txt falls below the smallest size, and the link to a folder passes as a file.
  EXPECT_EQ(ft_names(run({{"min_size", 1}, {"type", "file"}})["results"]),
            (std::vector<std::string>{"PREPARE", "notes.txt", "report.pdf", "sublink", "txt"}));
  EXPECT_EQ(ft_names(run({{"min_size", 1}, {"type", "dir"}})["results"]), (std::vector<std::string>{"Dir", "sub"}));
  EXPECT_EQ(run({{"modified_before_days", 1}})["results"].size(), 0u);
  EXPECT_EQ(run({{"modified_within_days", 1}})["results"].size(), 8u);
  // Days count to the host's clock: ten days on, nothing was changed within one.
  core::Host later;
  later.wall_ms = [] { return core::util::now_ms_system() + 10 * 86'400'000LL; };
  EXPECT_EQ(files::search(later, d.string(), json{{"path", d.string()}, {"modified_within_days", 1}})
                .value["data"]["results"]
                .size(),
            0u);
  // Wrong types are ignored, not refused.
  EXPECT_EQ(run({{"name", 7}, {"ext", false}, {"min_size", -1}, {"max_size", 1.5}, {"type", 3}, {"hidden", "yes"}})
                ["results"].size(),
            8u);
  const json counted = run(json::object());
  EXPECT_EQ(counted["scanned"], 9u);  // the root and its eight visible entries
  EXPECT_FALSE(counted["truncated"]);

  // A hidden folder given as the root is searched.
  const json inside = files::search(core::host(), (d / ".cache").string(), json::object()).value["data"];
  EXPECT_EQ(ft_names(inside["results"]), (std::vector<std::string>{"report.tmp"}));
  fs::create_directory(t.path / "empty");
  EXPECT_EQ(files::search(core::host(), (t.path / "empty").string(), json::object()).value["data"],
            (json{{"results", json::array()}, {"scanned", 1}, {"truncated", false}}));
  EXPECT_EQ(ft_reason(files::search(core::host(), (d / "txt").string(), json::object()).value), "Not a directory");
  EXPECT_EQ(ft_reason(files::search(core::host(), "..", json::object()).value), "Invalid path: ..");
}

TEST(FilesSearch, CapAndDepth) {
  zorq_test::TempDir t;
  const fs::path wide = t.path / "wide";
  fs::create_directory(wide);
  // One hundred more than the 2000 results a search returns, so the reply must say it is
  // truncated.
  for (int i = 0; i < 2100; ++i) zorq_test::write_file(wide / ("m" + std::to_string(i)), "");
  const json capped = files::search(core::host(), wide.string(), json::object()).value["data"];
  EXPECT_EQ(capped["results"].size(), 2000u);
  EXPECT_TRUE(capped["truncated"]);

  // 10,000 folders deep: far past PATH_MAX and any descriptor limit.
  const fs::path deep = t.path / "deep";
  fs::create_directory(deep);
  // The tree is built from one open folder to the next, because 10,000 levels of "/d" make a path
  // of 20,000 bytes, which no call would accept whole. Each parent is closed once its child is
  // open, so no more than two of these descriptors are open at a time.
  int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  const json found = files::search(core::host(), deep.string(), json{{"name", "none"}}).value["data"];
  // The root counts as scanned, hence one more than the 10,000 folders. The index compared below
  // leaves the root out.
  EXPECT_EQ(found["scanned"], 10001u);
  const json types = files::type_analysis(deep.string()).value["data"];
  EXPECT_EQ(types["files"], 0u);
  const json cmp = files::compare_dirs(deep.string(), deep.string()).value["data"];
  EXPECT_EQ(cmp["count_a"], 10000u);
  // The fixture's own removal cannot take paths that long: undo it level by level.
  fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  int levels = 0;
  // Goes down until there is no "d" left to open, which leaves fd on the deepest folder and levels
  // at the number of steps taken.
  for (int next; (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY)) >= 0; ++levels) {
    ::close(fd);
    fd = next;
  }
  // A folder is removed through its parent and only when empty, so each round steps up first and
  // then removes the "d" it came from.
  for (; levels > 0; --levels) {
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = up;
    ASSERT_EQ(::unlinkat(fd, "d", AT_REMOVEDIR), 0);
  }
  ::close(fd);
}

// A match whose path is longer than the system allows cannot be looked at by
// that path: it is counted and the result says it is not whole, instead of
// dropping it while "scanned" counts it.
TEST(FilesSearch, MatchesPastThePathLimitAreCountedNotDropped) {
  zorq_test::TempDir t;
  const fs::path root = t.path / "long";
  fs::create_directory(root);
  // Each level adds 101 bytes with its slash, so 50 levels make 5050 bytes and pass the 4096-byte
  // limit whatever the length of the root.
  const std::string level(100, 'n');
  constexpr int kLevels = 50;
  size_t reachable = 0;  // leaves whose whole path fits
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  size_t length = root.native().size();
  for (int i = 0; i < kLevels; ++i) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
    int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    length += 1 + level.size();
    // Made relative to the open folder, so a leaf can exist even where its whole path is too long
    // to be used.
    int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(leaf, 0);
    ::close(leaf);
    // PATH_MAX includes the closing null byte, hence the strict comparison. With a root of 40
    // bytes, level 40 gives 40 + 4040 + 5 = 4085 and fits, while level 41 gives 4186 and does not:
    // 40 leaves reachable, 10 left out.
    if (length + std::string("/leaf").size() < PATH_MAX) ++reachable;
  }
  ::close(fd);
  // Both kinds of leaf must exist for the test to mean anything, and how many there are of each
  // depends on where the temporary folder lies.
  ASSERT_GT(reachable, 0u);
  ASSERT_LT(reachable, static_cast<size_t>(kLevels));

  const json reply = files::search(core::host(), root.string(), json{{"name", "leaf"}}).value;
  EXPECT_EQ(reply["data"]["results"].size(), reachable);
  EXPECT_EQ(reply["data"]["truncated"], true);
  EXPECT_EQ(reply["_availability"]["status"], "partial");
  EXPECT_EQ(ft_reason(reply), std::to_string(kLevels - reachable) +
                                  " match(es) left out: their paths are longer than the system allows (4096 bytes)");
  // A search that meets none of them is whole.
  const json none = files::search(core::host(), root.string(), json{{"name", "nothing"}}).value;
  // Folders past the limit do not make a reply partial by themselves; only matches that had to be
  // left out do.
  EXPECT_EQ(none["_availability"]["status"], "available");
  EXPECT_EQ(none["data"]["truncated"], false);

  fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kLevels; ++i) {
    int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  // Back up from the deepest folder: the leaf goes first, since a folder must be empty before its
  // parent can remove it.
  for (int i = 0; i < kLevels; ++i) {
    ASSERT_EQ(::unlinkat(fd, "leaf", 0), 0);
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = up;
    ASSERT_EQ(::unlinkat(fd, level.c_str(), AT_REMOVEDIR), 0);
  }
  ::close(fd);
}
