#include "modules/devtools/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/devtools/caches.hpp"
#include "modules/devtools/environment.hpp"
#include "modules/devtools/git.hpp"
#include "modules/devtools/health.hpp"
#include "modules/devtools/inventory.hpp"
#include "modules/devtools/projects.hpp"
#include "modules/devtools/sdks.hpp"
#include "modules/devtools/services.hpp"
#include "modules/devtools/updates.hpp"
#include "modules/devtools/venvs.hpp"
#include "modules/row.hpp"

namespace devtools {
namespace {
using modules::adapt;
namespace arg = modules::arg;

core::Envelope env_here() { return env("/"); }
core::Envelope inventory_here() { return inventory("/"); }
core::Envelope sdks_here() { return sdks("/"); }
core::Envelope caches_here() { return caches("/"); }
core::Envelope git_here() { return git("/"); }
core::Envelope health_here() { return health("/"); }
core::Envelope updates_here() { return updates("/"); }

constexpr modules::QueryRow kRows[] = {
    {"devtools.env", adapt<&env_here>()},
    {"devtools.path", adapt<&path>()},
    {"devtools.inventory", adapt<&inventory_here>()},
    {"devtools.node_versions", adapt<&node_versions>()},
    {"devtools.sdks", adapt<&sdks_here>()},
    {"devtools.venvs", adapt<&venvs>()},
    {"devtools.caches", adapt<&caches_here>()},
    {"devtools.git", adapt<&git_here>()},
    {"devtools.health", adapt<&health_here>()},
    {"devtools.projects", adapt<&projects>(arg::text("path"))},
    {"devtools.databases", adapt<&databases>()},
    {"devtools.ports", adapt<&ports>()},
    {"devtools.processes", adapt<&processes>()},
    {"devtools.updates", adapt<&updates_here>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace devtools
