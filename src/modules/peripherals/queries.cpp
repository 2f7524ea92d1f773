#include "modules/peripherals/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/peripherals/displays.hpp"
#include "modules/peripherals/night_light.hpp"
#include "modules/row.hpp"

namespace peripherals {
namespace {
using modules::adapt;
using modules::Windows;

constexpr modules::QueryRow kRows[] = {
    {"peripherals.displays", adapt<&peripherals::displays>(), Windows::no},
    {"peripherals.nightlight", adapt<&peripherals::night_light>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace peripherals
