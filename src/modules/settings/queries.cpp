#include "modules/settings/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/settings/boot.hpp"
#include "modules/settings/desktop.hpp"
#include "modules/settings/host.hpp"
#include "modules/settings/panels.hpp"
#include "modules/settings/system_conf.hpp"
#include "modules/settings/snapshots.hpp"

namespace settings {
namespace {
using modules::adapt;
using modules::Api;

constexpr modules::QueryRow kRows[] = {
    {"settings.system", adapt<&system>(), Api::read},
    {"settings.timezones", adapt<&timezones>(), Api::read},
    {"settings.locales", adapt<&locales>(), Api::read},
    {"settings.boot", adapt<&boot>(), Api::read},
    {"settings.kernel_params", adapt<&kernel_params>(), Api::read},
    {"settings.systemd", adapt<&systemd_conf>(), Api::read},
    {"settings.environment", adapt<&environment>(), Api::read},
    {"settings.desktop", adapt<&desktop>(), Api::read},
    {"settings.panels", adapt<&panels>(), Api::read},
    // For the local API: config_snapshot writes and is not served, and
    // config_compare with "current" on either side stores a snapshot, so the
    // API refuses that form; the window and the command line keep it.
    {"settings.config_snapshot", adapt<&config_snapshot>()},
    {"settings.config_snapshots", adapt<&config_snapshots>(), Api::read},
    {"settings.config_compare", adapt<&config_compare>(modules::arg::text("a"), modules::arg::text("b")), Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace settings
