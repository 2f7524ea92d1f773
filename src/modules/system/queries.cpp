#include "modules/system/queries.hpp"

// Handlers answer JSON values by value, so the rows need the full type.
#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/system/overview.hpp"

namespace modules::system {
namespace {

// The Windows build answers it with its own variant of the same keys.
constexpr modules::QueryRow kRows[] = {
    {"system.overview", adapt<&overview>(), Windows::yes, Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace modules::system
