/*
 * Times fixed amounts of work on the steady clock and reports them as rates. The CPU part runs one
 * integer loop alone and then on a worker per available CPU, and compares the two; the memory part
 * times block copies, a linear read and a chase through a shuffled table. What the loops compute
 * ends up in a checksum in the answer, which gives the compiler a use for their results.
 */
#include "modules/performance/bench.hpp"

#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/numbers.hpp"

namespace performance {
using core::json;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Rounded, or null when not finite (a zero duration).
json rounded(double x, int decimals) {
  double r = core::util::round_to(x, decimals);
  return std::isfinite(r) ? json(r) : json();
}

constexpr uint64_t kSingleOps = 50'000'000;
constexpr uint64_t kWorkerOps = 25'000'000;
constexpr size_t kBuffer = 268'435'456;  // 256 MiB
constexpr size_t kTable = 16'777'216;    // entries, 64 MiB
constexpr uint64_t kChaseSteps = 5'000'000;

}  // namespace

// The seed must not be 0, because xorshift maps 0 to itself and the loop would then add up plain
// counters.
uint64_t xorshift_work(uint64_t n) {
  uint64_t s = 0x9e3779b97f4a7c15ULL, acc = 0;
  for (uint64_t i = 0; i < n; ++i) {
    s = xorshift(s);
    acc += s ^ i;
  }
  return acc;
}

unsigned available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask is asked first because it honours a restriction of this process to some
  // CPUs, while hardware_concurrency is just a hint and may answer 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

core::Envelope cpu_benchmark() {
  auto start = Clock::now();
  uint64_t single_result = xorshift_work(kSingleOps);
  double single_secs = seconds_since(start);
  // Million operations per second: 50,000,000 steps in 0.1 s give 500.
  double single = static_cast<double>(kSingleOps) / single_secs / 1e6;

  const unsigned threads = available_cpus();
  start = Clock::now();
  std::vector<std::future<uint64_t>> workers;
  workers.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      // std::launch::async demands a thread of its own; a deferred task would run one after
      // another inside get() and measure no parallel work.
      workers.push_back(std::async(std::launch::async, [] { return xorshift_work(kWorkerOps); }));
    } catch (const std::exception&) {
      // A worker that cannot start did no work: counting it would credit
      // the machine with throughput it never showed.
    }
  }
  uint64_t sum = 0;
  unsigned done = 0;
  // get() waits for each worker, so the clock must be read after this loop. A worker that threw is
  // left out of done.
  for (auto& w : workers) {
    try {
      sum += w.get();
      ++done;
    } catch (const std::exception&) {
    }
  }
  double multi_secs = seconds_since(start);
  // Eight finished workers do 200,000,000 steps; in 0.1 s that is 2000, and against a single rate
  // of 500 the scaling is 4.
  double multi = static_cast<double>(done) * static_cast<double>(kWorkerOps) / multi_secs / 1e6;

  return core::envelope::ok(json{
      {"single_mops", rounded(single, 1)},
      {"multi_mops", done ? json(rounded(multi, 1)) : json(nullptr)},
      {"threads", done},
      {"scaling", done ? json(rounded(multi / single, 2)) : json(nullptr)},
      {"checksum", sum ^ single_result},
      {"note",
       "Xorshift integer throughput in million ops/s. Compare results on this machine over time; not comparable "
       "to other benchmark suites."},
  });
}

core::AppResult<core::Envelope> mem_benchmark() {
  // All 576 MiB up front: a machine that cannot spare them gets an answer,
  // not a process killed halfway.
  std::unique_ptr<uint8_t[]> src(new (std::nothrow) uint8_t[kBuffer]);
  std::unique_ptr<uint8_t[]> dst(new (std::nothrow) uint8_t[kBuffer]);
  std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[kTable]);
  if (!src || !dst || !table)
    return core::AppError::invalid("Not enough memory for the memory benchmark (it needs 576 MiB)");
  // new[] leaves the buffers uninitialised, so writing both here takes the page faults before the
  // clock starts and not within the first copy.
  std::memset(src.get(), 1, kBuffer);
  std::memset(dst.get(), 0, kBuffer);

  auto start = Clock::now();
  for (int round = 0; round < 4; ++round) {
    std::memcpy(dst.get(), src.get(), kBuffer);
    // Each round depends on the one before, so no copy can be left out.
    src[0] = static_cast<uint8_t>(src[0] + dst[kBuffer - 1]);
    // The empty asm tells the compiler that the copied memory may be read, so the memcpy has to be
    // carried out in each round.
    asm volatile("" : : "r"(dst.get()) : "memory");
  }
  double copy_secs = seconds_since(start);

  start = Clock::now();
  uint64_t sum = 0;
  // Loading one byte in eight still touches every cache line of the buffer; the rate below counts
  // the full 256 MiB.
  for (size_t i = 0; i < kBuffer; i += 8) sum += src[i];
  double read_secs = seconds_since(start);

  for (uint32_t i = 0; i < kTable; ++i) table[i] = i;
  uint64_t s = 88172645463325252ULL;
  // A Fisher-Yates shuffle from the top down, with j between 0 and i. Swapping keeps the table a
  // permutation, so each entry remains a valid index for the chase. Stopping at 1 keeps the
  // unsigned i from wrapping.
  for (size_t i = kTable - 1; i >= 1; --i) {
    s = xorshift(s);
    size_t j = static_cast<size_t>(s % (i + 1));
    std::swap(table[i], table[j]);
  }

  start = Clock::now();
  uint32_t idx = 0;
  // Each load needs the result of the one before, so the loads cannot overlap and the time per
  // step is a latency: 0.5 s for 5,000,000 steps is 100 ns.
  for (uint64_t k = 0; k < kChaseSteps; ++k) idx = table[idx];
  double chase_secs = seconds_since(start);

  // The copy figure divides by the 4 rounds of 256 MiB, 1,073,741,824 bytes in all.
  return core::envelope::ok(json{
      {"copy_gbps", rounded(1'073'741'824.0 / copy_secs / 1e9, 2)},
      {"read_gbps", rounded(static_cast<double>(kBuffer) / read_secs / 1e9, 2)},
      {"latency_ns", rounded(chase_secs / static_cast<double>(kChaseSteps) * 1e9, 1)},
      {"checksum", sum ^ idx},
      {"buffer_mb", 256},
  });
}

}  // namespace performance
