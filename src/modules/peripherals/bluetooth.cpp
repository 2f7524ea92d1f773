/*
 * Turns one reply of BlueZ's object tree into lists of adapters and devices, then adds the
 * kernel's radio switches. bluetooth() runs busctl and hands the text to bluez_records(), which
 * sorts each D-Bus object into records by the interfaces it carries. The switches are read only
 * once records exist, since they are stored in that same object. A property that BlueZ leaves out
 * becomes null, so the records keep the same members throughout.
 */
#include "modules/peripherals/bluetooth.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace peripherals {
namespace fs = std::filesystem;
using core::json;

namespace {

// interfaces[iface][prop]["data"], or null where a step is missing.
json property(const json& interfaces, const char* iface, const char* prop) {
  // busctl wraps each variant as type and data, hence the last step: {"Powered": {"type": "b",
  // "data": true}} gives true.
  const json* v = &interfaces;
  for (const char* k : {iface, prop, "data"}) {
    if (!v->is_object()) return nullptr;
    auto it = v->find(k);
    if (it == v->end()) return nullptr;
    v = &*it;
  }
  return *v;
}

// The name is taken from Alias, which BlueZ fills with a fallback when no alias has been set.
json adapter_record(const std::string& path, const json& ifaces) {
  constexpr const char* a = "org.bluez.Adapter1";
  return json{{"path", path},
              {"address", property(ifaces, a, "Address")},
              {"name", property(ifaces, a, "Alias")},
              {"powered", property(ifaces, a, "Powered")},
              {"discoverable", property(ifaces, a, "Discoverable")},
              {"discovering", property(ifaces, a, "Discovering")},
              {"pairable", property(ifaces, a, "Pairable")}};
}

// The battery level sits on an interface of its own, and RSSI is there only while BlueZ has a
// reading, so both are often null.
json device_record(const json& ifaces) {
  constexpr const char* d = "org.bluez.Device1";
  return json{{"address", property(ifaces, d, "Address")},
              {"name", property(ifaces, d, "Alias")},
              {"icon", property(ifaces, d, "Icon")},
              {"paired", property(ifaces, d, "Paired")},
              {"bonded", property(ifaces, d, "Bonded")},
              {"trusted", property(ifaces, d, "Trusted")},
              {"connected", property(ifaces, d, "Connected")},
              {"blocked", property(ifaces, d, "Blocked")},
              {"rssi", property(ifaces, d, "RSSI")},
              {"battery", property(ifaces, "org.bluez.Battery1", "Percentage")}};
}

json text_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

std::optional<json> bluez_records(std::string_view busctl_output) {
  auto parsed = core::json_io::parse(busctl_output);
  if (!parsed) return std::nullopt;
  json adapters = json::array();
  json devices = json::array();
  const json* map = nullptr;
  if (parsed->is_object()) {
    auto data = parsed->find("data");
    // "data" lists the method's return values; the map from object path to interfaces is the first
    // and only one used.
    if (data != parsed->end() && data->is_array() && !data->empty() && (*data)[0].is_object()) map = &(*data)[0];
  }
  if (map)
    for (const auto& [path, ifaces] : map->items()) {
      if (!ifaces.is_object()) continue;
      // The two tests are independent, and an object with neither interface, such as a service or
      // characteristic, gives no record.
      if (ifaces.contains("org.bluez.Adapter1")) adapters.push_back(adapter_record(path, ifaces));
      if (ifaces.contains("org.bluez.Device1")) devices.push_back(device_record(ifaces));
    }
  // False sorts before true, so the negation puts paired devices first: (false, "Zed") comes
  // before (true, "Abe"). A null "paired" counts as unpaired, and a nameless device leads its
  // group. Reading both members through a const reference relies on device_record() having written
  // them.
  auto sort_key = [](const json& d) {
    const json& name = d["name"];
    return std::pair(!(d["paired"] == true), name.is_string() ? name.get<std::string>() : std::string());
  };
  std::stable_sort(devices.begin(), devices.end(),
                   [&](const json& a, const json& b) { return sort_key(a) < sort_key(b); });
  return json{{"adapters", std::move(adapters)}, {"devices", std::move(devices)}};
}

json bluetooth_switches(const core::Host& host) {
  json out = json::array();
  std::error_code ec;
  // With the error code, a missing or unreadable folder gives an empty list instead of an
  // exception; increment(ec) does the same for a failure midway.
  fs::directory_iterator it(host.path("/sys/class/rfkill"), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (core::util::read_trimmed(it->path() / "type") != "bluetooth") continue;
    // The values stay text as the kernel writes them, "0" or "1", and are null when unreadable.
    out.push_back(json{{"soft_blocked", text_or_null(core::util::read_trimmed(it->path() / "soft"))},
                       {"hard_blocked", text_or_null(core::util::read_trimmed(it->path() / "hard"))}});
  }
  return out;
}

core::Envelope bluetooth(const core::Host& host) {
  if (!host.has_tool("bluetoothctl")) return core::envelope::missing("bluetoothctl");
  auto out = host.run(
      "busctl", {"--json=short", "call", "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"},
      std::chrono::seconds(30));
  std::optional<json> records;
  // A call that fails and output that is not JSON both leave records empty and share one reply.
  // Valid JSON without adapters still counts as success, with empty lists.
  if (out && out->code == 0) records = bluez_records(out->out);
  if (!records)
    return core::envelope::avail(core::envelope::Status::Unsupported,
                                 "BlueZ service not running or no Bluetooth adapter", nullptr);
  (*records)["rfkill"] = bluetooth_switches(host);
  return core::envelope::ok(std::move(*records));
}

}  // namespace peripherals
