/*
 * Holds the table that ties each "devtools.*" query name to the function answering it, with an Api
 * class for the call. adapt<> wraps each function so that differing signatures fit one row type,
 * and queries() hands the table out as a view.
 */
#include "modules/devtools/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/devtools/caches.hpp"
#include "modules/settings/environment.hpp"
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
using modules::Api;
namespace arg = modules::arg;

// "devtools.env" and "devtools.path" are answered by the settings module. Only "devtools.projects"
// takes an argument, the text "path"; it and "devtools.venvs" are the two rows under Api::files.
constexpr modules::QueryRow kRows[] = {
    {"devtools.env", adapt<&settings::env>(), Api::read},
    {"devtools.path", adapt<&settings::path>(), Api::read},
    {"devtools.inventory", adapt<&inventory>(), Api::read},
    {"devtools.node_versions", adapt<&node_versions>(), Api::read},
    {"devtools.sdks", adapt<&sdks>(), Api::read},
    {"devtools.venvs", adapt<&venvs>(), Api::files},
    {"devtools.caches", adapt<&caches>(), Api::read},
    {"devtools.git", adapt<&git>(), Api::read},
    {"devtools.health", adapt<&health>(), Api::read},
    {"devtools.projects", adapt<&projects>(arg::text("path")), Api::files},
    {"devtools.databases", adapt<&databases>(), Api::read},
    {"devtools.ports", adapt<&ports>(), Api::read},
    {"devtools.processes", adapt<&processes>(), Api::read},
    {"devtools.updates", adapt<&updates>(), Api::read},
};

}  // namespace

// The span points into kRows, which has static storage, so callers may keep it.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace devtools
