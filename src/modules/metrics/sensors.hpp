#pragma once
// Temperature and fan sensors of the kernel's hardware-monitoring chips
// (/sys/class/hwmon). Each call reads the files afresh.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/metrics/kept_files.hpp"

namespace metrics {

struct TempReading {
  std::string chip;   // the chip's "name" file, "" without one
  std::string label;  // "<prefix>_label", else the prefix ("temp1")
  double celsius = 0;  // one decimal
  std::optional<double> crit;
  std::optional<double> max;
  bool operator==(const TempReading&) const = default;
};

struct FanReading {
  std::string chip;
  std::string label;
  uint64_t rpm = 0;
  bool operator==(const FanReading&) const = default;
};

// Sensors reading above -40 and up to 150 degrees, chip by chip in listing
// order, each chip's files in listing order.
std::vector<TempReading> temperatures(const core::Host& host);
std::vector<TempReading> temperatures(KeptFiles& files);
std::vector<FanReading> fans(const core::Host& host);
// The highest CPU package or core reading (coretemp, k10temp, zenpower,
// cpu_thermal, x86_pkg_temp), else the highest ACPI or ThinkPad zone.
std::optional<double> cpu_temperature(std::span<const TempReading> readings);

core::json to_json(const TempReading& r);
core::json to_json(const FanReading& r);

}  // namespace metrics
