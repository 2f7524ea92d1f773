#include "modules/logs/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/logs/app_logs.hpp"
#include "modules/logs/boots.hpp"
#include "modules/logs/crashes.hpp"
#include "modules/logs/diagnostics.hpp"
#include "modules/logs/issues.hpp"
#include "modules/logs/report.hpp"
#include "modules/logs/journal.hpp"
#include "modules/row.hpp"

namespace logs {
namespace {
using modules::adapt;
using modules::Windows;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"logs.query", adapt<&logs::query>(arg::whole()), Windows::no},
    {"logs.boots", adapt<&logs::boots>(), Windows::no},
    {"logs.crashes", adapt<&logs::crashes>(), Windows::no},
    {"logs.app_logs", adapt<&logs::app_logs>(), Windows::no},
    {"logs.read_app_log", adapt<&logs::read_app_log>(arg::text("path")), Windows::no},
    {"logs.issues", adapt<&logs::issues>(), Windows::no},
    {"logs.recommendations", adapt<&logs::recommendations>(), Windows::no},
    {"logs.repair_history", adapt<&logs::repair_history>(), Windows::no},
    {"logs.report", adapt<&logs::report>(), Windows::no},
    {"logs.diag_history", adapt<&logs::diag_history>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace logs
