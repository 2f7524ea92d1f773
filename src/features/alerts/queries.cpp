#include "features/alerts/queries.hpp"

#include <nlohmann/json.hpp>

#include "features/alerts/rules.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/row.hpp"

namespace alerts {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"alerts.list", adapt<&notifications::list>(), modules::Windows::yes, Api::read},
    {"alerts.mark", adapt<&notifications::mark>(arg::whole), modules::Windows::yes},
    {"alerts.clear", adapt<&notifications::clear>(), modules::Windows::yes},
    {"alerts.rules", adapt<&alerts::rules>(), modules::Windows::yes, Api::read},
    {"alerts.save_rules", adapt<&alerts::save_rules>(arg::whole), modules::Windows::yes},
    {"alerts.test", adapt<&notifications::test>(), modules::Windows::yes},
    {"alerts.test_webhook", adapt<&notifications::test_webhook>(), modules::Windows::yes},
    {"alerts.webhook_log", adapt<&notifications::webhook_log>(), modules::Windows::yes, Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace alerts
