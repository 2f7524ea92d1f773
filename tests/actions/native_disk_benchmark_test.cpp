// The disk benchmark on a small file in a temporary folder, its random
// phases on a fake clock so no run waits for their time limits: the result
// line, progress, cancellation in each phase, a taken file name, bad sizes.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/native/disk_benchmark.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct BenchSink : core::tasks::ProgressSink {
  std::vector<std::pair<double, std::string>> seen;
  int checks = 0;
  int cancel_at = -1;  // the check that first answers true
  void log(std::string_view) override {}
  void progress(std::optional<double> p, std::string_view stage) override { seen.emplace_back(p.value_or(-1), stage); }
  bool cancelled() const override { return cancel_at >= 0 && const_cast<BenchSink*>(this)->checks++ >= cancel_at; }
};

// Each reading advances a quarter second: the read phase sees 20 readings.
actions::native::BenchClock quarter_steps() {
  auto t = std::make_shared<double>(0);
  return [t] { return *t += 0.25; };
}

bool folder_empty(const fs::path& p) { return fs::is_empty(p); }

TEST(StorageBenchmark, SmallRunStoresOneResult) {
  zorq_test::TempDir dir, data;
  auto log = core::store::JsonlStore::make(data.path, "benchmarks", 200'000, 2);
  BenchSink sink;
  auto r = actions::native::disk_benchmark_with(core::host(), dir.path.string(), 16, sink, quarter_steps(), log);
  ASSERT_TRUE(r) << r.error().message;
  const json& b = (*r)["benchmark"];
  EXPECT_EQ(b.size(), 11u);
  EXPECT_EQ(b["dir"], dir.path.string());
  EXPECT_EQ(b["size_mb"], 16);
  for (const char* k : {"rand_read_iops", "rand_write_iops", "seq_read_mbps", "seq_write_mbps"})
    EXPECT_GT(b[k].get<double>(), 0) << k;
  EXPECT_TRUE(std::regex_match((*r)["verification"]["detail"].get<std::string>(),
                               std::regex("^Write [0-9]+ MB/s, read [0-9]+ MB/s, [0-9]+ random-read IOPS; test file removed$")));
  EXPECT_EQ((*r)["verification"]["status"], "verified");
  EXPECT_TRUE(folder_empty(dir.path));
  auto lines = log.read_recent(10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], b);
  // 16 MB: write progress at 0 only, read at 35 only; the random phases
  // report in their bands.
  ASSERT_GE(sink.seen.size(), 2u);
  EXPECT_EQ(sink.seen[0], (std::pair<double, std::string>{0, "Sequential write"}));
  EXPECT_EQ(sink.seen[1], (std::pair<double, std::string>{35, "Sequential read"}));
  for (size_t i = 2; i < sink.seen.size(); ++i) {
    if (sink.seen[i].second == "Random 4K read") {
      EXPECT_GE(sink.seen[i].first, 70);
      EXPECT_LE(sink.seen[i].first, 85);
    } else {
      EXPECT_EQ(sink.seen[i].second, "Random 4K write");
      EXPECT_GE(sink.seen[i].first, 85);
      EXPECT_LE(sink.seen[i].first, 99);
    }
  }
}

TEST(StorageBenchmark, CancelledInEachPhaseLeavesNothing) {
  zorq_test::TempDir dir, data;
  auto log = core::store::JsonlStore::make(data.path, "benchmarks", 200'000, 2);
  // Checks 0..15 fall in the write, 16..31 in the read, then the random phases.
  for (int at : {0, 5, 20, 33, 40, 6000}) {
    SCOPED_TRACE(at);
    BenchSink sink;
    sink.cancel_at = at;
    // A slow clock keeps the random phases going long enough to be cancelled.
    auto t = std::make_shared<double>(0);
    auto r = actions::native::disk_benchmark_with(core::host(), dir.path.string(), 16, sink, [t] { return *t += 0.001; }, log);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
    EXPECT_EQ(r.error().message, "Benchmark cancelled");
    EXPECT_EQ(sink.checks, at + 1);  // stopped at the first check that said so
    EXPECT_TRUE(folder_empty(dir.path));
  }
  EXPECT_TRUE(log.read_recent(10).empty());
}

TEST(StorageBenchmark, TakenNameSurvivesAndFailsTheRun) {
  zorq_test::TempDir dir, data;
  auto log = core::store::JsonlStore::make(data.path, "benchmarks", 200'000, 2);
  const fs::path name = dir.path / actions::native::benchmark_file_name();
  BenchSink sink;
  zorq_test::write_file(name, "user data");
  auto r = actions::native::disk_benchmark_with(core::host(), dir.path.string(), 16, sink, quarter_steps(), log);
  ASSERT_FALSE(r);
  EXPECT_EQ(zorq_test::read_file(name), "user data");
  fs::remove(name);
  // A planted link is not followed and stays.
  zorq_test::write_file(dir.path / "target", "keep");
  fs::create_symlink(dir.path / "target", name);
  r = actions::native::disk_benchmark_with(core::host(), dir.path.string(), 16, sink, quarter_steps(), log);
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_symlink(name));
  EXPECT_EQ(zorq_test::read_file(dir.path / "target"), "keep");
  EXPECT_TRUE(sink.seen.empty());
  EXPECT_TRUE(log.read_recent(10).empty());
}

TEST(StorageBenchmark, RefusedInputs) {
  zorq_test::TempDir dir, data;
  auto log = core::store::JsonlStore::make(data.path, "benchmarks", 200'000, 2);
  BenchSink sink;
  auto r = actions::native::disk_benchmark_with(core::host(), dir.path.string(), 0, sink, quarter_steps(), log);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
  r = actions::native::disk_benchmark_with(core::host(), dir.path.string(), UINT64_MAX / 256 + 1, sink, quarter_steps(), log);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
  // The executor refuses kernel folders too, whatever planned it.
  for (const char* kernel : {"/dev/shm", "/proc/self"}) {
    r = actions::native::disk_benchmark_with(core::host(), kernel, 16, sink, quarter_steps(), log);
    ASSERT_FALSE(r) << kernel;
    EXPECT_EQ(r.error().message, "Benchmarks run on a disk folder, not under /proc, /sys or /dev");
  }
  // A missing folder fails with the system's error and creates nothing.
  r = actions::native::disk_benchmark_with(core::host(), (dir.path / "missing").string(), 16, sink, quarter_steps(), log);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::NotFound);
  EXPECT_TRUE(folder_empty(dir.path));
}

TEST(StorageBenchmark, OneDecimalRounding) {
  struct Case {
    double in, out;
  };
  for (const auto& c : std::vector<Case>{{2500.4 * 4096 / 1048576, 9.8}, {0.25, 0.3}, {-0.25, -0.3}, {12.349, 12.3}})
    EXPECT_DOUBLE_EQ(actions::native::round1(c.in), c.out) << c.in;
}

}  // namespace
