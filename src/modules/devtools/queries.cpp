#include "modules/devtools/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/devtools/environment.hpp"
#include "modules/devtools/inventory.hpp"
#include "modules/devtools/sdks.hpp"
#include "modules/row.hpp"

namespace devtools {
namespace {
using modules::adapt;

core::Envelope env_here() { return env("/"); }
core::Envelope inventory_here() { return inventory("/"); }
core::Envelope sdks_here() { return sdks("/"); }

constexpr modules::QueryRow kRows[] = {
    {"devtools.env", adapt<&env_here>()},
    {"devtools.path", adapt<&path>()},
    {"devtools.inventory", adapt<&inventory_here>()},
    {"devtools.node_versions", adapt<&node_versions>()},
    {"devtools.sdks", adapt<&sdks_here>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace devtools
