/*
 * Builds one JSON row per USB device from sysfs. usb_devices() goes through the device folder,
 * skips the interface entries at the top level and gathers each device's interfaces from its own
 * subfolders. Their class codes then pass through interface_classes() to usb_kind(), which picks
 * the readable name. Rows are sorted once all are collected.
 */
#include "modules/hardware/usb.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "modules/hardware/records.hpp"
#include "modules/hardware/sysfs.hpp"

namespace hardware {
namespace fs = std::filesystem;
using core::json;

namespace {

bool any_device_entry(std::string_view) { return true; }

}  // namespace

json usb_interface(const fs::path& folder) {
  // A null driver means there is no readable driver link, as when no driver is bound.
  return json{{"class", sysfs_text(folder / "bInterfaceClass")}, {"driver", link_name(folder / "driver")}};
}

// Used on interface objects, where sysfs_text() may have left class null; the string check keeps
// those out of the kind lookup.
std::optional<std::string> device_class(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("class");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::vector<std::string> interface_classes(const json& interfaces) {
  std::vector<std::string> out;
  if (!interfaces.is_array()) return out;
  for (const auto& i : interfaces)
    if (auto c = device_class(i)) out.push_back(std::move(*c));
  return out;
}

// Codes are compared as text, so letter case and the leading zero matter. A device class of 09
// wins outright; otherwise the first rank found decides: interfaces {"03", "01"} give "Audio",
// because 01 stands before 03 in the table. No match, or no interfaces, gives "Other".
std::string usb_kind(std::string_view device_class, const std::vector<std::string>& classes) {
  if (device_class == "09") return "Hub";
  // Each rank looks at every interface before the next rank is tried, so a
  // composite device is named by its most telling interface.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRanks = {{
      {"08", "Storage"},
      {"0e", "Camera"},
      {"01", "Audio"},
      {"03", "Input (HID)"},
      {"e0", "Wireless/Bluetooth"},
      {"07", "Printer"},
      {"02", "Network/Serial"},
      {"0a", "Network/Serial"},
      {"0b", "Smart card"},
  }};
  for (const auto& [code, kind] : kRanks) {
    if (std::find(classes.begin(), classes.end(), code) != classes.end()) return std::string(kind);
  }
  return "Other";
}

json usb_devices(const core::Host& host) {
  json out = json::array();
  for (const auto& entry : folder_entries(host.path("/sys/bus/usb/devices"), any_device_entry)) {
    // Interfaces appear here beside their devices; they are reported inside the device's row
    // instead.
    if (is_usb_interface_entry(entry.name)) continue;
    json vendor = sysfs_text(entry.path / "idVendor");
    if (vendor.is_null()) continue;
    json interfaces = json::array();
    for (const auto& sub : folder_entries(entry.path, is_usb_interface_entry))
      interfaces.push_back(usb_interface(sub.path));
    // An unreadable class does not drop the device: its interfaces then decide the kind.
    std::string dev_class = core::util::read_trimmed(entry.path / "bDeviceClass").value_or("");
    // Must run before the row is built, which moves dev_class and interfaces away.
    std::string kind = usb_kind(dev_class, interface_classes(interfaces));
    out.push_back(json{{"authorized", sysfs_text(entry.path / "authorized")},
                       {"bus_path", entry.name},
                       {"class", std::move(dev_class)},
                       {"interfaces", std::move(interfaces)},
                       {"kind", std::move(kind)},
                       {"manufacturer", sysfs_text(entry.path / "manufacturer")},
                       {"max_power", sysfs_text(entry.path / "bMaxPower")},
                       {"product", sysfs_text(entry.path / "product")},
                       {"product_id", sysfs_text(entry.path / "idProduct")},
                       {"removable", sysfs_text(entry.path / "removable")},
                       {"speed_mbps", sysfs_text(entry.path / "speed")},
                       {"vendor_id", std::move(vendor)},
                       {"version", sysfs_text(entry.path / "version")}});
  }
  sort_usb_rows(out);
  return out;
}

core::Envelope usb(const core::Host& host) { return core::envelope::ok(usb_devices(host)); }

}  // namespace hardware
