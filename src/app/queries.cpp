/*
 * Binds the "app.*" query names to the functions that answer them in one constant table, each row
 * also saying how its arguments are read from the request JSON, and hands that table out as a span
 * for the dispatcher in query_table.cpp to search or join.
 */
#include "app/queries.hpp"

// Handlers answer JSON values by value, so the rows need the full type.
#include <nlohmann/json.hpp>

#include "app/bug_report.hpp"
#include "app/config_exchange.hpp"
#include "app/history.hpp"
#include "app/info.hpp"
#include "app/maintenance.hpp"
#include "app/plugins.hpp"
#include "app/prefs.hpp"
#include "modules/row.hpp"

namespace app {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// Names must start with "app.", the prefix kSources gives this list: home_row() would miss any
// other, and finding it would take a join of every module's rows. "app.save_prefs" takes the
// argument object whole because save_prefs() picks out "prefs" itself. Rows without an Api value
// keep QueryRow's default.
constexpr modules::QueryRow kRows[] = {
    {"app.capabilities", adapt<&app::capabilities>(), Windows::yes, Api::read},
    {"app.prefs", adapt<&app::prefs_value>(), Windows::yes},
    {"app.save_prefs", adapt<&app::save_prefs>(arg::whole), Windows::yes},
    {"app.reset_prefs", adapt<&app::reset_prefs>(), Windows::yes},
    {"app.diagnostics", adapt<&app::diagnostics>(), Windows::yes, Api::read},
    {"app.history", adapt<&app::history>(arg::unsigned_or<"limit", 300>), Windows::yes, Api::read},
    {"app.audit", adapt<&app::audit>(arg::unsigned_or<"limit", 300>), Windows::yes, Api::read},
    {"app.maintenance", adapt<&app::maintenance>(), Windows::yes},
    {"app.version", adapt<&app::version>(), Windows::yes, Api::read},
    {"app.first_run", adapt<&app::first_run>(), Windows::yes},
    {"app.export_config", adapt<&app::export_config>(arg::text<"dest">, arg::flag<"include_secrets">), Windows::yes},
    {"app.import_config", adapt<&app::import_config>(arg::text<"path">), Windows::yes},
    {"app.bug_report", adapt<&app::bug_report>(arg::text<"dest">, arg::text_or<"description", "">), Windows::no},
    {"app.plugins", adapt<&app::plugins>(), Windows::no},
    {"app.plugin_install", adapt<&app::plugin_install>(arg::text<"path">), Windows::no},
    {"app.plugin_remove", adapt<&app::plugin_remove>(arg::text<"id">), Windows::no},
    {"app.plugin_run", adapt<&app::plugin_run>(arg::text<"id">), Windows::no},
};

}  // namespace

// The span stays valid for the whole run, since kRows has static storage.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace app
