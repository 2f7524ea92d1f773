#include "modules/hardware/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/hardware/audio_net.hpp"
#include "modules/hardware/events.hpp"
#include "modules/hardware/input.hpp"
#include "modules/hardware/sensors.hpp"
#include "modules/hardware/usb.hpp"
#include "modules/row.hpp"

namespace hardware {
namespace {
using modules::adapt;

constexpr modules::QueryRow kRows[] = {
    {"hardware.usb", adapt<&usb>()},
    {"hardware.events", adapt<&events>()},
    {"peripherals.history", adapt<&events>()},
    {"hardware.input", adapt<&input_devices>()},
    {"hardware.sensors", adapt<&sensors>()},
    {"hardware.network", adapt<&net_adapters>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace hardware
