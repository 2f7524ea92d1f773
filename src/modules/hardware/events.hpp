#pragma once
// The history of devices connected and removed: each pass compares the USB
// devices and block devices present now with those of the previous pass of
// the same caller and records the difference in the "device-events" log.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"

namespace hardware {

// "{bus_path}:{vendor_id}:{product_id}" of a "hardware.usb" row.
std::string usb_device_id(const core::json& device);
// "{base} [{kind}]": base is manufacturer and product (else the vendor id),
// trimmed.
std::string usb_device_label(const core::json& device);

// Device id to label, as present now under root.
using DeviceMap = std::map<std::string, std::string>;
DeviceMap current_devices(const core::Host& host);

core::store::JsonlStore device_event_log();

// The devices the previous pass saw; kept by its caller (the alert checks'
// passes, which run in the recorder only).
struct DeviceSlot {
  std::mutex mutex;
  std::optional<DeviceMap> seen;  // absent until the first pass
};

// The events of this pass ({device, event, id, ts}), "connected" before
// "disconnected", each group in id order; appended to the log under the
// slot's lock. The first pass with a slot only remembers what it saw.
core::json record_device_changes(const core::Host& host, DeviceSlot& slot);

// At most 500 stored events, newest first ("hardware.events",
// "peripherals.history").
core::json events();

}  // namespace hardware
