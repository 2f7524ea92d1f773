#pragma once
// The kernel's power-supply class (<root>/sys/class/power_supply): system
// batteries and mains or USB inputs. The one place where battery figures are
// derived from the raw attributes; it runs no tool.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace power {

// A figure file: one decimal number; nothing when missing, blank or not a number.
std::optional<double> read_number(const std::filesystem::path& folder, const std::string& file);

struct Battery {
  std::string name;  // the supply's folder name (BAT0)
  std::optional<double> percent;
  std::optional<std::string> status;  // as the kernel writes it ("Charging", ...)
  // Watts, two decimals; only when known and above 0.
  std::optional<double> power_w;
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
Supplies read_supplies(const std::filesystem::path& root = "/");

// On mains when any input is online, on battery when inputs are known and
// none is, unknown otherwise.
std::optional<bool> on_ac(const Supplies& s);

}  // namespace power
