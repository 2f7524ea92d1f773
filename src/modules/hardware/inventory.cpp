/*
 * Builds one JSON object out of the replies of many separate queries. The table pairs an output
 * key with a query function, inventory_of calls those functions in turn on the calling thread, and
 * inventory wraps the result in an ok envelope. The sections share nothing but the host, so one
 * that answers without data leaves the others as they are.
 */
#include "modules/hardware/inventory.hpp"

#include <nlohmann/json.hpp>

#include "core/util/time.hpp"
#include "modules/hardware/audio_net.hpp"
#include "modules/hardware/board.hpp"
#include "modules/hardware/cpu.hpp"
#include "modules/hardware/gpu.hpp"
#include "modules/hardware/input.hpp"
#include "modules/hardware/memory.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/hardware/sensors.hpp"
#include "modules/hardware/usb.hpp"
#include "modules/peripherals/displays.hpp"
#include "modules/power/battery.hpp"
#include "modules/storage/devices.hpp"
#include "modules/system/overview.hpp"

namespace hardware {
using core::json;

namespace {

// Only the data travels: a section its query answers as missing or partial
// shows as null or as its partial data. lspci runs twice, for "gpu" and "pci".
constexpr InventorySection kSections[] = {
    {"system", &modules::system::overview},
    {"cpu", &hardware::cpu},
    {"memory", &hardware::memory_modules},
    {"board", &hardware::board},
    {"gpu", &hardware::gpus},
    {"storage", &storage::devices},
    {"network", &hardware::net_adapters},
    {"usb", &hardware::usb},
    {"pci", &hardware::pci},
    {"audio", &hardware::audio_hw},
    {"input", &hardware::input_devices},
    {"sensors", &hardware::sensors},
    {"displays", &peripherals::displays},
    {"battery", &power::battery},
};

}  // namespace

std::span<const InventorySection> inventory_sections() { return kSections; }

json inventory_of(const core::Host& host, std::span<const InventorySection> sections, std::string generated) {
  json out = json::object();
  out["generated"] = std::move(generated);
  for (const auto& s : sections) {
    // The reply is a local object, which is why its data can be moved out below instead of copied.
    json reply = s.read(host).value;
    json data = nullptr;
    if (reply.is_object()) {
      auto it = reply.find("data");
      if (it != reply.end()) data = std::move(*it);
    }
    // Assignment by key means a repeated key keeps the later section, and a section called
    // "generated" would replace the time stamp.
    out[std::string(s.key)] = std::move(data);
  }
  return out;
}

core::Envelope inventory(const core::Host& host) {
  // The clock is read before the first section, so the stamp marks the start of the gathering.
  // Whole seconds are kept: 5999 ms gives 5.
  std::string generated = core::util::iso_from_epoch(host.wall_ms() / 1000);
  return core::envelope::ok(inventory_of(host, kSections, std::move(generated)));
}

}  // namespace hardware
