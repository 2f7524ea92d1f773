// The memory sampler over fixture /proc trees, its history file and the leak
// indicators.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/time.hpp"
#include "modules/processes/memory.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;
using processes::MemoryTrack;
using processes::Tracks;
using zorq_test::write_file;

// A /proc tree as the sampler reads it: statm, and the stat line whose
// fields 22 and 24 are the start time and the resident pages. No comm file:
// the name comes from the stat line.
struct MemProc {
  fs::path root;
  void set(uint32_t pid, const std::string& statm, uint64_t pages, uint64_t start, const std::string& comm) const {
    write_file(dir(pid) / "statm", statm);
    stat_line(pid, std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 " +
                       std::to_string(start) + " 8192 " + std::to_string(pages) + " 0\n");
  }
  void pages(uint32_t pid, uint64_t n, uint64_t start = 7, const std::string& comm = "app") const {
    set(pid, "900000 " + std::to_string(n) + " 10 1 0 5 0\n", n, start, comm);
  }
  void stat_line(uint32_t pid, const std::string& text) const { write_file(dir(pid) / "stat", text); }
  fs::path dir(uint32_t pid) const { return root / "proc" / std::to_string(pid); }
};

Tracks mem_tracks(std::initializer_list<std::pair<uint32_t, std::vector<uint64_t>>> list) {
  Tracks t;
  for (const auto& [pid, samples] : list) t[pid] = MemoryTrack{"p" + std::to_string(pid), 1, {samples.begin(), samples.end()}};
  return t;
}

std::vector<uint64_t> mem_series(size_t n, uint64_t from, uint64_t step) {
  std::vector<uint64_t> s;
  for (size_t i = 0; i < n; ++i) s.push_back(from + i * step);
  return s;
}

}  // namespace

TEST(MemorySampler, FloorReuseShrinkAndBadStatm) {
  zorq_test::TempDir dir;
  MemProc procs{dir.path};
  procs.pages(10, 12207);  // 49,999,872 bytes: under the floor
  procs.pages(11, 12208);  // 50,003,968 bytes
  procs.pages(12, 20000, 7, "shrinks");
  procs.set(13, "900000 x 1\n", 30000, 7, "badstatm");       // never tracked
  write_file(dir.path / "proc/self/statm", "1 99999999\n");  // not a pid
  Tracks tracks;
  processes::sample_pass(tracks, core::Host{.root = dir.path}, 4096);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks.at(11), (MemoryTrack{"app", 7, {50'003'968}}));
  EXPECT_EQ(tracks.at(12).name, "shrinks");

  procs.pages(12, 2441);  // about 10 MB: still followed
  procs.pages(14, 30000, 9, "first");
  processes::sample_pass(tracks, core::Host{.root = dir.path}, 4096);
  EXPECT_EQ(tracks.at(12).samples, (std::deque<uint64_t>{20000ull * 4096, 2441ull * 4096}));
  EXPECT_EQ(tracks.at(11).samples, (std::deque<uint64_t>{50'003'968, 50'003'968}));
  EXPECT_EQ(tracks.at(14).name, "first");

  // pid 14 reused by a new process (another start time): a fresh track named after it.
  procs.pages(14, 30000, 12, "second");
  fs::remove_all(dir.path / "proc/12");  // ended
  processes::sample_pass(tracks, core::Host{.root = dir.path}, 4096);
  EXPECT_EQ(tracks.at(14), (MemoryTrack{"second", 12, {30000ull * 4096}}));
  EXPECT_FALSE(tracks.contains(12));

  // The page size is the system's: on a 16 KiB-page kernel the same pages weigh four times more.
  Tracks big;
  processes::sample_pass(big, core::Host{.root = dir.path}, 16384);
  EXPECT_TRUE(big.contains(10));

  // No /proc at all: every track ends.
  processes::sample_pass(tracks, core::Host{.root = dir.path / "nowhere"}, 4096);
  EXPECT_TRUE(tracks.empty());
}

// The stat line names the process and dates it; where it cannot be read the
// process is passed over, so no track is begun or fed under a wrong identity.
TEST(MemorySampler, StatLinesThatDoNotReadAndProcessesThatEndMidWalk) {
  zorq_test::TempDir dir;
  MemProc procs{dir.path};
  const core::Host host{.root = dir.path};
  for (uint32_t pid = 20; pid <= 27; ++pid) procs.pages(pid, 20000, 5, "p" + std::to_string(pid));
  // Names as the kernel writes them: blanks and ")" inside, bytes that are not UTF-8.
  procs.pages(30, 20000, 5, " a) (b ");
  procs.pages(31, 20000, 5, "bad\xff");
  Tracks tracks;
  processes::sample_pass(tracks, host, 4096);
  ASSERT_EQ(tracks.size(), 10u);
  EXPECT_EQ(tracks.at(30).name, "a) (b");
  EXPECT_EQ(tracks.at(31).name, "");

  struct Case {
    uint32_t pid;
    const char* what;
    std::string stat;  // empty: the process ended between the listing and its reads
  } cases[] = {
      {20, "no closing parenthesis", "20 (p20 S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 5 8192 20000 0\n"},
      {21, "cut short before the resident pages", "21 (p21) S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 5 8192"},
      {22, "resident pages not a number", "22 (p22) S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 5 8192 -3 0\n"},
      {23, "start time not a number", "23 (p23) S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 x 8192 20000 0\n"},
      {24, "empty", " "},
      {25, "gone", ""},
  };
  for (const auto& c : cases) {
    if (c.stat.empty())
      fs::remove_all(procs.dir(c.pid));
    else
      procs.stat_line(c.pid, c.stat);
  }
  // pid 40 ended between its statm and its stat: nothing begun under an empty name.
  procs.pages(40, 20000, 5, "late");
  fs::remove(procs.dir(40) / "stat");
  processes::sample_pass(tracks, host, 4096);
  for (const auto& c : cases) EXPECT_FALSE(tracks.contains(c.pid)) << c.what;
  EXPECT_FALSE(tracks.contains(40));
  // The others go on, and a stat line that reads again begins a fresh track.
  EXPECT_EQ(tracks.at(26).samples.size(), 2u);
  EXPECT_EQ(tracks.at(27).samples.size(), 2u);
  procs.pages(22, 20000, 5, "p22");
  processes::sample_pass(tracks, host, 4096);
  EXPECT_EQ(tracks.at(22), (MemoryTrack{"p22", 5, {20000ull * 4096}}));
  EXPECT_EQ(tracks.at(26).samples.size(), 3u);
}

TEST(MemorySampler, SixtyOnePassesKeepTheNewestSixty) {
  zorq_test::TempDir dir;
  MemProc procs{dir.path};
  Tracks tracks;
  for (uint64_t pass = 0; pass < 61; ++pass) {
    procs.pages(20, 20000 + pass);
    processes::sample_pass(tracks, core::Host{.root = dir.path}, 4096);
  }
  const auto& s = tracks.at(20).samples;
  ASSERT_EQ(s.size(), 60u);
  EXPECT_EQ(s.front(), 20001ull * 4096);  // the first pass's sample dropped
  EXPECT_EQ(s.back(), 20060ull * 4096);
}

TEST(MemorySampler, HistoryFileRoundTripAndAge) {
  Tracks t = mem_tracks({{5, {1, 2, 3}}, {4294967295u, {}}});
  std::string text = processes::history_json(t, 1'000'000).dump();
  EXPECT_EQ(processes::tracks_from_text(text, 1'000'000 + processes::kHistoryFresh), t);
  // Older than three minutes (the recorder stopped): nothing.
  EXPECT_TRUE(processes::tracks_from_text(text, 1'000'001 + processes::kHistoryFresh).empty());
  for (const char* bad : {"", "[]", "{\"tracks\":[]}", "{\"updated_ms\":\"x\",\"tracks\":[]}", "{broken"})
    EXPECT_TRUE(processes::tracks_from_text(bad, 0).empty()) << bad;
  // Entries that do not read are skipped, the rest kept.
  Tracks kept = processes::tracks_from_text(
      R"({"updated_ms":5,"tracks":[{"pid":-1},{"pid":4294967296},"x",{"pid":7,"samples":[1,"a",2]}]})", 5);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.at(7).samples, (std::deque<uint64_t>{1, 2}));
}

TEST(LeakIndicators, TheThreeTestsAndTheirEdges) {
  constexpr uint64_t MB = 1'000'000;
  // 16 samples with `rising` steps that do not go down out of 15.
  auto mostly_rising = [](size_t rising) {
    std::vector<uint64_t> s{100 * MB};
    for (size_t i = 1; i < 16; ++i) s.push_back(i <= rising ? s.back() + 30 * MB : s.back() - MB);
    return s;
  };
  std::vector<uint64_t> flat_then_jump(20, 300 * MB);
  flat_then_jump.back() = 800 * MB;
  struct Case {
    const char* what;
    std::vector<uint64_t> samples;
    json ratio;  // null: no finding
  } cases[] = {
      {"14 samples never judge", mem_series(14, 100 * MB, 100 * MB), nullptr},
      {"15 samples rising", mem_series(15, 100 * MB, 100 * MB), 1.0},
      {"growth 48,828 pages", {100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB,
                               100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB + 48828ull * 4096},
       nullptr},
      {"growth 48,829 pages", {100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB,
                               100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB, 100 * MB + 48829ull * 4096},
       1.0},
      {"exactly 1.5 times", {409'600'000, 409'600'000, 409'600'000, 409'600'000, 409'600'000, 409'600'000,
                             409'600'000, 409'600'000, 409'600'000, 409'600'000, 409'600'000, 409'600'000,
                             409'600'000, 409'600'000, 614'400'000},
       nullptr},
      {"13 of 15 steps", mostly_rising(13), 0.87},
      {"12 of 15 steps", mostly_rising(12), nullptr},
      {"flat, then 500 MB in the last minute", flat_then_jump, 1.0},
      {"a first sample of 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 300 * MB}, 1.0},
      {"shrinking", mem_series(20, 900 * MB, 0), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tracks t;
    t[42] = MemoryTrack{"grower", 3, {c.samples.begin(), c.samples.end()}};
    json r = processes::leak_report(t);
    EXPECT_EQ(r["tracked"], 1);
    if (c.ratio.is_null()) {
      EXPECT_EQ(r["indicators"], json::array());
      continue;
    }
    ASSERT_EQ(r["indicators"].size(), 1u);
    const json& f = r["indicators"][0];
    EXPECT_EQ(f["pid"], 42);
    EXPECT_EQ(f["name"], "grower");
    EXPECT_EQ(f["monotonic_ratio"], c.ratio);
    EXPECT_EQ(f["minutes_observed"], c.samples.size());
    EXPECT_TRUE(f["start_rss"].is_number_float());
    EXPECT_EQ(f["start_rss"], double(c.samples.front()));
    EXPECT_EQ(f["current_rss"], double(c.samples.back()));
  }
  json empty = processes::leak_report({});
  EXPECT_EQ(empty["indicators"], json::array());
  EXPECT_EQ(empty["tracked"], 0);
  EXPECT_EQ(empty["note"], "Processes using ≥50 MB are sampled once per minute; at least 15 minutes of history is needed.");
}

TEST(MemorySampler, RunsEverySecondSchedulerPassFromTheFirst) {
  std::vector<uint64_t> due;
  for (uint64_t c = 0; c < 7; ++c)
    for (const auto* j : app::due_jobs(c, app::scheduled_jobs()))
      if (j->name == std::string("memory sampler")) due.push_back(c);
  EXPECT_EQ(due, (std::vector<uint64_t>{0, 2, 4, 6}));
}

// A process that does not sample (the window, the command line) reads the
// recorder's file; a stale file counts as no history.
static void leak_indicators_read_from_the_file() {
  zorq_test::TempDir dir;
  MemProc procs{dir.path};
  procs.pages(7, 20000, 1);
  procs.pages(8, 20000, 1);
  procs.pages(9, 20000, 555);  // pid 9 now names a process started later
  // pid 10 is gone
  Tracks t = mem_tracks({{7, mem_series(20, 100'000'000, 50'000'000)},
                         {8, {60'000'000}},
                         {9, mem_series(20, 100'000'000, 50'000'000)},
                         {10, mem_series(20, 100'000'000, 50'000'000)}});
  zorq_test::write_file(processes::history_file(), processes::history_json(t, core::util::now_ms_system()).dump());
  json r = processes::leak_indicators(core::Host{.root = dir.path});
  EXPECT_EQ(r["tracked"], 2);
  ASSERT_EQ(r["indicators"].size(), 1u);
  EXPECT_EQ(r["indicators"][0]["pid"], 7);
  zorq_test::write_file(processes::history_file(),
                        processes::history_json(t, core::util::now_ms_system() - 200'000).dump());
  EXPECT_EQ(processes::leak_indicators(core::Host{.root = dir.path})["tracked"], 0);
  // Current by its content, but the file was last written long ago.
  zorq_test::write_file(processes::history_file(), processes::history_json(t, core::util::now_ms_system()).dump());
  const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, processes::history_file().c_str(), old, 0), 0);
  EXPECT_EQ(processes::leak_indicators(core::Host{.root = dir.path})["tracked"], 0);
  fs::remove(processes::history_file());
  EXPECT_EQ(processes::leak_indicators(core::Host{.root = dir.path})["tracked"], 0);
}

// In a process started afresh: one that has sampled (an earlier test of the
// same program run) answers from its own passes instead.
TEST(LeakIndicators, OtherProcessesReadTheRecordersFile) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        leak_indicators_read_from_the_file();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The recorder's file after each pass holds what the recorder holds; an empty
// history is written once, since a missing or stale file reads as empty too.
TEST(MemorySampler, TheRecordersFileFollowsItsPasses) {
  zorq_test::TempDir dir;
  MemProc procs{dir.path};
  const core::Host host{.root = dir.path};
  const fs::path file = processes::history_file();
  const fs::path left = file.parent_path() / "memory-history.999999999-0-00000000.tmp";  // a dead writer's
  write_file(left, "{");
  auto on_file = [&] {
    auto text = core::util::read_file(file);
    return text ? processes::tracks_from_text(*text, core::util::now_ms_system()) : Tracks{};
  };

  procs.pages(50, 20000, 3, "big");
  processes::sample_memory(host);
  EXPECT_EQ(on_file(), (Tracks{{50, MemoryTrack{"big", 3, {20000ull * 4096}}}}));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(processes::leak_indicators(host)["tracked"], 1);

  procs.pages(50, 20001, 3, "big");
  processes::sample_memory(host);
  EXPECT_EQ(on_file().at(50).samples, (std::deque<uint64_t>{20000ull * 4096, 20001ull * 4096}));

  fs::remove_all(procs.dir(50));
  processes::sample_memory(host);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(on_file().empty());
  fs::remove(file);
  processes::sample_memory(host);  // still nothing: not written again
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(processes::leak_indicators(host)["tracked"], 0);

  procs.pages(51, 20000, 4, "again");
  processes::sample_memory(host);
  EXPECT_EQ(on_file(), (Tracks{{51, MemoryTrack{"again", 4, {20000ull * 4096}}}}));
}
