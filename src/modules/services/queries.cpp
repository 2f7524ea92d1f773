/*
 * Connects each "services.*" query name to the handler that answers it. The table is constant, and
 * queries() hands it out for a dispatcher to search.
 */
#include "modules/services/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/services/advice.hpp"
#include "modules/services/boot.hpp"
#include "modules/services/cron.hpp"
#include "modules/services/details.hpp"
#include "modules/services/health.hpp"
#include "modules/services/list.hpp"
#include "modules/services/startup.hpp"

namespace services {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

core::Envelope failed_here() { return failed(); }
core::Envelope timers_here() { return timers(); }
core::Envelope heavy_here() { return heavy(); }
core::Envelope boot_here() { return boot(); }
core::Envelope recommendations_here() { return recommendations(); }

// The arguments of a row stand in the order of the handler's parameters after the host, so
// changing a signature means changing its row. Every row is marked as a read. A "lines" value for
// the logs passes through log_line_count later, which holds it to its range.
constexpr modules::QueryRow kRows[] = {
    {"services.list", adapt<&list>(arg::flag("user")), Api::read},
    {"services.details", adapt<&details>(arg::text("unit"), arg::flag("user")), Api::read},
    {"services.deps", adapt<&deps>(arg::text("unit"), arg::flag("user")), Api::read},
    {"services.logs", adapt<&logs>(arg::text("unit"), arg::flag("user"), arg::unsigned_or("lines", 200)), Api::read},
    {"services.failed", adapt<&failed_here>(), Api::read},
    {"services.timers", adapt<&timers_here>(), Api::read},
    {"services.heavy", adapt<&heavy_here>(), Api::read},
    {"services.startup", adapt<&startup_apps>(), Api::read},
    {"services.cron", adapt<&cron>(), Api::read},
    {"services.boot", adapt<&boot_here>(), Api::read},
    {"services.recommendations", adapt<&recommendations_here>(), Api::read},
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace services
