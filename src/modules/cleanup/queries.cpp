#include "modules/cleanup/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/cleanup/leftovers.hpp"
#include "modules/cleanup/shortcuts.hpp"
#include "modules/mod.hpp"
#include "modules/row.hpp"

namespace cleanup {
namespace {
using modules::adapt;

// For the local API: both show file names of the home folder, so they need
// the "files" scope.
constexpr modules::QueryRow kRows[] = {
    {"cleanup.orphaned_data", adapt<&orphaned_data>()},
    {"cleanup.broken_shortcuts", adapt<&broken_shortcuts>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace cleanup
