/*
 * Ties the "alerts.*" query names to the functions that answer them, as one constant table handed
 * out through an accessor.
 */
#include "modules/notifications/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/notifications/centre.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"
#include "modules/row.hpp"

namespace notifications {
namespace {
using modules::adapt;
namespace arg = modules::arg;

// The rows that pass arg::whole() say how their argument is taken; the others leave it to the
// default of adapt.
constexpr modules::QueryRow kRows[] = {
    {"alerts.list", adapt<&notifications::list>()},
    {"alerts.mark", adapt<&notifications::mark>(arg::whole())},
    {"alerts.clear", adapt<&notifications::clear>()},
    {"alerts.rules", adapt<&notifications::rules>()},
    {"alerts.save_rules", adapt<&notifications::save_rules>(arg::whole())},
    {"alerts.test", adapt<&notifications::test>()},
    {"alerts.test_webhook", adapt<&notifications::test_webhook>()},
    {"alerts.webhook_log", adapt<&notifications::webhook_log>()},
};

}  // namespace

// The span views static storage, so it stays valid until the process ends and need not be copied.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace notifications
