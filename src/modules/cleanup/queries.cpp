/*
 * Ties each "cleanup.*" query name to the function that answers it. adapt brings functions with
 * different parameters into one row type, and queries() hands the table out as a span over
 * constant data, so it stays valid for the whole run. Only cleanup.set_exclusions, which writes,
 * names no Api scope.
 */
#include "modules/cleanup/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/cleanup/history.hpp"
#include "modules/cleanup/leftovers.hpp"
#include "modules/cleanup/scan.hpp"
#include "modules/cleanup/shortcuts.hpp"
#include "modules/mod.hpp"
#include "modules/row.hpp"

namespace cleanup {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

// For the local API: both show file names of the home folder, so they need
// the "files" scope.
constexpr modules::QueryRow kRows[] = {
    {"cleanup.orphaned_data", adapt<&orphaned_data>(), Api::files},
    {"cleanup.broken_shortcuts", adapt<&broken_shortcuts>(), Api::files},
    {"cleanup.scan", adapt<&scan>(), Api::files},
    {"cleanup.items", adapt<&items>(arg::text<"category">), Api::files},
    {"cleanup.history", adapt<&history>(), Api::read},
    {"cleanup.exclusions", adapt<&exclusions>(), Api::read},
    {"cleanup.set_exclusions", adapt<&set_exclusions>(arg::whole)},
    {"cleanup.recommendations", adapt<&recommendations>(), Api::read},
    {"cleanup.fragmentation", adapt<&fragmentation>(), Api::read},
};

}  // namespace

// The table itself is local to this file.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace cleanup
