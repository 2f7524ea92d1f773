#include "modules/logs/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/logs/app_logs.hpp"
#include "modules/logs/boots.hpp"
#include "modules/logs/crashes.hpp"
#include "modules/logs/journal.hpp"
#include "modules/row.hpp"

namespace logs {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// The row reads the line count, so a wrongly typed one is refused as on
// every row; the journal's reading of the arguments then bounds it.
core::Envelope query_row(const core::Host& host, uint64_t /*lines*/, const core::json& args) {
  return query(host, args);
}

constexpr modules::QueryRow kRows[] = {
    {"logs.query", adapt<&query_row>(arg::unsigned_or<"lines", 500>, arg::whole), Windows::no, Api::read},
    {"logs.boots", adapt<&logs::boots>(), Windows::no, Api::read},
    {"logs.crashes", adapt<&logs::crashes>(), Windows::no, Api::read},
    {"logs.app_logs", adapt<&logs::app_logs>(), Windows::no, Api::read},
    {"logs.read_app_log", adapt<&logs::read_app_log>(arg::text<"path">), Windows::no, Api::files},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace logs
