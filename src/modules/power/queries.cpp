/*
 * Binds each "power.*" query name to the function that answers it, in one constant table that is
 * handed out as a view. The adapter gives functions of different shape, with or without a host,
 * the same row form.
 */
#include "modules/power/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/power/advice.hpp"
#include "modules/power/battery.hpp"
#include "modules/power/history.hpp"
#include "modules/power/profiles.hpp"
#include "modules/power/schedule.hpp"
#include "modules/power/settings.hpp"
#include "modules/row.hpp"

namespace power {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;

// Each address must name a single function, so an overload of one of these would make its row
// ambiguous.
constexpr modules::QueryRow kRows[] = {
    {"power.battery", adapt<&power::battery>(), Windows::no, Api::read},
    {"power.history", adapt<&power::history>(), Windows::no, Api::read},
    {"power.profiles", adapt<&power::profiles>(), Windows::no, Api::read},
    {"power.settings", adapt<&power::settings>(), Windows::no, Api::read},
    {"power.consumers", adapt<&power::consumers>(), Windows::no, Api::read},
    {"power.recommendations", adapt<&power::recommendations>(), Windows::no, Api::read},
    {"power.schedule", adapt<&power::scheduled>(), Windows::no, Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace power
