#include "modules/power/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/power/battery.hpp"
#include "modules/row.hpp"

namespace power {
namespace {
using modules::adapt;
using modules::Windows;

constexpr modules::QueryRow kRows[] = {
    {"power.battery", adapt<&power::battery>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace power
