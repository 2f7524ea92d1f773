#include "features/summary/queries.hpp"

// Handlers answer JSON values by value, so the rows need the full type.
#include <nlohmann/json.hpp>

#include "features/summary/summary.hpp"
#include "modules/row.hpp"

namespace summary {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;

// The Windows build answers it with its own variant of the same keys.
constexpr modules::QueryRow kRows[] = {
    {"system.summary", adapt<&summary>(), Windows::yes, Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace summary
