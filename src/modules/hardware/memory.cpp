/*
 * Turns udev's DMI property lines into the memory reply. memory_modules runs udevadm and takes the
 * memory total from the metrics sample, then memory_report has the text parsed, counts the filled
 * slots and hides the serial numbers. The parser's own result still holds those numbers, so it has
 * to pass through memory_report before it goes into a reply.
 */
#include "modules/hardware/memory.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/records.hpp"
#include "modules/metrics/live.hpp"

namespace hardware {

core::json parse_udev_memory(std::string_view text) {
  // Declared at function scope because text, and each line cut from it, may be a view into this
  // string.
  std::string repaired;
  if (!core::util::is_valid_utf8(text)) text = repaired = core::util::repair_utf8(text);
  core::json array = core::json::object();
  // Keyed by number, not text, so module 10 comes after module 2.
  std::map<uint32_t, core::json> modules;
  constexpr std::string_view kDevice = "MEMORY_DEVICE_", kArray = "MEMORY_ARRAY_";
  for (std::string_view line : core::util::split_lines(text)) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The cut is at the first "=", so a value may hold further ones.
    std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name.starts_with(kDevice)) {
      std::string_view rest = name.substr(kDevice.size());
      // "MEMORY_DEVICE_0_SIZE" leaves "0_SIZE" here: the digits before the underscore choose the
      // module and the rest becomes the field "size". A name with no second underscore or no valid
      // number is skipped.
      size_t us = rest.find('_');
      if (us == std::string_view::npos) continue;
      auto n = core::util::parse_u64(rest.substr(0, us));
      if (!n || *n > std::numeric_limits<uint32_t>::max()) continue;
      auto& module = modules[static_cast<uint32_t>(*n)];
      if (!module.is_object()) module = core::json::object();
      module[core::util::lower_utf8(rest.substr(us + 1))] = std::string(value);
    } else if (name.starts_with(kArray)) {
      array[core::util::lower_utf8(name.substr(kArray.size()))] = std::string(value);
    }
  }
  core::json list = core::json::array();
  // The number itself is not kept: devices 0 and 2 become list positions 0 and 1.
  for (auto& [n, module] : modules) list.push_back(std::move(module));
  return {{"array", std::move(array)}, {"modules", std::move(list)}};
}

core::Envelope memory_report(std::string_view udev_text, const core::json& total_bytes) {
  core::json parsed = parse_udev_memory(udev_text);
  core::json& found = parsed["modules"];
  if (found.empty())
    return core::envelope::avail(core::envelope::Status::Partial,
                                 "Per-module details unavailable (udev DMI memory properties not exposed). "
                                 "Run 'sudo dmidecode -t memory' for full details.",
                                 {{"modules", core::json::array()}, {"total_bytes", total_bytes}});
  core::json modules = core::json::array();
  size_t populated = 0;
  for (auto& m : found) {
    auto size = m.find("size");
    // A module counts as populated only when its size is a text other than "0"; the rest stay in
    // the list uncounted.
    if (size != m.end() && size->is_string() && *size != "0") ++populated;
    modules.push_back(hide_module_serial(std::move(m)));
  }
  return core::envelope::ok({{"array", std::move(parsed["array"])},
                             {"modules", std::move(modules)},
                             {"slots_populated", populated},
                             {"total_bytes", total_bytes}});
}

core::Envelope memory_modules(const core::Host& host) {
  auto out = host.run("udevadm", {"info", "-q", "property", "-p", "/sys/devices/virtual/dmi/id"},
                             std::chrono::seconds(30));
  core::json sample = metrics::current(host);
  core::json total = sample.is_object() && sample.contains("mem_total") ? sample["mem_total"] : core::json(nullptr);
  // A failed run is passed on as empty text, which parses to no modules and so gives the partial
  // reply, still with the total.
  return memory_report(out && out->code == 0 ? std::string_view(out->out) : std::string_view(), total);
}

}  // namespace hardware
