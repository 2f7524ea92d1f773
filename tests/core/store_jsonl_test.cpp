// Rotating JSON-lines stores: size bound, rotation, reading newest first.
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;
using core::store::JsonlStore;
using zorq_test::read_file;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

std::string lines_of(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "{\"n\":" + std::to_string(i) + "}\n";
  return s;
}

std::vector<int> numbers(const std::vector<json>& v) {
  std::vector<int> out;
  for (const auto& j : v) out.push_back(j.at("n").get<int>());
  return out;
}

}  // namespace

TEST(Jsonl, NamesAndFolder) {
  TempDir t;
  auto s = JsonlStore::make(t.path / "a" / "b", "x.y", 1000, 3);
  EXPECT_TRUE(fs::is_directory(t.path / "a" / "b"));
  EXPECT_EQ(s.path, t.path / "a" / "b" / "x.y.jsonl");
  EXPECT_EQ(s.rotated_path(2), t.path / "a" / "b" / "x.y.2.jsonl");
  EXPECT_EQ(s.total_bytes(), 0u);
  ASSERT_TRUE(s.append(json{{"b", 1}, {"a", 2}}).ok());
  core::ordered_json typed;
  typed["z"] = 1;
  typed["a"] = 2;
  ASSERT_TRUE(s.append(typed).ok());
  EXPECT_EQ(read_file(s.path), "{\"a\":2,\"b\":1}\n{\"z\":1,\"a\":2}\n");
  EXPECT_FALSE(fs::exists(s.rotated_path(1)));
  auto known = core::store::open_store("minute");
  ASSERT_TRUE(known);
  EXPECT_EQ(known->max_bytes, 2'000'000u);
  EXPECT_EQ(known->keep, 6u);
  EXPECT_EQ(known->path.filename(), "minute.jsonl");
  EXPECT_EQ(known->path.parent_path().filename(), "metrics");
  EXPECT_FALSE(core::store::open_store("nope"));
}

TEST(Jsonl, RotatesAtExactlyMaxBytes) {
  TempDir t;
  auto s = JsonlStore::make(t.path, "h", 16, 2);
  write_file(s.path, std::string(15, 'x') + "\n");  // exactly 16 bytes
  ASSERT_TRUE(s.append(json{{"n", 1}}).ok());
  EXPECT_EQ(read_file(s.path), "{\"n\":1}\n");
  EXPECT_EQ(read_file(s.rotated_path(1)), std::string(15, 'x') + "\n");

  write_file(s.path, std::string(14, 'y') + "\n");  // one byte under: no rotation
  ASSERT_TRUE(s.append(json{{"n", 2}}).ok());
  EXPECT_EQ(read_file(s.path), std::string(14, 'y') + "\n{\"n\":2}\n");
  EXPECT_EQ(read_file(s.rotated_path(1)), std::string(15, 'x') + "\n");
  ASSERT_TRUE(s.append(json{{"n", 3}}).ok());  // now past the bound: rotates first
  EXPECT_EQ(read_file(s.path), "{\"n\":3}\n");
  EXPECT_EQ(read_file(s.rotated_path(2)), std::string(15, 'x') + "\n");

  // A single line larger than the bound is written whole.
  ASSERT_TRUE(s.append(json{{"n", 4}, {"pad", std::string(40, 'p')}}).ok());
  EXPECT_GT(fs::file_size(s.path), 16u);
  EXPECT_EQ(numbers(s.read_recent(1)), std::vector<int>{4});
}

TEST(Jsonl, KeepsTheGivenNumberOfRotatedFiles) {
  TempDir t;
  auto s = JsonlStore::make(t.path, "h", 1, 3);
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(s.append(json{{"n", i}}).ok());
  // max_bytes 1: every append rotates, so each file holds one line.
  EXPECT_EQ(numbers(s.read_recent(100)), (std::vector<int>{6, 5, 4, 3}));
  EXPECT_TRUE(fs::exists(s.rotated_path(3)));
  EXPECT_FALSE(fs::exists(s.rotated_path(4)));
  EXPECT_EQ(s.total_bytes(), 4 * 8u);
}

TEST(Jsonl, RotatingAnEmptyOrMissingStoreChangesNothing) {
  TempDir t;
  auto s = JsonlStore::make(t.path, "operations", 1'000'000, 5);
  write_file(s.rotated_path(1), lines_of(1, 2));
  write_file(s.rotated_path(5), lines_of(3, 3));
  // Five maintenance runs after five restarts with nothing new recorded.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.rotate().ok());
  write_file(s.path, "");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.rotate().ok());
  EXPECT_EQ(read_file(s.rotated_path(1)), lines_of(1, 2));
  EXPECT_EQ(read_file(s.rotated_path(5)), lines_of(3, 3));
  EXPECT_FALSE(fs::exists(s.rotated_path(2)));
  EXPECT_EQ(read_file(s.path), "");

  // With content, one rotation shifts every file once and drops the oldest.
  write_file(s.path, lines_of(4, 4));
  ASSERT_TRUE(s.rotate().ok());
  EXPECT_FALSE(fs::exists(s.path));
  EXPECT_EQ(read_file(s.rotated_path(1)), lines_of(4, 4));
  EXPECT_EQ(read_file(s.rotated_path(2)), lines_of(1, 2));
  EXPECT_FALSE(fs::exists(s.rotated_path(5)));
}

TEST(Jsonl, RotationStopsAtTheFirstFailedRenameAndReportsIt) {
  TempDir t;
  auto s = JsonlStore::make(t.path, "h", 1'000'000, 3);
  write_file(s.path, lines_of(3, 3));
  write_file(s.rotated_path(1), lines_of(2, 2));
  write_file(s.rotated_path(2), lines_of(1, 1));
  // The oldest slot is a folder with content: neither removed nor replaced.
  write_file(s.rotated_path(3) / "inside", "kept");
  auto r = s.rotate();
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().detail);
  EXPECT_EQ(*r.error().detail, "renaming " + s.rotated_path(2).string() + " to " + s.rotated_path(3).string());
  // Going on would have moved file 1 onto file 2, which stayed.
  EXPECT_EQ(read_file(s.rotated_path(2)), lines_of(1, 1));
  EXPECT_EQ(read_file(s.rotated_path(1)), lines_of(2, 2));
  EXPECT_EQ(read_file(s.path), lines_of(3, 3));
  // The append that needed the rotation writes nothing.
  auto full = JsonlStore::make(t.path, "h", 1, 3);
  EXPECT_FALSE(full.append(json{{"n", 4}}).ok());
  EXPECT_EQ(read_file(s.path), lines_of(3, 3));
}

TEST(Jsonl, ReadRecentAcrossFilesNewestFirst) {
  TempDir t;
  auto s = JsonlStore::make(t.path, "h", 1'000'000, 3);
  write_file(s.path, lines_of(6, 8));
  write_file(s.rotated_path(1), lines_of(1, 5));
  EXPECT_EQ(numbers(s.read_recent(4)), (std::vector<int>{8, 7, 6, 5}));
  EXPECT_TRUE(s.read_recent(0).empty());

  // Blank, broken and CRLF lines, a final line without a line feed, a
  // missing middle file.
  write_file(s.path, "{\"n\":10}\r\n\n{\"n\":\ngarbage\n{\"n\":11} x\n{\"n\":12}");
  fs::remove(s.rotated_path(1));
  write_file(s.rotated_path(3), lines_of(1, 2));
  EXPECT_EQ(numbers(s.read_recent(10)), (std::vector<int>{12, 10, 2, 1}));

  // A line that is not UTF-8 ends its file; the next file is still read.
  write_file(s.path, "{\"n\":20}\n{\"n\":\"\xff\"}\n{\"n\":21}\n");
  EXPECT_EQ(numbers(s.read_recent(10)), (std::vector<int>{20, 2, 1}));
}

TEST(Jsonl, ConcurrentAppendsLoseNothingAndRotateOnce) {
  TempDir t;
  auto s = JsonlStore::make(t.path, "h", 2000, 1000);
  constexpr int kThreads = 4, kEach = 250;
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(s.append(json{{"n", w * kEach + i}}).ok());
    });
  for (auto& th : threads) th.join();
  auto all = s.read_recent(100000);
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
  // Every rotated file was full when it was rotated: no double rotation.
  for (uint64_t n = 1; fs::exists(s.rotated_path(n)); ++n) EXPECT_GE(fs::file_size(s.rotated_path(n)), 2000u);
}
