/*
 * Gathers the USB picture of the machine from three sources: sysfs for each bus's default
 * authorisation, modprobe.d for a block on the storage module, and the hardware module's USB reply
 * and event list. usb_security fetches the live reply and events and hands them to
 * usb_security_data, which reads the host's files itself and filters both JSON inputs. Input that
 * is absent or has another shape yields empty lists rather than an error.
 */
#include "modules/security/usb_security.hpp"

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/drivers/drivers.hpp"
#include "modules/hardware/events.hpp"
#include "modules/hardware/usb.hpp"
#include "modules/security/dir.hpp"
#include "modules/security/rows.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;

bool blocks_usb_storage(std::string_view text) {
  for (auto line : core::util::split_lines(text)) {
    // The blacklist form must be the whole trimmed line, while the install forms below may stand
    // anywhere in a line.
    if (core::util::trim_view(line) == "blacklist usb-storage") return true;
    if (line.find("install usb-storage /bin/false") != std::string_view::npos ||
        line.find("install usb-storage /bin/true") != std::string_view::npos)
      return true;
  }
  return false;
}

json usb_security_data(const core::Host& host, const json& usb_reply, const json& events) {
  json buses = json::array();
  const fs::path devices = host.path("/sys/bus/usb/devices");
  if (auto entries = list_folder(devices))
    for (const auto& e : *entries) {
      if (!is_usb_bus_entry(e.name)) continue;
      // A bus whose file cannot be read keeps its row with null, so "unknown" stays distinct from
      // a value such as "0" or "1".
      auto value = core::util::read_trimmed(devices / e.name / "authorized_default");
      buses.push_back({{"authorized_default", value ? json(*value) : json(nullptr)}, {"bus", name_text(e.name)}});
    }

  json storage = json::array();
  if (usb_reply.is_object())
    if (auto d = usb_reply.find("data"); d != usb_reply.end() && d->is_array())
      for (const json& dev : *d)
        if (dev.is_object())
          if (auto k = dev.find("kind"); k != dev.end() && k->is_string() && k->get_ref<const std::string&>() == "Storage")
            storage.push_back(dev);

  bool blocked = false;
  if (auto fd = open_folder(host.path("/etc/modprobe.d")))
    for (const auto& e : list_folder_fd(fd.get())) {
      if (!drivers::modprobe_reads(e.name)) continue;
      // The name is resolved against the folder descriptor already open, and the 16 MiB limit
      // bounds what is read.
      auto text = core::util::read_regular_file(e.name, 16u << 20, fd.get());
      // A file that cannot be read or is not UTF-8 is passed over; one blocking file settles the
      // answer and ends the loop.
      if (text && core::util::is_valid_utf8(*text) && blocks_usb_storage(*text)) {
        blocked = true;
        break;
      }
    }

  json recent = json::array();
  if (events.is_array())
    for (const json& ev : events) {
      // Keeps the first ten matches in the order of the event list; events that do not match do
      // not use up the limit.
      if (recent.size() == 10) break;
      if (!ev.is_object()) continue;
      auto dev = ev.find("device");
      auto what = ev.find("event");
      // "Input" may be any part of the device text, whereas the event below must be exactly
      // "connected".
      if (dev == ev.end() || !dev->is_string() || dev->get_ref<const std::string&>().find("Input") == std::string::npos)
        continue;
      if (what == ev.end() || !what->is_string() || what->get_ref<const std::string&>() != "connected") continue;
      recent.push_back(ev);
    }

  return {
      {"buses", std::move(buses)},
      {"note",
       "USB devices are authorised automatically by default. USBGuard can restrict new devices (BadUSB protection)."},
      {"recent_input_device_connections", std::move(recent)},
      {"storage_devices", std::move(storage)},
      {"usb_storage_blocked", blocked},
      {"usbguard_installed", host.has_tool("usbguard")}};
}

core::Envelope usb_security(const core::Host& host) {
  return core::envelope::ok(usb_security_data(host, hardware::usb(host).value, hardware::events()));
}

}  // namespace security
