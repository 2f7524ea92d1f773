#include "modules/metrics/supplies.hpp"

#include <cmath>

#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"

namespace metrics {
namespace fs = std::filesystem;

std::optional<double> read_number(const fs::path& folder, const std::string& file) {
  auto text = core::util::read_trimmed(folder / file);
  return text ? core::util::parse_finite(*text) : std::nullopt;
}

namespace {

using Figure = std::optional<double>;

Figure finite(Figure v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

Figure product(Figure a, Figure b) {
  if (a && b) return *a * *b / 1'000'000;
  return std::nullopt;
}

// Micro-units to two decimals of the whole unit, halves away from zero.
Figure micro_to_2(Figure v) {
  if (!v) return std::nullopt;
  return finite(std::round(*v / 10'000) / 100);
}

// Energies, charges, voltages, counts and percentages cannot be negative: a
// driver that writes one is not believed, nor anything built on it. A file
// that holds such a figure still counts as present, so no fallback replaces it.
Figure amount(Figure v) {
  if (v && *v < 0) return std::nullopt;
  return v;
}
// One supply's folder, read through the kept files.
struct Folder {
  KeptFiles& files;
  std::string rel;
  std::optional<std::string> text(const char* file) const { return files.trimmed(rel + "/" + file); }
};

Figure read_number(const Folder& folder, const char* file) {
  auto text = folder.text(file);
  return text ? core::util::parse_finite(*text) : std::nullopt;
}

Figure amount(const Folder& folder, const char* file) { return amount(read_number(folder, file)); }

Figure first_of(const Folder& folder, const char* preferred, const char* fallback) {
  auto v = read_number(folder, preferred);
  return amount(v ? v : read_number(folder, fallback));
}

Battery battery_at(const Folder& folder, const std::string& name) {
  Battery b;
  b.name = name;
  b.manufacturer = folder.text("manufacturer");
  b.model = folder.text("model_name");
  b.technology = folder.text("technology");
  b.percent = finite(amount(folder, "capacity"));
  b.status = folder.text("status");
  b.capacity_level = folder.text("capacity_level");

  // Microwatt-hours, from energy files or from charge (µAh) times voltage
  // (µV). The design figure takes only the design voltage: the present
  // voltage would make the design capacity drift with the charge.
  Figure voltage_now = amount(folder, "voltage_now");
  Figure voltage_min_raw = read_number(folder, "voltage_min_design");
  Figure voltage_min = amount(voltage_min_raw);
  Figure v1 = voltage_min_raw ? voltage_min : voltage_now;
  auto energy = [&](const char* energy_file, const char* charge_file, Figure volts) {
    auto e = read_number(folder, energy_file);
    return amount(e ? e : product(amount(folder, charge_file), volts));
  };
  Figure energy_now = energy("energy_now", "charge_now", v1);
  Figure energy_full = energy("energy_full", "charge_full", v1);
  Figure energy_design = energy("energy_full_design", "charge_full_design", voltage_min);

  // Microwatts; else current (µA) times voltage (µV).
  // A draw at or below zero is no draw (charging or idle); some drivers sign it.
  Figure power_uw = read_number(folder, "power_now");
  if (!power_uw) power_uw = product(read_number(folder, "current_now"), voltage_now);

  b.energy_now_wh = micro_to_2(energy_now);
  b.energy_full_wh = micro_to_2(energy_full);
  b.energy_design_wh = micro_to_2(energy_design);
  if (energy_full && energy_design && *energy_design > 0)
    b.health_pct = finite(std::round(*energy_full / *energy_design * 1000) / 10);
  if (power_uw && *power_uw > 0) b.power_w = micro_to_2(power_uw);
  b.voltage_v = micro_to_2(voltage_now);
  auto cycles = finite(amount(folder, "cycle_count"));
  if (cycles && *cycles > 0) b.cycle_count = cycles;
  if (auto temp = read_number(folder, "temp")) b.temperature_c = finite(*temp / 10);

  if (power_uw && *power_uw > 0 && b.status && energy_now) {
    Figure hours;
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

Supplies read_supplies(KeptFiles& files) {
  Supplies out;
  std::vector<std::string> names;
  if (!files.names("sys/class/power_supply", names)) return out;
  for (const std::string& name : names) {
    const Folder folder{files, "sys/class/power_supply/" + name};
    auto type = folder.text("type").value_or("");
    if (type == "Mains" || type == "USB") {
      auto online = read_number(folder, "online");
      out.ac.push_back({name, online ? std::optional<bool>(*online == 1) : std::nullopt, type});
    } else if (type == "Battery") {
      // A mouse's or keyboard's battery is not the machine's.
      if (folder.text("scope") == "Device") continue;
      out.batteries.push_back(battery_at(folder, name));
    }
  }
  return out;
}

Supplies read_supplies(const core::Host& host) {
  KeptFiles files(host);
  return read_supplies(files);
}

std::optional<bool> on_ac(const Supplies& s) {
  bool known = false;
  for (const auto& in : s.ac) {
    if (in.online == true) return true;
    if (in.online) known = true;
  }
  if (known) return false;
  return std::nullopt;
}

}  // namespace metrics
