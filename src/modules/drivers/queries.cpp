/*
 * Binds the "drivers.*" query names to the functions that answer them. The handlers are template
 * arguments of adapt, so the whole table is a compile-time constant and a handler with an
 * unsuitable signature fails to build.
 */
#include "modules/drivers/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/drivers/drivers.hpp"
#include "modules/drivers/firmware.hpp"
#include "modules/hardware/board.hpp"
#include "modules/row.hpp"

namespace drivers {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// drivers.backup_save writes a file, and it is the one row without Api::read; keep that mark off
// any row that changes something. drivers.bios is answered by the hardware module.
constexpr modules::QueryRow kRows[] = {
    {"drivers.modules", adapt<&drivers::modules>(), Windows::no, Api::read},
    {"drivers.module_info", adapt<&drivers::module_info>(arg::text<"name">), Windows::no, Api::read},
    {"drivers.compat", adapt<&drivers::compatibility>(), Windows::no, Api::read},
    {"drivers.errors", adapt<&drivers::errors>(), Windows::no, Api::read},
    {"drivers.backup", adapt<&drivers::backup>(), Windows::no, Api::read},
    {"drivers.backup_save", adapt<&drivers::backup_save>(), Windows::no},
    {"drivers.list", adapt<&drivers::drivers>(), Windows::no, Api::read},
    {"drivers.firmware", adapt<&drivers::firmware_devices>(), Windows::no, Api::read},
    {"drivers.firmware_history", adapt<&drivers::firmware_history>(), Windows::no, Api::read},
    {"drivers.recommendations", adapt<&drivers::driver_recommendations>(), Windows::no, Api::read},
    {"drivers.bios", adapt<&hardware::board>(), Windows::no, Api::read},
};

}  // namespace

// The span points at static storage, so it stays valid for the whole run.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace drivers
