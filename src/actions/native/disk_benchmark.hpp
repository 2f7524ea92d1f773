#pragma once
// How fast the disk under a folder writes and reads: sequential 1 MiB blocks,
// then random 4 KiB reads and writes at queue depth one, on a private file
// that exists only for the run. The in-process executor of "disk_benchmark".
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"
#include "core/tasks.hpp"

namespace actions::native {

// storage/benchmarks.jsonl of the data folder.
core::store::JsonlStore benchmark_log();

// Kernel views and devices hold no disk to measure.
inline constexpr const char* kKernelFolderRefusal = "Benchmarks run on a disk folder, not under /proc, /sys or /dev";

// The name of the test file in the chosen folder.
std::string benchmark_file_name();

// One decimal, halves away from zero.
double round1(double x);

// A monotonic clock in seconds; the random phases are timed with it.
using BenchClock = std::function<double()>;
double steady_seconds();

// {"benchmark", "verification"}; the result is appended to `log`.
core::AppResult<core::json> disk_benchmark_with(const core::Host& host, const std::string& dir, uint64_t size_mb,
                                                core::tasks::ProgressSink& sink, const BenchClock& random_clock,
                                                const core::store::JsonlStore& log);
core::AppResult<core::json> disk_benchmark(const core::Host& host, const std::string& dir, uint64_t size_mb,
                                           core::tasks::ProgressSink& sink);

}  // namespace actions::native
