/*
 * Binds the four "changes.*" query names to their handlers; the looks are marked Api::read, while
 * the checks, which can replace a stored baseline, carry no such mark.
 */
#include "modules/changes/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/changes/watch.hpp"
#include "modules/row.hpp"

namespace changes {
namespace {
using modules::adapt;
using modules::Api;

constexpr modules::QueryRow kRows[] = {
    {"changes.hardware", adapt<&hardware>(), Api::read},
    {"changes.hardware_check", adapt<&hardware_check>()},
    {"changes.permissions", adapt<&permissions>(), Api::read},
    {"changes.permissions_check", adapt<&permissions_check>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace changes
