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

core::Envelope disk_here() { return disk_usage(Host::current()); }
core::Envelope ownership_here(std::string_view path) { return ownership(path, Host::current()); }

constexpr modules::QueryRow kRows[] = {
    {"users.resources", adapt<&resources>(), Api::read},
    {"users.disk", adapt<&disk_here>(), Api::read},
    {"users.ownership", adapt<&ownership_here>(arg::text<"path">), Api::files},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace occupancy
