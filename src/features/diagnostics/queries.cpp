/*
 * Ties the names of the diagnostics queries to the functions that answer them. The table is a
 * compile-time constant and is handed out as a span over static storage, so a caller may keep the
 * span while the program runs.
 */
#include "features/diagnostics/queries.hpp"

#include <nlohmann/json.hpp>

#include "features/diagnostics/diagnostics.hpp"
#include "features/diagnostics/issues.hpp"
#include "features/diagnostics/report.hpp"
#include "modules/row.hpp"

namespace diagnostics {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;

constexpr modules::QueryRow kRows[] = {
    {"logs.issues", adapt<&issues>(), Windows::no, Api::read},
    {"logs.recommendations", adapt<&recommendations>(), Windows::no, Api::read},
    {"logs.repair_history", adapt<&repair_history>(), Windows::no, Api::read},
    {"logs.report", adapt<&report>(), Windows::no, Api::read},
    {"logs.diag_history", adapt<&diag_history>(), Windows::no, Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace diagnostics
