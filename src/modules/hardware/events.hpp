#pragma once
// The history of devices connected and removed: each pass compares the USB
// devices and block devices present now with those of the previous pass of
// this process and records the difference in the "device-events" log.
#include <filesystem>
#include <map>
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

// The events of this pass ({device, event, id, ts}), "connected" before
// "disconnected", each group in id order; appended to the log under the
// snapshot lock. The first pass of a process only remembers what it saw.
// Called by the alert checks, which run in the recorder only.
core::json record_device_changes(const core::Host& host);
// Forgets the snapshot, as a new process would (tests).
void reset_device_snapshot();

// At most 500 stored events, newest first ("hardware.events",
// "peripherals.history").
core::json events();

}  // namespace hardware
