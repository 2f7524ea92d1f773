#pragma once
// One measurement of the machine: the payload of the event "metrics", the
// reply of "metrics.current" and the input of the alert checks. Held as a
// struct; its JSON form is made only where it leaves the module.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"
#include "modules/metrics/gpu.hpp"
#include "modules/metrics/sensors.hpp"

namespace metrics {

struct IfaceRate {
  std::string name;
  double rx_bps = 0;
  double tx_bps = 0;
  uint64_t rx_total = 0;
  uint64_t tx_total = 0;
};

struct DiskRate {
  std::string name;
  double read_bps = 0;
  double write_bps = 0;
  double util = 0;  // percent busy, at most 100, one decimal
};

struct BatteryReading {
  bool present = false;
  std::optional<double> percent;
  std::optional<std::string> status;
  std::optional<double> power_w;
};

struct Sample {
  int64_t ts = 0;  // wall clock, milliseconds since 1970
  double cpu = 0;
  std::vector<double> per_core;
  std::vector<uint64_t> freq_mhz;
  std::array<double, 3> load{0, 0, 0};
  uint64_t mem_total = 0;
  uint64_t mem_used = 0;
  uint64_t mem_available = 0;
  uint64_t mem_cached = 0;
  uint64_t mem_buffers = 0;
  uint64_t swap_total = 0;
  uint64_t swap_used = 0;
  uint64_t pswpin = 0;
  uint64_t pswpout = 0;
  std::optional<double> psi_cpu;
  std::optional<double> psi_mem;
  std::optional<double> psi_io;
  double net_rx_bps = 0;
  double net_tx_bps = 0;
  std::vector<IfaceRate> ifaces;
  double disk_read_bps = 0;
  double disk_write_bps = 0;
  std::vector<DiskRate> disks;
  std::optional<double> cpu_temp;
  std::vector<TempReading> temps;
  std::vector<GpuReading> gpu;
  BatteryReading battery;
  std::optional<bool> on_ac;
  std::optional<uint64_t> throttle_count;
};

// Reals that are not finite are written as null.
core::json to_json(const Sample& s);
core::json to_json(const DiskRate& d);
core::json disks_json(const std::vector<DiskRate>& disks);

}  // namespace metrics
