/*
 * Binds the "reports." query names to the functions that answer them. Each table row pairs a name
 * with an adapted function and the arguments to pass it, and queries() hands the table out.
 */
#include "features/reports/queries.hpp"

#include <nlohmann/json.hpp>

#include "features/reports/export.hpp"
#include "features/reports/report.hpp"
#include "features/reports/saved.hpp"
#include "modules/row.hpp"

namespace reports {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

core::json list() { return catalog(); }
// Wraps the JSON reply in an Envelope, the type the adapted row returns, and passes an error on
// unchanged.
core::AppResult<core::Envelope> generate_row(const core::Host& host, std::string_view kind, const core::json& args) {
  auto r = generate(host, kind, args);
  if (!r) return std::move(r).error();
  return core::Envelope{std::move(r).value()};
}

// reports.export is the one row without Api::read.
constexpr modules::QueryRow kRows[] = {
    {"reports.list", adapt<&list>(), Api::read},
    {"reports.generate", adapt<&generate_row>(arg::text<"kind">, arg::whole), Api::read},
    {"reports.export", adapt<&export_report>(arg::text<"kind">, arg::text<"format">, arg::text<"dest">, arg::whole)},
    {"reports.saved", adapt<&saved>(), Api::read},
    {"reports.history", adapt<&change_history>(arg::unsigned_or<"limit", 500>, arg::optional_text<"module">),
     Api::read},
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace reports
