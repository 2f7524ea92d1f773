/*
 * Ties the "alerts.*" query names to the functions that answer them. A call finds its function
 * through a row of the table, where adapt wraps it; the functions that take JSON arguments get
 * arg::whole.
 */
#include "features/alerts/queries.hpp"

#include <nlohmann/json.hpp>

#include "features/alerts/inbox.hpp"
#include "features/alerts/rules.hpp"
#include "modules/row.hpp"

namespace alerts {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

// queries() hands out this table alone, so a function without a row here is not offered.
constexpr modules::QueryRow kRows[] = {
    {"alerts.list", adapt<&alerts::list>(), modules::Windows::yes, Api::read},
    {"alerts.mark", adapt<&alerts::mark>(arg::whole), modules::Windows::yes},
    {"alerts.clear", adapt<&alerts::clear>(), modules::Windows::yes},
    {"alerts.rules", adapt<&alerts::rules>(), modules::Windows::yes, Api::read},
    {"alerts.save_rules", adapt<&alerts::save_rules>(arg::whole), modules::Windows::yes},
    {"alerts.test", adapt<&alerts::test>(), modules::Windows::yes},
    {"alerts.test_webhook", adapt<&alerts::test_webhook>(), modules::Windows::yes},
    {"alerts.webhook_log", adapt<&alerts::webhook_log>(), modules::Windows::yes, Api::read},
};

}  // namespace

// The span points at static storage and stays valid.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace alerts
