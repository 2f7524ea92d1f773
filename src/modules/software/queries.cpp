/*
 * Ties the names of the software queries to the functions that answer them. Each row of one
 * constant table pairs a public name with an adapted handler and an Api value, and queries hands
 * out a view of that table. Handlers such as launchers, licenses and manifest take just the host;
 * a few rows also declare named arguments for their handler.
 */
#include "modules/software/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/mod.hpp"
#include "modules/row.hpp"
#include "modules/software/appimage.hpp"
#include "modules/software/apps.hpp"
#include "modules/software/apt.hpp"
#include "modules/software/flatpak.hpp"
#include "modules/software/history.hpp"
#include "modules/software/licenses.hpp"
#include "modules/software/manifest.hpp"
#include "modules/software/repair.hpp"
#include "modules/software/repos.hpp"
#include "modules/software/search.hpp"
#include "modules/software/launchers.hpp"
#include "modules/software/snapd_queries.hpp"

namespace software {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

// The text in arg::text or arg::text_or is the argument's name. The _or forms also carry a
// fallback: "source" falls back to "apt" and "days" to 90.
constexpr modules::QueryRow kRows[] = {
    {"software.apt", adapt<&apt_installed>(), Api::read},
    {"software.snap", adapt<&snaps>(), Api::read},
    {"software.snap_connections", adapt<&snap_connections>(arg::text<"name">), Api::read},
    {"software.flatpak", adapt<&flatpaks>(), Api::read},
    {"software.flatpak_remotes", adapt<&flatpak_remotes>(), Api::read},
    {"software.flatpak_permissions", adapt<&flatpak_permissions>(arg::text<"app">), Api::read},
    {"software.appimage", adapt<&appimages>(), Api::files},
    {"software.repos", adapt<&repos>(), Api::read},
    {"software.history", adapt<&history>(), Api::read},
    {"software.orphans", adapt<&orphans>(), Api::read},
    {"software.failed", adapt<&failed_installs>(), Api::read},
    {"software.licenses", adapt<&licenses>(), Api::read},
    {"software.search", adapt<&search>(arg::text<"q">, arg::text_or<"source", "apt">), Api::read},
    {"software.manifest", adapt<&manifest>(), Api::read},
    {"software.launchers", adapt<&launchers>(), Api::files},
    {"software.apps", adapt<&apps>(), Api::files},
    {"software.categories", adapt<&categories>(), Api::files},
    {"software.unused", adapt<&unused>(arg::unsigned_or<"days", 90>), Api::read},
};

}  // namespace

// The view stays valid for the whole run because the table has static storage.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace software
