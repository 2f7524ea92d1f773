/*
 * Holds the fixed table that ties query names to the functions answering them, and hands it out as
 * a span. A row consists of the name, the function wrapped by adapt, a Windows mark and an Api
 * mark. "hardware.events" and "peripherals.history" lead to the same function, so a change to it
 * shows under both names. Only "hardware.cpu" carries Windows::yes.
 */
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
using modules::Api;
using modules::Windows;

// The Windows build answers "hardware.cpu" with its own reading before the
// table is consulted.
constexpr modules::QueryRow kRows[] = {
    {"hardware.pci", adapt<&hardware::pci>(), Windows::no, Api::read},
    {"hardware.cpu", adapt<&hardware::cpu>(), Windows::yes, Api::read},
    {"hardware.memory", adapt<&hardware::memory_modules>(), Windows::no, Api::read},
    {"hardware.board", adapt<&hardware::board>(), Windows::no, Api::read},
    {"hardware.gpu", adapt<&hardware::gpus>(), Windows::no, Api::read},
    {"hardware.usb", adapt<&hardware::usb>(), Windows::no, Api::read},
    {"hardware.events", adapt<&hardware::events>(), Windows::no, Api::read},
    {"peripherals.history", adapt<&hardware::events>(), Windows::no, Api::read},
    {"hardware.input", adapt<&hardware::input_devices>(), Windows::no, Api::read},
    {"hardware.sensors", adapt<&hardware::sensors>(), Windows::no, Api::read},
    {"hardware.audio", adapt<&hardware::audio_hw>(), Windows::no, Api::read},
    {"hardware.network", adapt<&hardware::net_adapters>(), Windows::no, Api::read},
    {"hardware.diagnostics", adapt<&hardware::diagnostics>(), Windows::no, Api::read},
    {"hardware.inventory", adapt<&hardware::inventory>(), Windows::no, Api::read},
};

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run and
// needs no copy. The header only declares QueryRow, so a caller that walks the rows needs its full
// definition.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace hardware
