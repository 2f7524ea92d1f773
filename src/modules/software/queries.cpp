#include "modules/software/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/mod.hpp"
#include "modules/row.hpp"
#include "modules/software/appimage.hpp"
#include "modules/software/apps.hpp"
#include "modules/software/apt.hpp"
#include "modules/software/details.hpp"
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
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"software.apt", adapt<&apt_installed>()},
    {"software.snap", adapt<&snaps>()},
    {"software.snap_connections", adapt<&snap_connections>(arg::text("name"))},
    {"software.flatpak", adapt<&flatpaks>()},
    {"software.flatpak_remotes", adapt<&flatpak_remotes>()},
    {"software.flatpak_permissions", adapt<&flatpak_permissions>(arg::text("app"))},
    {"software.appimage", adapt<&appimages>()},
    {"software.repos", adapt<&repos>()},
    {"software.history", adapt<&history>()},
    {"software.orphans", adapt<&orphans>()},
    {"software.failed", adapt<&failed_installs>()},
    {"software.licenses", adapt<&licenses>()},
    {"software.search", adapt<&search>(arg::text("q"), arg::text_or("source", "apt"))},
    {"software.details", adapt<&details>(arg::text("name"), arg::text_or("source", "apt"))},
    {"software.manifest", adapt<&manifest>()},
    {"software.launchers", adapt<&launchers>()},
    {"software.apps", adapt<&apps>()},
    {"software.categories", adapt<&categories>()},
    {"software.unused", adapt<&unused>(arg::unsigned_or("days", 90))},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace software
