// The thread "metrics": its cycle, the interval limits, the delivery of
// each sample and a prompt end at shutdown; and the benchmarks' fixed sums.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/performance/bench.hpp"
#include "features/alerts/sampler.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

TEST(MetricsSampler, IntervalLimits) {
  EXPECT_EQ(alerts::interval_secs(0), 1u);
  EXPECT_EQ(alerts::interval_secs(2), 2u);
  EXPECT_EQ(alerts::interval_secs(60), 60u);
  // Values outside 1 to 60 seconds are moved to the nearer end: 0 becomes 1 and 600 becomes 60.
  EXPECT_EQ(alerts::interval_secs(600), 60u);
}

TEST(MetricsSampler, CycleDropsTheFirstSampleAndReadsTheIntervalEachTime) {
  int taken = 0;
  std::vector<int64_t> delivered;
  std::vector<std::chrono::seconds> waits;
  std::vector<uint64_t> prefs = {0, 5, 600};
  size_t cycle = 0;
  alerts::SamplerDeps d;
  d.sample = [&] {
    metrics::Sample s;
    s.ts = ++taken;
    // An exception from one sample must not end the loop; that cycle delivers nothing but still
    // waits.
    if (taken == 3) throw std::runtime_error("one bad cycle");
    return s;
  };
  // The last preference is repeated once the list runs out, so 0, 5, 600 and 600 give the waits 1,
  // 5, 60 and 60 seconds.
  d.interval_pref = [&] { return prefs[std::min(cycle, prefs.size() - 1)]; };
  d.wait = [&](std::chrono::seconds s) {
    waits.push_back(s);
    // True means go on. The fourth wait returns false and ends the loop, and as a sample is taken
    // before each wait, four are taken in all.
    return ++cycle <= 3;
  };
  d.deliver = [&](const metrics::Sample& s) { delivered.push_back(s.ts); };
  alerts::sampler_loop(d);
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s, 5s, 60s, 60s}));
  EXPECT_EQ(taken, 4);
  EXPECT_EQ(delivered, (std::vector<int64_t>{2, 4}));  // not the first; the failed cycle is skipped
}

TEST(MetricsSampler, StopsPromptlyWhileWaiting) {
  // The sampler's thread uses the mutex, the condition and the counter, so they are declared
  // before the thread object and outlive it.
  std::mutex m;
  std::condition_variable cv;
  int taken = 0;
  alerts::SamplerThread t;
  alerts::SamplerDeps d;
  d.sample = [&] {
    std::lock_guard g(m);
    ++taken;
    cv.notify_all();
    return metrics::Sample{};
  };
  d.interval_pref = [] { return uint64_t{60}; };
  d.deliver = [](const metrics::Sample&) {};
  ASSERT_TRUE(t.start(d));
  {
    std::unique_lock g(m);
    // Waiting for the first sample lets the stop reach a thread that has begun its cycle. The 10 s
    // limit turns a thread that never samples into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(g, 10s, [&] { return taken == 1; }));
  }
  EXPECT_TRUE(t.running());
  t.stop();
  // Well within the 60 s the thread was asked to sleep.
  EXPECT_TRUE(t.wait_stopped(10s));
  EXPECT_FALSE(t.running());
  EXPECT_EQ(taken, 1);
  EXPECT_FALSE(t.start(d));  // a stopped sampler stays stopped
}

TEST(MetricsBenchmarks, FixedWork) {
  EXPECT_EQ(performance::xorshift_work(25'000'000), 5'268'188'404'467'972'957ULL);
  EXPECT_EQ(performance::xorshift_work(50'000'000), 9'150'539'601'856'942'982ULL);
  EXPECT_GE(performance::available_cpus(), 1u);
  json cpu = performance::cpu_benchmark().value["data"];
  uint64_t n = cpu["threads"];
  EXPECT_EQ(n, performance::available_cpus());
  // The result for 25,000,000 steps is multiplied by the thread count, wrapping modulo 2^64, and
  // XORed with the result for 50,000,000 steps. The checksum thus depends on the number of CPUs
  // and on nothing else.
  EXPECT_EQ(cpu["checksum"], (n * 5'268'188'404'467'972'957ULL) ^ 9'150'539'601'856'942'982ULL);
  EXPECT_EQ(cpu["note"],
            "Xorshift integer throughput in million ops/s. Compare results on this machine over time; not comparable "
            "to other benchmark suites.");
}

}  // namespace
