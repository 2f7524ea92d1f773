#include "modules/updates/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/drivers/drivers.hpp"
#include "modules/drivers/firmware.hpp"
#include "modules/row.hpp"
#include "modules/updates/counts.hpp"
#include "modules/updates/history.hpp"
#include "modules/updates/holds.hpp"
#include "modules/updates/kernels.hpp"
#include "modules/updates/policy.hpp"
#include "modules/updates/reboot.hpp"
#include "modules/updates/repo_health.hpp"
#include "modules/updates/sources.hpp"

namespace updates {
namespace {
using modules::adapt;
using modules::Windows;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"updates.summary", adapt<&updates::summary>(), Windows::no},
    {"updates.apt", adapt<&updates::apt_upgradable>(), Windows::no},
    {"updates.snap", adapt<&updates::snap_refreshes>(), Windows::no},
    {"updates.flatpak", adapt<&updates::flatpak_updates>(), Windows::no},
    {"updates.kernels", adapt<&updates::kernels>(), Windows::no},
    {"updates.reboot", adapt<&updates::reboot_required>(), Windows::no},
    {"updates.release", adapt<&updates::release_upgrade>(), Windows::no},
    {"updates.policy", adapt<&updates::policy>(), Windows::no},
    {"updates.repo_health", adapt<&updates::repo_health>(), Windows::no},
    {"updates.holds", adapt<&updates::holds>(), Windows::no},
    {"updates.broken", adapt<&updates::broken>(), Windows::no},
    {"updates.history", adapt<&updates::history>(arg::unsigned_or("limit", 200)), Windows::no},
    {"updates.changelog", adapt<&updates::changelog>(arg::text("package")), Windows::no},
    {"updates.firmware", adapt<&drivers::firmware_updates>(), Windows::no},
    {"updates.drivers", adapt<&drivers::driver_recommendations>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace updates
