// "drivers.list": which driver runs each device, the printers, the OpenGL
// stack and the driver packages.
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/drivers/drivers.hpp"
#include "modules/hardware/risk.hpp"
#include "modules/drivers/rows.hpp"
#include "modules/hardware/audio_net.hpp"
#include "modules/hardware/gpu.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/hardware/usb.hpp"

namespace drivers {
namespace fs = std::filesystem;
using core::json;

namespace {

// Joins lspci records, USB rows, adapter and graphics data with sysfs, module details, dpkg and
// the printer tools into one driver list. drivers collects the hardware readings and
// driver_list_data shapes them, calling pci_driver_row for each PCI record; that row asks
// driver_provider, which relies on module_details. A reading that is absent shows as null or an
// empty array, and only a missing lpstat makes the answer Partial.
constexpr auto kToolTimeout = std::chrono::seconds(30);

std::optional<std::string> tool_output(const core::Host& host, std::string_view tool,
                                       const std::vector<std::string>& args) {
  auto r = host.run(tool, args, kToolTimeout);
  if (!r || r->code != 0) return std::nullopt;
  return std::move(r->out);
}

// A missing member and a non-object both read as null, so callers need not test first.
json copy_member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? json(nullptr) : *it;
}

// Null where lpstat is not there to list them: unknown, not none.
json printers(const core::Host& host) {
  if (!host.has_tool("lpstat")) return nullptr;
  json out = json::array();
  auto listing = tool_output(host, "lpstat", {"-v"});
  // lpstat is there but failed: an empty list, while null stays reserved for a missing lpstat and
  // makes drivers answer Partial.
  if (!listing) return out;
  for (auto line : core::util::split_lines(*listing)) {
    auto p = lpstat_device_line(line);
    if (!p) continue;
    json model = nullptr;
    // lpoptions gets the queue name byte for byte; it is repaired for JSON and moved away only
    // afterwards.
    if (auto opts = tool_output(host, "lpoptions", {"-p", p->queue}))
      if (auto m = printer_model(*opts)) model = core::util::repair_utf8(std::move(*m));
    // A printer URI can hold a user name and password, hence redact.
    out.push_back(json{{"printer", core::util::repair_utf8(std::move(p->queue))},
                       {"uri", core::util::redact(p->uri)},
                       {"model", std::move(model)}});
  }
  return out;
}

}  // namespace

// sysfs links a loadable PCI driver to its module, whose name may differ from the driver's: a link
// ending in /module/snd_hda_intel gives snd_hda_intel. The driver name must have no "/", which
// pci_driver_row checks first.
json driver_provider(std::string_view driver, const core::Host& host) {
  std::error_code ec;
  fs::path target = fs::read_symlink(host.path("/sys/bus/pci/drivers") / std::string(driver) / "module", ec);
  // No module link: the driver is part of the kernel image.
  if (ec) return "Linux kernel (built-in)";
  // The package is not asked for, so no dpkg -S runs for each device and the provider carries no
  // package suffix.
  json details = module_details(core::util::repair_utf8(target.filename().string()), false, host);
  if (!details.is_object() || !details.contains("provider")) return nullptr;
  return details["provider"];
}

json pci_driver_row(json r, const core::Host& host) {
  std::optional<std::string> driver;
  if (auto it = r.find("driver"); it != r.end() && it->is_string()) driver = it->get<std::string>();
  std::string cls;
  if (auto it = r.find("class"); it != r.end() && it->is_string()) cls = it->get<std::string>();
  // Each row has the same keys; version, provider and kernel_builtin stay null for a device with
  // no driver.
  json row{{"bus", "pci"},
           {"slot", copy_member(r, "slot")},
           {"class", cls},
           {"kind", pci_kind(cls, copy_member(r, "device"))},
           {"vendor", copy_member(r, "vendor")},
           {"device", copy_member(r, "device")},
           {"driver", driver ? json(*driver) : json(nullptr)},
           {"modules", copy_member(r, "modules")},
           {"version", nullptr},
           {"provider", nullptr},
           {"kernel_builtin", nullptr},
           {"missing", hardware::lacks_driver(r)}};
  // A name with a "/" would lead out of the sysfs folders.
  if (driver && driver->find('/') == std::string::npos && *driver != "." && *driver != "..") {
    if (auto v = module_version(*driver, host)) row["version"] = *v;
    row["provider"] = driver_provider(*driver, host);
    // The kernel's folder for "virtio-pci" is virtio_pci.
    const fs::path dir = host.path("/sys/module") / hardware::module_name(*driver);
    std::error_code ec;
    // Only a loadable module has refcnt. A folder with it is loadable, a folder without it is
    // built in, and no folder at all gives false.
    bool loadable = fs::exists(fs::symlink_status(dir / "refcnt", ec));
    row["kernel_builtin"] = !loadable && fs::exists(fs::symlink_status(dir, ec));
  } else if (driver) {
    row["kernel_builtin"] = false;
  }
  return row;
}

json driver_list_data(const json& pci_records, const json& usb_rows, const json& adapters, const json& gpu_data,
                      const core::Host& host) {
  json pci = json::array();
  uint64_t without = 0;
  if (pci_records.is_array())
    for (const auto& rec : pci_records) {
      // A record that is not an object is read as an empty one and still becomes a row, so rows
      // and records stay one to one.
      json row = pci_driver_row(rec.is_object() ? rec : json::object(), host);
      if (row["missing"] == true) ++without;
      pci.push_back(std::move(row));
    }
  json usb = json::array();
  if (usb_rows.is_array())
    for (const auto& u : usb_rows) usb.push_back(usb_driver_row(u));
  json bluetooth = copy_member(adapters, "bluetooth");
  if (!bluetooth.is_array()) bluetooth = json::array();

  json nvidia = json::array();
  // dpkg-query also knows packages that were removed with their configuration kept, so the status
  // goes first on each line for installed_nvidia_packages. No match or no dpkg-query leaves the
  // array empty.
  if (auto out =
          tool_output(host, "dpkg-query", {"-W", "-f=${db:Status-Abbrev} ${Package} ${Version}\n", "nvidia-driver-*"}))
    for (auto& p : installed_nvidia_packages(*out)) nvidia.push_back(core::util::repair_utf8(std::move(p)));
  json mesa = nullptr;
  if (auto out = tool_output(host, "dpkg-query", {"-W", "-f=${Version}", "libgl1-mesa-dri"})) mesa = std::move(*out);

  return json{{"pci", std::move(pci)},
              {"usb", std::move(usb)},
              {"bluetooth", std::move(bluetooth)},
              {"printers", printers(host)},
              {"opengl", copy_member(gpu_data, "opengl")},
              {"devices_without_driver", without},
              {"proprietary_gpu_packages", std::move(nvidia)},
              {"mesa", std::move(mesa)}};
}

core::Envelope drivers(const core::Host& host) {
  json records = hardware::lspci_records(host);
  json usb = hardware::usb_devices(host);
  json adapters = hardware::net_adapters_data(host);
  json gpu = hardware::gpus(host).value["data"];
  json data = driver_list_data(records, usb, adapters, gpu, host);
  if (data["printers"].is_null())
    return core::envelope::avail(core::envelope::Status::Partial,
                                 "Printers: " + core::envelope::missing_reason("lpstat"), std::move(data));
  return core::envelope::ok(std::move(data));
}


}  // namespace drivers
