#include "modules/hardware/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/hardware/audio_net.hpp"
#include "modules/hardware/board.hpp"
#include "modules/hardware/cpu.hpp"
#include "modules/hardware/events.hpp"
#include "modules/hardware/gpu.hpp"
#include "modules/hardware/input.hpp"
#include "modules/hardware/inventory.hpp"
#include "modules/hardware/memory.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/hardware/selfcheck.hpp"
#include "modules/hardware/sensors.hpp"
#include "modules/hardware/usb.hpp"
#include "modules/row.hpp"

namespace hardware {
namespace {
using modules::adapt;
using modules::Windows;

// The Windows build answers "hardware.cpu" with its own reading before the
// table is consulted.
constexpr modules::QueryRow kRows[] = {
    {"hardware.pci", adapt<&hardware::pci>(), Windows::no},
    {"hardware.cpu", adapt<&hardware::cpu>(), Windows::yes},
    {"hardware.memory", adapt<&hardware::memory_modules>(), Windows::no},
    {"hardware.board", adapt<&hardware::board>(), Windows::no},
    {"drivers.bios", adapt<&hardware::board>(), Windows::no},
    {"hardware.gpu", adapt<&hardware::gpus>(), Windows::no},

    {"hardware.usb", adapt<&usb>()},
    {"hardware.events", adapt<&events>()},
    {"peripherals.history", adapt<&events>()},
    {"hardware.input", adapt<&input_devices>()},
    {"hardware.sensors", adapt<&sensors>()},
    {"hardware.audio", adapt<&audio_hw>()},
    {"hardware.network", adapt<&net_adapters>()},
    {"hardware.diagnostics", adapt<&diagnostics>()},
    {"hardware.inventory", adapt<&hardware::inventory>(), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace hardware
