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

std::optional<double> finite(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

Battery battery_at(const fs::path& folder) {
  Battery b;
  b.name = folder.filename().string();
  b.percent = finite(read_number(folder, "capacity"));
  b.status = core::util::read_trimmed(folder / "status");
  // Microwatts; else current (µA) times voltage (µV).
  std::optional<double> power_uw = read_number(folder, "power_now");
  if (!power_uw) {
    auto current = read_number(folder, "current_now");
    auto voltage = read_number(folder, "voltage_now");
    if (current && voltage) power_uw = *current * *voltage / 1'000'000;
  }
  if (power_uw && *power_uw > 0) b.power_w = finite(std::round(*power_uw / 10'000) / 100);
  return b;
}

}  // namespace

Supplies read_supplies(const fs::path& root) {
  Supplies out;
  std::error_code ec;
  fs::directory_iterator it(root / "sys/class/power_supply", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& folder = it->path();
    auto type = core::util::read_trimmed(folder / "type").value_or("");
    if (type == "Mains" || type == "USB") {
      auto online = read_number(folder, "online");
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
    if (in.online) known = true;
  }
  if (known) return false;
  return std::nullopt;
}

}  // namespace power
