/*
 * Binds each "updates.*" query name to the function that answers it, in one constant table that
 * queries() exposes as a span. Each row pairs a name with a handler wrapped by adapt and two
 * attributes, which are the same throughout: Windows::no and Api::read.
 */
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
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// Only history and changelog pass argument readers to adapt, and these must agree with the
// handler's parameters after the host. The firmware and drivers rows carry an "updates." name but
// are answered by functions of the drivers namespace.
constexpr modules::QueryRow kRows[] = {
    {"updates.summary", adapt<&updates::summary>(), Windows::no, Api::read},
    {"updates.apt", adapt<&updates::apt_upgradable>(), Windows::no, Api::read},
    {"updates.snap", adapt<&updates::snap_refreshes>(), Windows::no, Api::read},
    {"updates.flatpak", adapt<&updates::flatpak_updates>(), Windows::no, Api::read},
    {"updates.kernels", adapt<&updates::kernels>(), Windows::no, Api::read},
    {"updates.reboot", adapt<&updates::reboot_required>(), Windows::no, Api::read},
    {"updates.release", adapt<&updates::release_upgrade>(), Windows::no, Api::read},
    {"updates.policy", adapt<&updates::policy>(), Windows::no, Api::read},
    {"updates.repo_health", adapt<&updates::repo_health>(), Windows::no, Api::read},
    {"updates.holds", adapt<&updates::holds>(), Windows::no, Api::read},
    {"updates.broken", adapt<&updates::broken>(), Windows::no, Api::read},
    {"updates.history", adapt<&updates::history>(arg::unsigned_or<"limit", 200>), Windows::no, Api::read},
    {"updates.changelog", adapt<&updates::changelog>(arg::text<"package">), Windows::no, Api::read},
    {"updates.firmware", adapt<&drivers::firmware_updates>(), Windows::no, Api::read},
    {"updates.drivers", adapt<&drivers::driver_recommendations>(), Windows::no, Api::read},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run of the program.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace updates
