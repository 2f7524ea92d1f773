/*
 * Reads the desktop's Night Light settings by running gsettings once per key and returns the
 * printed texts unparsed. The enabled key doubles as a probe: when it cannot be read, the reply is
 * Unsupported and no other key is tried.
 */
#include "modules/peripherals/night_light.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"

namespace peripherals {
using core::json;

std::optional<std::string> color_setting(const core::Host& host, const std::string& key) {
  auto out = host.run("gsettings", {"get", "org.gnome.settings-daemon.plugins.color", key}, std::chrono::seconds(30));
  if (!out || out->code != 0) return std::nullopt;
  return core::util::trim(out->out);
}

core::Envelope night_light(const core::Host& host) {
  if (!color_setting(host, "night-light-enabled"))
    return core::envelope::avail(core::envelope::Status::Unsupported,
                                 "Night Light is a GNOME feature; not available in this desktop", nullptr);
  constexpr std::pair<const char*, const char*> kKeys[] = {
      {"enabled", "night-light-enabled"},
      {"temperature", "night-light-temperature"},
      {"automatic", "night-light-schedule-automatic"},
      {"from", "night-light-schedule-from"},
      {"to", "night-light-schedule-to"},
  };
  json data = json::object();
  // The enabled key is read again here, so it too can come out null if this second run fails. A
  // failed key does not fail the reply.
  for (const auto& [name, key] : kKeys) {
    auto v = color_setting(host, key);
    data[name] = v ? json(*v) : json(nullptr);
  }
  return core::envelope::ok(std::move(data));
}

}  // namespace peripherals
