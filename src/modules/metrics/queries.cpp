#include "modules/metrics/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/metrics/analysis.hpp"
#include "modules/metrics/bench.hpp"
#include "modules/metrics/live.hpp"
#include "modules/metrics/marks.hpp"
#include "modules/row.hpp"

namespace metrics {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"metrics.current", adapt<&metrics::current>(), Windows::yes, Api::read},
    {"metrics.history", adapt<&metrics::history>(arg::text_or<"range", "1h">), Windows::yes, Api::read},
    {"storage.io", adapt<&metrics::disk_io>(), Windows::yes, Api::read},
    {"performance.bottlenecks", adapt<&metrics::bottlenecks>(), Windows::yes, Api::read},
    {"performance.throttling", adapt<&metrics::throttling>(), Api::read},
    {"performance.compare", adapt<&metrics::compare>(arg::text<"from">, arg::text<"to">), Windows::yes, Api::read},
    {"performance.mark", adapt<&metrics::mark>(arg::text<"label">), Windows::yes},
    {"performance.marks", adapt<&metrics::marks>(), Windows::yes, Api::read},
    {"performance.benchmark_cpu", adapt<&metrics::cpu_benchmark>(), Windows::yes},
    {"performance.benchmark_mem", adapt<&metrics::mem_benchmark>(), Windows::yes},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace metrics
