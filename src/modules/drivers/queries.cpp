#include "modules/drivers/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/drivers/drivers.hpp"
#include "modules/drivers/firmware.hpp"
#include "modules/row.hpp"

namespace drivers {
namespace {
using modules::adapt;
using modules::Windows;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"drivers.modules", adapt<&drivers::modules>(), Windows::no},
    {"drivers.module_info", adapt<&drivers::module_info>(arg::text("name")), Windows::no},
    {"drivers.compat", adapt<&drivers::compatibility>(), Windows::no},
    {"drivers.errors", adapt<&drivers::errors>(), Windows::no},
    {"drivers.backup", adapt<&drivers::backup>(), Windows::no},
    {"drivers.backup_save", adapt<&drivers::backup_save>(), Windows::no},
    {"drivers.list", adapt<&drivers::drivers>(), Windows::no},
    {"drivers.firmware", adapt<&drivers::firmware_devices>(), Windows::no},
    {"drivers.firmware_history", adapt<&drivers::firmware_history>(), Windows::no},
    {"drivers.recommendations", adapt<&drivers::driver_recommendations>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace drivers
