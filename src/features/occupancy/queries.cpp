/*
 * Maps the occupancy queries to their handlers in a constant table.
 */
#include "features/occupancy/queries.hpp"

#include <nlohmann/json.hpp>

#include "features/occupancy/ownership.hpp"
#include "features/occupancy/usage.hpp"
#include "modules/row.hpp"

namespace occupancy {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

// Only the ownership row takes an argument, the text "path", and it alone is under Api::files.
constexpr modules::QueryRow kRows[] = {
    {"users.resources", adapt<&resources>(), Api::read},
    {"users.disk", adapt<&disk_usage>(), Api::read},
    {"users.ownership", adapt<&ownership>(arg::text<"path">), Api::files},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace occupancy
