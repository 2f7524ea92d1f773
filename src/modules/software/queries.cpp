#include "modules/software/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/mod.hpp"
#include "modules/row.hpp"
#include "modules/software/apps.hpp"
#include "modules/software/launchers.hpp"

namespace software {
namespace {
using modules::adapt;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"software.launchers", adapt<&launchers>()},
    {"software.apps", adapt<&apps>()},
    {"software.categories", adapt<&categories>()},
    {"software.unused", adapt<&unused>(arg::unsigned_or("days", 90))},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace software
