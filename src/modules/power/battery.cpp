/*
 * Builds the battery reply from the supplies that metrics::read_supplies finds, with upower as an
 * optional second source. battery() converts the power inputs first, as they are reported even
 * without a battery, then fills in missing temperatures and turns each battery into a record.
 * Values that are unknown become null, so readers find the same keys in each battery record.
 */
#include "modules/power/battery.hpp"

#include <chrono>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/metrics/supplies.hpp"

namespace power {
namespace fs = std::filesystem;
using core::json;

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);
constexpr std::string_view kNoBattery =
    "No battery detected (desktop computer or virtual machine). Battery metrics are not shown.";

template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// Numbers are floats in the record even when whole.
json number_or_null(const std::optional<double>& v) {
  // NaN and infinity have no JSON form. Turning them into null here also lets readers that test
  // for null, such as the charge threshold advice, treat them as unknown.
  return v && std::isfinite(*v) ? json(*v) : json(nullptr);
}

// The object path is built from the supply name: "BAT0" asks for battery_BAT0. A run that fails
// simply leaves the temperature unknown.
std::optional<double> upower_temperature(const core::Host& host, const std::string& name) {
  auto out = host.run("upower", {"-i", "/org/freedesktop/UPower/devices/battery_" + name}, kToolTimeout);
  if (!out || out->code != 0) return std::nullopt;
  return parse_upower_temperature(out->out);
}

}  // namespace

json battery_record(const Battery& b) {
  return json{
      {"name", core::util::repair_utf8(std::string_view(b.name))},
      {"manufacturer", or_null(b.manufacturer)},
      {"model", or_null(b.model)},
      {"technology", or_null(b.technology)},
      {"percent", number_or_null(b.percent)},
      {"status", or_null(b.status)},
      {"capacity_level", or_null(b.capacity_level)},
      {"energy_now_wh", number_or_null(b.energy_now_wh)},
      {"energy_full_wh", number_or_null(b.energy_full_wh)},
      {"energy_design_wh", number_or_null(b.energy_design_wh)},
      {"health_pct", number_or_null(b.health_pct)},
      {"power_w", number_or_null(b.power_w)},
      {"voltage_v", number_or_null(b.voltage_v)},
      {"cycle_count", number_or_null(b.cycle_count)},
      {"temperature_c", number_or_null(b.temperature_c)},
      {"time_remaining_h", number_or_null(b.time_remaining_h)},
      {"charge_start_threshold", number_or_null(b.charge_start_threshold)},
      {"charge_stop_threshold", number_or_null(b.charge_stop_threshold)},
  };
}

json input_record(const PowerInput& in) {
  return json{{"name", core::util::repair_utf8(std::string_view(in.name))},
              {"online", or_null(in.online)},
              {"type", in.type}};
}

// "temperature: 31.2 degrees C" gives 31.2, while a reading of 0 gives nothing.
std::optional<double> parse_upower_temperature(std::string_view text) {
  constexpr std::string_view kKey = "temperature:";
  for (auto line : core::util::split_lines(text)) {
    auto t = core::util::trim_view(line);
    if (!t.starts_with(kKey)) continue;
    auto words = core::util::split_words(t.substr(kKey.size()));
    if (words.empty()) return std::nullopt;
    auto v = core::util::parse_finite(words.front());
    if (v && *v > 0) return v;
    // A line with an unusable value ends the search; later temperature lines are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

core::Envelope battery(const core::Host& host) {
  metrics::Supplies s = metrics::read_supplies(host);
  json ac = json::array();
  for (const auto& in : s.ac) ac.push_back(input_record(in));
  // Returns before upower is looked up or run. This reply has no "on_ac" or "upower" key, so
  // readers must allow for their absence.
  if (s.batteries.empty())
    return core::envelope::avail(core::envelope::Status::Unsupported, kNoBattery,
                                 json{{"batteries", json::array()}, {"ac", std::move(ac)}});

  bool has_upower = host.has_tool("upower");
  json batteries = json::array();
  // Taken by reference because a missing temperature is written into the battery before its record
  // is made.
  for (auto& b : s.batteries) {
    // A temperature already read is kept. upower runs once for each battery without one, and each
    // run may take up to kToolTimeout, so several slow runs add up.
    if (!b.temperature_c && has_upower) b.temperature_c = upower_temperature(host, b.name);
    batteries.push_back(battery_record(b));
  }
  // Stays null when upower is not installed or its run fails; the rest of the reply does not
  // depend on it.
  json upower = nullptr;
  if (has_upower) {
    auto out = host.run("upower", {"-i", "/org/freedesktop/UPower/devices/DisplayDevice"}, kToolTimeout);
    // The listing is free text from another program, so it is repaired to valid UTF-8 before it
    // goes into JSON.
    if (out && out->code == 0) upower = core::util::repair_utf8(std::move(out->out));
  }
  // An undetermined mains state becomes null, which is distinct from false, meaning on battery.
  json on_ac = or_null(metrics::on_ac(s));
  return core::envelope::ok(json{{"batteries", std::move(batteries)},
                                 {"ac", std::move(ac)},
                                 {"on_ac", std::move(on_ac)},
                                 {"upower", std::move(upower)}});
}

}  // namespace power
