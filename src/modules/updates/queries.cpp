#include "modules/updates/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/drivers/drivers.hpp"
#include "modules/drivers/firmware.hpp"
#include "modules/row.hpp"
#include "modules/updates/kernels.hpp"

namespace updates {
namespace {
using modules::adapt;
using modules::Windows;

constexpr modules::QueryRow kRows[] = {
    {"updates.kernels", adapt<&updates::kernels>(), Windows::no},
    {"updates.firmware", adapt<&drivers::firmware_updates>(), Windows::no},
    {"updates.drivers", adapt<&drivers::driver_recommendations>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace updates
