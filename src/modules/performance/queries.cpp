/*
 * Ties each "performance.*" query name to its handler in one compile-time table, which queries()
 * hands out as a view.
 */
#include "modules/performance/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/performance/analysis.hpp"
#include "modules/performance/bench.hpp"
#include "modules/performance/marks.hpp"
#include "modules/row.hpp"

namespace performance {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// The rows that take a mark or run a benchmark carry no Api::read, unlike those that report;
// throttling is the one row without Windows::yes.
constexpr modules::QueryRow kRows[] = {
    {"performance.bottlenecks", adapt<&bottlenecks>(), Windows::yes, Api::read},
    {"performance.throttling", adapt<&throttling>(), Api::read},
    {"performance.compare", adapt<&compare>(arg::text<"from">, arg::text<"to">), Windows::yes, Api::read},
    {"performance.mark", adapt<&mark>(arg::text<"label">), Windows::yes},
    {"performance.marks", adapt<&marks>(), Windows::yes, Api::read},
    {"performance.benchmark_cpu", adapt<&cpu_benchmark>(), Windows::yes},
    {"performance.benchmark_mem", adapt<&mem_benchmark>(), Windows::yes},
};

}  // namespace

// The span points into static storage, so it stays valid without a copy.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace performance
