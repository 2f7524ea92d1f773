/*
 * Finds devices that came or went by comparing two maps from device id to label. A pass scans the
 * host, compares the result with the map kept in the caller's slot, stores the new map there and
 * appends the differences to the event log. The log can be read back separately and needs no slot.
 */
#include "modules/hardware/events.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/hardware/records.hpp"
#include "modules/hardware/usb.hpp"

namespace hardware {
namespace fs = std::filesystem;
using core::json;

namespace {

std::string text_at(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_text_at(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string();
}

bool any_entry(std::string_view) { return true; }

json make_event(const std::string& id, const std::string& label, const char* what) {
  return json{{"device", label}, {"event", what}, {"id", id}, {"ts", core::util::now_iso()}};
}

}  // namespace

std::string usb_device_id(const json& device) {
  return fmt::format("{}:{}:{}", text_at(device, "bus_path"), text_at(device, "vendor_id"),
                     text_at(device, "product_id"));
}

std::string usb_device_label(const json& device) {
  std::string second;
  if (device.is_object()) {
    // A product that is text wins even when it is empty; the vendor id is used only when there is
    // no product text.
    if (is_text_at(device, "product"))
      second = text_at(device, "product");
    else if (is_text_at(device, "vendor_id"))
      second = text_at(device, "vendor_id");
  }
  // Trimming removes the joining space when one side is empty: no manufacturer and product "Mouse"
  // give "Mouse", not " Mouse".
  std::string base = core::util::trim(fmt::format("{} {}", text_at(device, "manufacturer"), second));
  return fmt::format("{} [{}]", base, text_at(device, "kind"));
}

DeviceMap current_devices(const core::Host& host) {
  DeviceMap now;
  // Rows with the same id collapse into one entry, with the label of the last.
  for (const auto& d : usb_devices(host)) now.insert_or_assign(usb_device_id(d), usb_device_label(d));
  for (const auto& e : folder_entries(host.path("/sys/class/block"), any_entry)) {
    // Loop and RAM devices are left out, so they cause no events. The "block:" prefix on the rest
    // marks their ids as block devices.
    if (e.name.starts_with("loop") || e.name.starts_with("ram")) continue;
    now.insert_or_assign("block:" + e.name, "Block device " + e.name);
  }
  return now;
}

core::store::JsonlStore device_event_log() {
  // Folder, size and rotation come from the table of the system's stores.
  return *core::store::open_store("device-events");
}

json record_device_changes(const core::Host& host, DeviceSlot& slot) {
  DeviceMap now = current_devices(host);
  // The scan above runs before the lock is taken; the lock covers the comparison, the change of
  // seen and the log writes.
  std::lock_guard lock(slot.mutex);
  json out = json::array();
  // An absent map differs from an empty one: after a first pass that found nothing, seen holds an
  // empty map and the next new device is reported.
  if (!slot.seen) {
    slot.seen = std::move(now);
    return out;
  }
  // Only ids are compared, so a changed label alone makes no event, while a device whose bus_path
  // changes is reported as connected and disconnected.
  for (const auto& [id, label] : now)
    if (!slot.seen->contains(id)) out.push_back(make_event(id, label, "connected"));
  for (const auto& [id, label] : *slot.seen)
    if (!now.contains(id)) out.push_back(make_event(id, label, "disconnected"));
  // Must follow both loops, because the second still needs the old map.
  slot.seen = std::move(now);
  // A lost line is not worth failing the pass over: the alert still goes out.
  for (const auto& e : out) (void)device_event_log().append(e);
  return out;
}

json events() {
  json out = json::array();
  for (auto& v : device_event_log().read_recent(500)) out.push_back(std::move(v));
  return out;
}

}  // namespace hardware
