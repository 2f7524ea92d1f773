/*
 * Binds two query names to the functions that answer them and hands out the static table as a
 * span; "metrics.history" takes a text argument "range" with "1h" as its default.
 */
#include "modules/metrics/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/metrics/live.hpp"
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
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace metrics
