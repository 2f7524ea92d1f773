/*
 * Binds software.details to the details function as a read, taking a name and a source that
 * defaults to apt, through a static table of rows.
 */
#include "features/package_details/queries.hpp"

#include <nlohmann/json.hpp>

#include "features/package_details/details.hpp"
#include "modules/row.hpp"

namespace package_details {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"software.details", adapt<&details>(arg::text<"name">, arg::text_or<"source", "apt">), Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace package_details
