/*
 * Walks the power-supply folder, sorts the entries by their "type" file and derives each battery's
 * figures. Every figure is optional: when an input is missing, a second source is tried where
 * there is one, and otherwise the result is missing too. Values stay in micro-units until the last
 * step, so health and remaining time come from unrounded numbers. The inputs found on the way are
 * what the mains check later reduces to yes, no or unknown.
 */
#include "modules/power/supplies.hpp"

#include <cmath>

#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"

namespace power {
namespace fs = std::filesystem;

std::optional<double> read_number(const fs::path& folder, const std::string& file) {
  auto text = core::util::read_trimmed(folder / file);
  return text ? core::util::parse_real(*text) : std::nullopt;
}

namespace {

using Figure = std::optional<double>;

// An infinite or NaN figure is turned into a missing one, so callers need to test only for
// presence.
Figure finite(Figure v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Two micro-units multiplied are 10^-12 of the whole, so dividing by a million gives micro-units
// again: 4,000,000 µAh at 11,400,000 µV is 45,600,000 µWh.
Figure product(Figure a, Figure b) {
  if (a && b) return *a * *b / 1'000'000;
  return std::nullopt;
}

// Micro-units to two decimals of the whole unit, halves away from zero.
Figure micro_to_2(Figure v) {
  if (!v) return std::nullopt;
  // 45,678,900 becomes 4567.89, rounds to 4568 and ends as 45.68.
  return finite(std::round(*v / 10'000) / 100);
}

// The fallback file is read only when the preferred one gives no number.
Figure first_of(const fs::path& folder, const char* preferred, const char* fallback) {
  auto v = read_number(folder, preferred);
  return v ? v : read_number(folder, fallback);
}

Battery battery_at(const fs::path& folder) {
  Battery b;
  b.name = folder.filename().string();
  b.manufacturer = core::util::read_trimmed(folder / "manufacturer");
  b.model = core::util::read_trimmed(folder / "model_name");
  b.technology = core::util::read_trimmed(folder / "technology");
  b.percent = finite(read_number(folder, "capacity"));
  b.status = core::util::read_trimmed(folder / "status");
  b.capacity_level = core::util::read_trimmed(folder / "capacity_level");

  // Microwatt-hours, from energy files or from charge (µAh) times voltage
  // (µV). The design figure takes only the design voltage: the present
  // voltage would make the design capacity drift with the charge.
  Figure voltage_now = read_number(folder, "voltage_now");
  Figure voltage_min = read_number(folder, "voltage_min_design");
  // The same voltage serves the present and the full charge. When it is the design voltage it
  // cancels out of the health ratio: 3,600,000 µAh of 4,000,000 µAh is 90 % whatever the voltage.
  Figure v1 = voltage_min ? voltage_min : voltage_now;
  Figure energy_now = read_number(folder, "energy_now");
  if (!energy_now) energy_now = product(read_number(folder, "charge_now"), v1);
  Figure energy_full = read_number(folder, "energy_full");
  if (!energy_full) energy_full = product(read_number(folder, "charge_full"), v1);
  Figure energy_design = read_number(folder, "energy_full_design");
  if (!energy_design) energy_design = product(read_number(folder, "charge_full_design"), voltage_min);

  // Microwatts; else current (µA) times voltage (µV).
  Figure power_uw = read_number(folder, "power_now");
  if (!power_uw) power_uw = product(read_number(folder, "current_now"), voltage_now);

  b.energy_now_wh = micro_to_2(energy_now);
  b.energy_full_wh = micro_to_2(energy_full);
  b.energy_design_wh = micro_to_2(energy_design);
  // The test above 0 keeps the division defined. The factor 1000 and the division by 10 leave one
  // decimal: 0.8246 gives 82.5.
  if (energy_full && energy_design && *energy_design > 0)
    b.health_pct = finite(std::round(*energy_full / *energy_design * 1000) / 10);
  if (power_uw && *power_uw > 0) b.power_w = micro_to_2(power_uw);
  b.voltage_v = micro_to_2(voltage_now);
  auto cycles = finite(read_number(folder, "cycle_count"));
  if (cycles && *cycles > 0) b.cycle_count = cycles;
  // The file counts tenths of a degree, so 305 is 30.5.
  if (auto temp = read_number(folder, "temp")) b.temperature_c = finite(*temp / 10);

  if (power_uw && *power_uw > 0 && b.status && energy_now) {
    Figure hours;
    // Energy over power gives hours: 30,000,000 µWh at 12,000,000 µW is 2.5 h to empty. Charging
    // towards 45,000,000 µWh, the missing 15,000,000 take 1.25 h. Any other status leaves the time
    // unknown.
    if (*b.status == "Discharging") hours = *energy_now / *power_uw;
    else if (*b.status == "Charging" && energy_full) hours = (*energy_full - *energy_now) / *power_uw;
    if (hours) b.time_remaining_h = finite(std::round(*hours * 100) / 100);
  }
  b.charge_start_threshold =
      finite(first_of(folder, "charge_control_start_threshold", "charge_start_threshold"));
  b.charge_stop_threshold = finite(first_of(folder, "charge_control_end_threshold", "charge_stop_threshold"));
  return b;
}

}  // namespace

Supplies read_supplies(const fs::path& root) {
  Supplies out;
  std::error_code ec;
  // With an error code the iterator does not throw: a missing folder gives empty lists, and an
  // error on the way ends the walk with what was found so far.
  fs::directory_iterator it(root / "sys/class/power_supply", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& folder = it->path();
    auto type = core::util::read_trimmed(folder / "type").value_or("");
    if (type == "Mains" || type == "USB") {
      auto online = read_number(folder, "online");
      // An unreadable "online" stays unknown instead of becoming false, a difference on_ac depends
      // on.
      out.ac.push_back({folder.filename().string(), online ? std::optional<bool>(*online == 1) : std::nullopt, type});
    } else if (type == "Battery") {
      // A mouse's or keyboard's battery is not the machine's.
      if (core::util::read_trimmed(folder / "scope") == "Device") continue;
      out.batteries.push_back(battery_at(folder));
    }
  }
  return out;
}

std::optional<bool> on_ac(const Supplies& s) {
  bool known = false;
  for (const auto& in : s.ac) {
    if (in.online == true) return true;
    // Reached only for an input that reads as offline. One such input beside an unknown one gives
    // false; unknown inputs alone give nothing.
    if (in.online) known = true;
  }
  if (known) return false;
  return std::nullopt;
}

}  // namespace power
