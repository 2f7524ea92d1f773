#pragma once
// Two quick micro-benchmarks for comparing this machine with itself over
// time: integer throughput and memory bandwidth and latency. Both run on the
// calling thread (the CPU one with a worker per available CPU as well).
#include <cstdint>

#include "core/envelope.hpp"
#include "core/error.hpp"

namespace performance {

// One step of the generator both benchmarks use.
constexpr uint64_t xorshift(uint64_t s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}
// The measured loop: n steps from a fixed seed, summed with wrap-around.
uint64_t xorshift_work(uint64_t n);

// Logical CPUs this process may run on; 1 when unknown.
unsigned available_cpus();

// "performance.benchmark_cpu".
core::Envelope cpu_benchmark();
// "performance.benchmark_mem"; an error when its 576 MiB cannot be had.
core::AppResult<core::Envelope> mem_benchmark();

}  // namespace performance
