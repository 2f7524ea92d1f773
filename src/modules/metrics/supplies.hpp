#pragma once
// The kernel's power-supply class (/sys/class/power_supply): system
// batteries and mains or USB inputs. The one place where battery figures are
// derived from the raw attributes; it runs no tool.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/host.hpp"
#include "modules/metrics/kept_files.hpp"

namespace metrics {

// A figure file: one decimal number; nothing when missing, blank or not a number.
std::optional<double> read_number(const std::filesystem::path& folder, const std::string& file);

// Every figure is finite when present; an unknown source leaves it empty.
struct Battery {
  std::string name;  // the supply's folder name (BAT0), bytes as listed
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<std::string> technology;
  std::optional<double> percent;
  std::optional<std::string> status;  // as the kernel writes it ("Charging", ...)
  std::optional<std::string> capacity_level;
  // Watt-hours and watts, two decimals.
  std::optional<double> energy_now_wh;
  std::optional<double> energy_full_wh;
  std::optional<double> energy_design_wh;
  std::optional<double> health_pct;  // full / design, one decimal
  std::optional<double> power_w;     // only when known and above 0
  std::optional<double> voltage_v;
  std::optional<double> cycle_count;  // only above 0
  // From the kernel's "temp" only; the handler may ask upower for the rest.
  std::optional<double> temperature_c;
  std::optional<double> time_remaining_h;
  std::optional<double> charge_start_threshold;
  std::optional<double> charge_stop_threshold;
};

struct PowerInput {
  std::string name;
  std::optional<bool> online;  // true when "online" reads 1
  std::string type;            // "Mains" or "USB"
};

struct Supplies {
  std::vector<Battery> batteries;  // listing order; peripheral batteries left out
  std::vector<PowerInput> ac;
};
Supplies read_supplies(const core::Host& host);
Supplies read_supplies(KeptFiles& files);

// On mains when any input is online, on battery when inputs are known and
// none is, unknown otherwise.
std::optional<bool> on_ac(const Supplies& s);

}  // namespace metrics
