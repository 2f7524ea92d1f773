/*
 * Gathers temperatures, fan speeds and thermal zones into one JSON reply. sensors() collects each
 * part from the host, then hands them to sensors_reply(), which needs no host and picks status and
 * reason from which lists are empty. A zone attribute or lm-sensors output that cannot be had
 * becomes null instead of failing the reply. is_near_critical() stands apart and judges a single
 * reading.
 */
#include "modules/hardware/sensors.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/records.hpp"
#include "modules/hardware/sysfs.hpp"
#include "modules/metrics/sensors.hpp"

namespace hardware {
namespace fs = std::filesystem;
using core::json;

json thermal_zone(const fs::path& folder) {
  // Stays null unless the file parses. The raw value is in thousandths, so "45500" gives 45.5; the
  // finite check matters because JSON has no NaN or infinity.
  json celsius = nullptr;
  if (auto text = core::util::read_trimmed(folder / "temp"))
    if (auto v = core::util::parse_real(*text); v && std::isfinite(*v / 1000)) celsius = *v / 1000;
  return json{{"celsius", std::move(celsius)},
              {"type", sysfs_text(folder / "type")},
              {"zone", core::util::repair_utf8(folder.filename().string())}};
}

json thermal_zones(const core::Host& host) {
  json out = json::array();
  for (const auto& entry : folder_entries(host.path("/sys/class/thermal"), is_thermal_zone_entry))
    out.push_back(thermal_zone(entry.path));
  return out;
}

bool is_near_critical(const json& reading) {
  if (!reading.is_object()) return false;
  auto crit = reading.find("crit");
  if (crit == reading.end() || !crit->is_number()) return false;
  auto c = reading.find("celsius");
  // A missing or non-numeric temperature counts as 0, so such a reading passes only when crit is
  // below 10.
  double celsius = c != reading.end() && c->is_number() ? c->get<double>() : 0;
  // The comparison is strict: with crit 100, 90 is not near but 90.5 is.
  return celsius > crit->get<double>() - 10;
}

core::Envelope sensors_reply(json temperatures, json fans, json lm_sensors, bool lm_installed, json zones) {
  // This and the reason are settled before the lists are moved into the payload below.
  const bool any = !temperatures.empty() || !zones.empty();
  const char* reason = !fans.empty() ? ""
                       : any        ? "No fan speed sensors exposed (common on laptops whose EC hides fans)"
                                    : "No temperature or fan sensors are exposed to the system (common in virtual machines)";
  return core::envelope::avail(any ? core::envelope::Status::Available : core::envelope::Status::Unsupported, reason,
                               json{{"fans", std::move(fans)},
                                    {"lm_sensors", std::move(lm_sensors)},
                                    {"lm_sensors_installed", lm_installed},
                                    {"temperatures", std::move(temperatures)},
                                    {"thermal_zones", std::move(zones)}});
}

core::Envelope sensors(const core::Host& host) {
  json temperatures = json::array();
  for (const auto& r : metrics::temperatures(host)) temperatures.push_back(metrics::to_json(r));
  json fans = json::array();
  for (const auto& f : metrics::fans(host)) fans.push_back(metrics::to_json(f));
  // Null both without the tool and when its run fails; lm_sensors_installed tells the two apart.
  json lm = nullptr;
  if (host.has_tool("sensors"))
    if (auto r = host.run_json("sensors", {"-j"})) lm = std::move(r).value();
  json zones = thermal_zones(host);
  return sensors_reply(std::move(temperatures), std::move(fans), std::move(lm),
                       host.has_tool("sensors"), std::move(zones));
}



}  // namespace hardware
