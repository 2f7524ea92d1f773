// The space analyses' folder check, budget and file rows, and the largest,
// old and empty files and the size breakdown on generated trees.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "modules/storage/breakdown.hpp"
#include "modules/storage/files.hpp"
#include "modules/storage/scan.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// In seconds, as utimes and the scan's file times are, unlike the millisecond ages of the usage
// history.
constexpr int64_t kScanDay = 86400;

int64_t scan_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ftruncate sets the length without writing data, so files of several MiB take almost no disk
// space. The size tests therefore work on the file length, not on allocated blocks. A failed
// ASSERT leaves only this helper; the calling test goes on.
void scan_sparse(const fs::path& p, uint64_t size) {
  fs::create_directories(p.parent_path());
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Access time comes first, then modification time. Call it after the file is created, since
// creating or truncating it sets the times anew.
void scan_times(const fs::path& p, int64_t atime, int64_t mtime) {
  struct timeval tv[2] = {{atime, 0}, {mtime, 0}};
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

// A clock that moves on by `step` every time it is read.
storage::ScanLimits scan_limits(uint64_t max_entries, std::chrono::nanoseconds step = {}) {
  // The time is shared through the pointer because the clock function may be copied; copies then
  // advance one clock instead of each starting afresh.
  auto t = std::make_shared<storage::Instant>();
  storage::ScanLimits l;
  l.max_entries = max_entries;
  // The new value is returned, so the first reading is already one step in and two successive
  // readings lie exactly one step apart. With a step of zero, time stands still.
  l.clock = [t, step] { return *t += step; };
  return l;
}

// Keeps the order of the rows, which is what the ranking tests compare.
std::vector<std::string> scan_names(const json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["name"].get<std::string>());
  return out;
}

}  // namespace

TEST(StorageScan, FolderCheckRefusesWithTheRightReason) {
  zorq_test::TempDir t;
  // A folder merely named "run" must be accepted; only the real virtual locations are refused.
  fs::create_directories(t.path / "run");
  zorq_test::write_file(t.path / "file", "x");
  ASSERT_EQ(::mkfifo((t.path / "fifo").c_str(), 0644), 0);
  // These links check that the target is judged and not the spelling of the path, also with a
  // trailing slash.
  fs::create_directory_symlink("/proc", t.path / "p");
  fs::create_directory_symlink("/sys/kernel", t.path / "s");
  const std::string long_text = "/" + std::string(100 * 1024, 'x');
  // The order of the checks shows in the reasons. The text is checked first: empty, relative,
  // "..", or an embedded NUL, which the explicit length 8 keeps in the string. Then comes whether
  // it is a directory, so /proc/cpuinfo is "Not a directory", and only then whether it is virtual.
  // An invalid path is echoed up to 80 characters.
  struct Case {
    std::string path;
    std::string reason;  // empty: accepted
  } cases[] = {
      {"", "Invalid path: "},
      {"relative/dir", "Invalid path: relative/dir"},
      {"/home/u/../etc", "Invalid path: /home/u/../etc"},
      {std::string("/tmp/a\0b", 8), "Invalid path: " + std::string("/tmp/a\0b", 8)},
      {long_text + "/..", "Invalid path: " + long_text.substr(0, 80)},
      {"/etc/hostname", "Not a directory"},
      {(t.path / "file").string(), "Not a directory"},
      {(t.path / "fifo").string(), "Not a directory"},
      {"/dev/null", "Not a directory"},
      {(t.path / "missing").string(), "Not a directory"},
      {"/proc/cpuinfo", "Not a directory"},
      {"/proc", "Virtual filesystems cannot be analyzed"},
      {"/sys/class", "Virtual filesystems cannot be analyzed"},
      {"/run", "Virtual filesystems cannot be analyzed"},
      {(t.path / "p").string(), "Virtual filesystems cannot be analyzed"},
      {(t.path / "p").string() + "/", "Virtual filesystems cannot be analyzed"},
      {(t.path / "s").string(), "Virtual filesystems cannot be analyzed"},
      {(t.path / "run").string(), ""},
      {t.path.string() + "/", ""},
  };
  for (const auto& c : cases) {
    auto r = storage::validate_scan_dir(c.path);
    if (c.reason.empty()) {
      ASSERT_TRUE(r) << c.path;
      // The path comes back as typed, trailing slash included, together with an open descriptor.
      EXPECT_EQ(r->path, c.path);
      EXPECT_TRUE(r->fd);
      continue;
    }
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message, c.reason) << c.path.substr(0, 100);
    // Every scan query turns it into the same reply.
    json reply = storage::largest(c.path, 0, 10).value;
    EXPECT_EQ(reply["_availability"], json({{"status", "unsupported"}, {"reason", c.reason}}));
    EXPECT_TRUE(reply["data"].is_null());
    // A strict dump throws on invalid UTF-8, so the echoed path must leave the reply serializable.
    EXPECT_NO_THROW((void)reply.dump(-1, ' ', false, json::error_handler_t::strict));
  }
}

TEST(StorageScan, BudgetStopsAtTheEntryBoundAndChecksTheClockEvery4096) {
  using namespace std::chrono_literals;
  {
    storage::ScanBudget b(scan_limits(5));
    std::vector<bool> got;
    for (int i = 0; i < 5; ++i) got.push_back(b.tick());
    // The tick that reaches the bound is counted but refused: with a bound of 5, four entries are
    // handled and count is 5.
    EXPECT_EQ(got, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(b.count, 5u);
    EXPECT_TRUE(b.cut_short());
  }
  {
    storage::ScanBudget b;  // the queries' own: 3,000,000 entries
    uint64_t handled = 0;
    while (b.tick()) ++handled;
    EXPECT_EQ(handled, 2'999'999u);
    EXPECT_EQ(b.count, 3'000'000u);
  }
  {
    // Time runs out at once, but only the 4,096th tick looks.
    storage::ScanBudget b(scan_limits(3'000'000, 61s));
    // Zero stands for "not refused yet" and ends the loop at the first refusal, which is why ticks
    // are numbered from 1.
    uint64_t first_false = 0;
    for (uint64_t i = 1; i <= 10000 && !first_false; ++i)
      if (!b.tick()) first_false = i;
    EXPECT_EQ(first_false, 4096u);
  }
  // The time limit is inclusive: exactly 60 seconds already counts as used up.
  struct Case {
    std::chrono::seconds elapsed;
    bool cut;
  } cases[] = {{59s, false}, {60s, true}, {61s, true}};
  for (const auto& c : cases) {
    storage::ScanBudget b(scan_limits(3'000'000, c.elapsed));  // read once at start, once now
    // 4,095 ticks stay one short of the clock check, so cut_short makes the second reading. With a
    // 60 s step the readings are 60 and 120, and the elapsed time is exactly 60.
    for (int i = 0; i < 4095; ++i) ASSERT_TRUE(b.tick());
    EXPECT_EQ(b.cut_short(), c.cut) << c.elapsed.count();
  }
}

TEST(StorageScan, NamesAndExtensions) {
  // A leading dot starts a name, not an extension. A trailing dot gives an empty extension, which
  // differs from having none. Extensions are lowercased beyond ASCII too, and each invalid byte
  // becomes U+FFFD. Where the path ends in no usable name, as with "/" or "/a/..", the whole path
  // is the name.
  struct Case {
    const char* path;
    const char* name;
    std::optional<std::string> ext;
  } cases[] = {
      {"/home/u/.bashrc", ".bashrc", std::nullopt},
      {"/home/u/.cache", ".cache", std::nullopt},
      {"/p/photo.JPG", "photo.JPG", "jpg"},
      {"/p/Archive.TAR.GZ", "Archive.TAR.GZ", "gz"},
      {"/p/notes.", "notes.", ""},
      {"/p/README", "README", std::nullopt},
      {"/p/ÉTÉ.ÀÉ", "ÉTÉ.ÀÉ", "àé"},
      {"/p/bad\xff.T\xfe", "bad\xef\xbf\xbd.T\xef\xbf\xbd", "t\xef\xbf\xbd"},
      {"/", "/", std::nullopt},
      {"/a/..", "/a/..", std::nullopt},
      {"/a/b/", "b", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storage::name_of(c.path), c.name) << c.path;
    EXPECT_EQ(storage::ext_of(c.path), c.ext) << c.path;
  }
  core::util::WalkStat st;
  st.size = 7;
  // A time before 1970 is reported as 0, not as a negative number.
  st.mtime = -5;
  st.atime = 100;
  json row = storage::file_row("/p/x.Deb", st);
  EXPECT_EQ(row, json({{"path", "/p/x.Deb"}, {"name", "x.Deb"}, {"size", 7}, {"modified", 0}, {"accessed", 100}, {"ext", "deb"}}));
}

TEST(StorageLargest, SizesLimitsAndOrder) {
  zorq_test::TempDir t;
  // Sizes in MiB by name; walk order decides between equal sizes.
  scan_sparse(t.path / "a/one", 1u << 20);
  // One byte under 1 MiB is left out while "one", at exactly 1 MiB, is listed: the threshold is
  // inclusive.
  scan_sparse(t.path / "a/just-below", (1u << 20) - 1);
  scan_sparse(t.path / "b/three", 3u << 20);
  scan_sparse(t.path / "b/c/two", 2u << 20);
  scan_sparse(t.path / "b/c/zero", 0);
  fs::create_symlink(t.path / "b/three", t.path / "link");

  json r = storage::largest(t.path.string(), 1, 200).value;
  EXPECT_EQ(r["_availability"]["status"], "available");
  // The link is missing although its target is the largest file, so links are not followed.
  EXPECT_EQ(scan_names(r["data"]["files"]), (std::vector<std::string>{"three", "two", "one"}));
  EXPECT_EQ(r["data"]["truncated"], false);
  EXPECT_EQ(r["data"]["scanned"], 10);  // root, a, 2 files, b, three, c, two, zero, link

  // With no minimum the zero-length file counts too, which makes five regular files; the link
  // still does not.
  EXPECT_EQ(storage::largest(t.path.string(), 0, 200).value["data"]["files"].size(), 5u);
  EXPECT_EQ(scan_names(storage::largest(t.path.string(), 0, 2).value["data"]["files"]),
            (std::vector<std::string>{"three", "two"}));
  json none = storage::largest(t.path.string(), 0, 0).value["data"];
  EXPECT_TRUE(none["files"].empty());
  // A limit of 0 rows does not shorten the walk.
  EXPECT_EQ(none["scanned"], 10);
  // 2^44 MiB does not wrap around to a small threshold.
  EXPECT_EQ(storage::mib_threshold(uint64_t{1} << 44), UINT64_MAX);
  // 2^44 times 2^20 is 2^64, which is 0 in 64 bits and would let all files through; the threshold
  // saturates at UINT64_MAX instead.
  EXPECT_TRUE(storage::largest(t.path.string(), uint64_t{1} << 44, 200).value["data"]["files"].empty());
}

TEST(StorageLargest, EqualSizesKeepWalkOrderAndTheCapIs2000) {
  zorq_test::TempDir t;
  // Every third file has 10 bytes, which makes 700 of them against 1,400 of 20 bytes.
  for (int i = 0; i < 2100; ++i) scan_sparse(t.path / ("f" + std::to_string(i)), i % 3 == 0 ? 10 : 20);
  std::vector<std::string> walked;
  // directory_iterator does not sort, so this records the file system's own order, which the scan
  // is expected to meet as well.
  for (const auto& e : fs::directory_iterator(t.path)) walked.push_back(e.path().filename().string());
  std::vector<std::string> want;  // the 20-byte files in walk order, then the 10-byte ones
  for (const auto& n : walked)
    if (std::stoi(n.substr(1)) % 3 != 0) want.push_back(n);
  for (const auto& n : walked)
    if (std::stoi(n.substr(1)) % 3 == 0) want.push_back(n);
  // The cap keeps all 1,400 larger files and the first 600 smaller ones, even though 5,000 rows
  // are asked for.
  want.resize(2000);
  json r = storage::largest(t.path.string(), 0, 5000).value["data"];
  EXPECT_EQ(scan_names(r["files"]), want);
  // 900 rows fall wholly among the 20-byte files, so the earliest walked must survive when equal
  // sizes compete for a place.
  want.resize(900);
  EXPECT_EQ(scan_names(storage::largest(t.path.string(), 0, 900).value["data"]["files"]), want);
}

TEST(StorageLargest, BudgetCutOffsMakeItPartial) {
  using namespace std::chrono_literals;
  zorq_test::TempDir t;
  // Five folders of 1,000 files each; with the root that is 1 + 5 + 5,000 = 5,006 entries, enough
  // to pass the clock check at 4,096.
  for (int i = 0; i < 5000; ++i) scan_sparse(t.path / ("d" + std::to_string(i / 1000)) / std::to_string(i), 2u << 20);
  const json partial = {{"status", "partial"},
                        {"reason", "Scan stopped at the time/entry budget; results cover part of the tree"}};
  struct Case {
    uint64_t max_entries;
    std::chrono::nanoseconds step;
    uint64_t scanned;
  } cases[] = {
      {10, 0s, 10},          // entry bound: the 10th entry is not handled
      {3'000'000, 61s, 4096},  // time bound: noticed at 4,096
  };
  for (const auto& c : cases) {
    json r = storage::largest_in(t.path.string(), 1, 2000, scan_limits(c.max_entries, c.step)).value;
    EXPECT_EQ(r["_availability"], partial);
    EXPECT_EQ(r["data"]["scanned"], c.scanned);
    EXPECT_EQ(r["data"]["truncated"], true);
    // Files are only counted among the entries handled before the cut.
    EXPECT_LT(r["data"]["files"].size(), c.scanned);
  }
  // A tree walked to its end within the time is not cut short.
  json whole = storage::largest_in(t.path.string(), 1, 2000, scan_limits(3'000'000, 1ms)).value;
  EXPECT_EQ(whole["_availability"]["status"], "available");
  // The row limit hides 3,000 matching files, yet the status stays "available": only the budget
  // makes a result partial.
  EXPECT_EQ(whole["data"]["files"].size(), 2000u);
  EXPECT_EQ(whole["data"]["scanned"], 5006);
}

TEST(StorageOld, AgeTotalsAndBudget) {
  zorq_test::TempDir t;
  const int64_t now = scan_now();
  // A file is old only when both its times are at least 365 days back, so the later one decides.
  // "read-lately" fails on its access time despite an old modification time, "just-short" misses
  // by 60 seconds, and "exactly-365" is included. Zero times count as old, not as unknown.
  struct Case {
    const char* name;
    int64_t atime, mtime;
    bool listed;
  } cases[] = {
      {"read-lately", now - 10 * kScanDay, now - 400 * kScanDay, false},
      {"both-old", now - 400 * kScanDay, now - 380 * kScanDay, true},
      {"epoch", 0, 0, true},
      {"exactly-365", now - 365 * kScanDay, now - 365 * kScanDay, true},
      {"just-short", now - 365 * kScanDay + 60, now - 400 * kScanDay, false},
      {"future", now + 10 * kScanDay, now + 10 * kScanDay, false},
  };
  for (const auto& c : cases) {
    scan_sparse(t.path / c.name, 2u << 20);
    scan_times(t.path / c.name, c.atime, c.mtime);
  }
  scan_sparse(t.path / "small", 100);
  // Old enough by far, so only its size keeps it out of the first listing.
  scan_times(t.path / "small", 0, 0);
  json d = storage::old_files_in(t.path.string(), 365, 1, {}, now).value["data"];
  std::vector<std::string> names = scan_names(d["files"]);
  for (const auto& c : cases)
    EXPECT_EQ(std::count(names.begin(), names.end(), c.name), c.listed ? 1 : 0) << c.name;
  // Three listed files of 2 MiB each, 6,291,456 bytes in all.
  EXPECT_EQ(d["total"], 3 * (2u << 20));
  EXPECT_TRUE(d["note"].is_string());
  // Days 0 takes all of sufficient size but the future one; min_mb 0 takes small too.
  EXPECT_EQ(storage::old_files_in(t.path.string(), 0, 1, {}, now).value["data"]["files"].size(), 5u);
  EXPECT_EQ(storage::old_files_in(t.path.string(), 0, 0, {}, now).value["data"]["files"].size(), 6u);
  // The query counts ages to its host's clock: a year on, the one read lately is old too.
  core::Host later;
  // The host clock is in milliseconds while the scan's ages are in seconds. Moved on by 365 days,
  // "read-lately" was last read 375 days ago.
  later.wall_ms = [now] { return (now + 365 * kScanDay) * 1000; };
  names = scan_names(storage::old_files(later, t.path.string(), 365, 1).value["data"]["files"]);
  EXPECT_EQ(std::count(names.begin(), names.end(), "read-lately"), 1);
  // A budget ends it silently.
  json cut = storage::old_files_in(t.path.string(), 0, 0, scan_limits(3), now).value;
  EXPECT_EQ(cut["_availability"]["status"], "available");
  // The third tick is refused, which leaves the root and at most one file. Unlike in the
  // largest-files query, the status does not show the cut.
  EXPECT_LE(cut["data"]["files"].size(), 1u);
}

TEST(StorageEmpty, ReportsInnermostEmptyItemsOutsideSkippedFolders) {
  zorq_test::TempDir t;
  // "only" holds nothing but an empty folder; just the inner one is reported, since the outer has
  // an entry.
  fs::create_directories(t.path / "only/inner");
  // The empty folders in .git and node_modules and the empty file in .cache would each be a row if
  // those folders were walked.
  fs::create_directories(t.path / ".git/refs");
  fs::create_directories(t.path / "x/node_modules/pkg");
  zorq_test::write_file(t.path / ".cache/empty-in-cache", "");
  zorq_test::write_file(t.path / "e/empty.txt", "");
  zorq_test::write_file(t.path / "e/full.txt", "x");
  fs::create_directories(t.path / "lone");
  fs::create_symlink(t.path / "lone", t.path / "link-to-empty-dir");
  fs::create_symlink(t.path / "e/empty.txt", t.path / "link-to-empty-file");
  json d = storage::empty(t.path.string()).value["data"];
  std::vector<std::string> dirs, files;
  for (const auto& r : d["empty_dirs"]) dirs.push_back(r["path"]);
  for (const auto& r : d["empty_files"]) files.push_back(r["path"]);
  // The walk order depends on the file system, so the folders are sorted before comparing.
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{(t.path / "lone").string(), (t.path / "only/inner").string()}));
  EXPECT_EQ(files, (std::vector<std::string>{(t.path / "e/empty.txt").string()}));
  EXPECT_EQ(d["note"],
            "Folders inside .git, node_modules and .cache are skipped. Some programs rely on empty placeholder "
            "files/folders; review before removing.");
  // The chosen folder itself is never reported; inside .cache nothing is.
  zorq_test::TempDir bare;
  EXPECT_TRUE(storage::empty(bare.path.string()).value["data"]["empty_dirs"].empty());
  fs::create_directories(t.path / ".cache/sub/empty");
  // The chosen folder lies below .cache, so the skip rule must also look at the path above the
  // starting point.
  json in_cache = storage::empty((t.path / ".cache/sub").string()).value["data"];
  EXPECT_TRUE(in_cache["empty_dirs"].empty());
}

TEST(StorageEmpty, StopsAfterTheRowAfter5000) {
  zorq_test::TempDir t;
  for (int i = 0; i < 5100; ++i) ::close(::open((t.path / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
  json d = storage::empty(t.path.string()).value["data"];
  // The limit is noticed only once it is exceeded, hence 5,001 rows out of 5,100 files.
  EXPECT_EQ(d["empty_files"].size(), 5001u);
}

TEST(StorageAnalyze, DepthChunksRoundingAndCuts) {
  struct Round {
    // Sizes round up to whole 512-byte units, and zero stays zero.
    uint64_t in, out;
  } rounds[] = {{0, 0}, {1, 512}, {512, 512}, {513, 1024}};
  for (auto r : rounds) EXPECT_EQ(storage::round512(r.in), r.out) << r.in;
  struct Chunk {
    // The chunk size is n / 8 rounded up, so there are never more than 8 chunks: 17 items go 3 at
    // a time into 6. It is at least 1 even for no items, which keeps the division below valid.
    size_t n, per, chunks;
  } chunks[] = {{0, 1, 0}, {3, 1, 3}, {8, 1, 8}, {9, 2, 5}, {17, 3, 6}};
  for (auto c : chunks) {
    EXPECT_EQ(storage::chunk_size(c.n), c.per) << c.n;
    EXPECT_EQ((c.n + c.per - 1) / c.per, c.chunks) << c.n;
  }

  zorq_test::TempDir t;
  // File number i holds i bytes, so f0 is empty and the other 99 each round up to 512.
  for (int i = 0; i < 100; ++i) zorq_test::write_file(t.path / "wide" / ("f" + std::to_string(i)), std::string(static_cast<size_t>(i), 'w'));
  // Five levels deep, so the depth limit shows and not the end of the tree.
  zorq_test::write_file(t.path / "a/b/c/d/deep", std::string(1, 'd'));
  zorq_test::write_file(t.path / "one", "1");
  zorq_test::write_file(t.path / "zero", "");
  fs::create_symlink(t.path / "wide", t.path / "link");

  // A lambda cannot name itself, so it is passed in as self; the explicit int return type is what
  // lets it recurse.
  auto depth_of = [](const json& node, auto& self) -> int {
    int d = 0;
    if (node.contains("children"))
      for (const auto& c : node["children"]) d = std::max(d, 1 + self(c, self));
    return d;
  };
  // The depth asked for is clamped to 1 to 3: 0 acts as 1 and 9 as 3.
  struct Depth {
    uint64_t asked;
    int levels;
  } depths[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {9, 3}};
  for (auto d : depths) {
    json data = storage::analyze(t.path.string(), d.asked).value["data"];
    EXPECT_EQ(depth_of(data, depth_of), d.levels) << d.asked;
  }

  json r = storage::analyze(t.path.string() + "/", 2).value;
  EXPECT_EQ(r["_availability"]["status"], "available");
  json data = r["data"];
  // The root's path is echoed with its slash, but child paths must not get a double one.
  EXPECT_EQ(data["path"], t.path.string() + "/");
  std::map<std::string, json> by_name;
  for (const auto& c : data["children"]) by_name[c["name"]] = c;
  EXPECT_EQ(by_name["one"], json({{"name", "one"}, {"path", t.path.string() + "/one"}, {"size", 512}, {"files", 1}, {"dir", false}}));
  EXPECT_EQ(by_name["zero"]["size"], 0);
  EXPECT_EQ(by_name["zero"]["files"], 1);
  EXPECT_EQ(by_name["link"]["dir"], false);  // a link is a leaf, never followed
  // 99 non-empty files of up to 99 bytes count 512 each; 60 children kept, sums over all 100.
  EXPECT_EQ(by_name["wide"]["children"].size(), 60u);
  EXPECT_EQ(by_name["wide"]["files"], 100);
  EXPECT_EQ(by_name["wide"]["size"], 99 * 512);
  // Of one size, by name: the same rows in the same order on every file system.
  std::vector<std::string> kept;
  for (const auto& c : by_name["wide"]["children"]) kept.push_back(c["name"]);
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << by_name["wide"]["children"].dump().substr(0, 300);
  // The sum covers "wide", "one", the deep file and the link itself; folders add nothing of their
  // own. The link's size is taken from its row because it depends on the length of the temporary
  // path.
  EXPECT_EQ(data["size"], 99 * 512 + 512 + 512 + by_name["link"]["size"].get<uint64_t>());
  // Starting at the maximum lets the first child pass; after that sizes may only fall or stay
  // equal.
  uint64_t prev = UINT64_MAX;
  for (const auto& c : data["children"]) {
    EXPECT_LE(c["size"].get<uint64_t>(), prev);
    prev = c["size"];
  }
  // A summing walk cut by its budget gives lower totals, silently.
  json cut = storage::analyze_in(t.path.string(), 1, scan_limits(10)).value;
  EXPECT_EQ(cut["_availability"]["status"], "available");
  for (const auto& c : cut["data"]["children"]) {
    if (c["name"] == "wide") {
      EXPECT_EQ(c["files"], 8);  // the folder, then 8 files, the 10th stops it
    }
  }

  zorq_test::TempDir bare;
  json empty = storage::analyze(bare.path.string(), 1).value;
  EXPECT_EQ(empty["_availability"]["status"], "available");
  // An empty folder is a valid result with zero size, not an error.
  EXPECT_EQ(empty["data"]["size"], 0);
  EXPECT_TRUE(empty["data"]["children"].empty());
}

TEST(StorageAnalyze, VirtualFilesystemsCountNothing) {
  // By name, and by the filesystem a folder lies on.
  for (const char* p : {"/proc", "/sys", "/sys/kernel", "/proc/sys"}) {
    // Files here can claim sizes that occupy no disk, /proc/kcore being a huge one, so counting
    // them would spoil the totals.
    json n = storage::node(p, 0);
    // An unreadable folder carries "denied" without "files", and there is then nothing to compare.
    if (n.contains("denied") && !n.contains("files")) continue;  // not readable here
    EXPECT_EQ(n["size"], 0) << p;
    EXPECT_EQ(n["files"], 0) << p;
    EXPECT_EQ(n["denied"], 0) << p;
  }
}
