#pragma once
// Live state of the graphics adapters: the DRM cards under /sys/class/drm
// and, where installed, nvidia-smi.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/metrics/kept_files.hpp"

namespace metrics {

struct GpuReading {
  std::string card;
  std::string driver;
  std::optional<double> util;
  std::optional<uint64_t> vram_used;
  std::optional<uint64_t> vram_total;
  std::optional<uint64_t> freq_mhz;  // DRM cards only
  std::optional<double> temp;        // nvidia-smi only
  bool util_supported = false;
  bool nvidia = false;  // which of the two forms the reading has
  bool operator==(const GpuReading&) const = default;
};

// One reading per card folder "cardN" (connectors and render nodes left out).
std::vector<GpuReading> drm_cards(const core::Host& host);
std::vector<GpuReading> drm_cards(KeptFiles& files);
// The five-field lines of nvidia-smi's CSV output; other lines are skipped.
std::vector<GpuReading> parse_nvidia_smi(std::string_view text);
// Whether the NVIDIA kernel driver is loaded (/sys/module/nvidia or
// /proc/driver/nvidia): nvidia-smi reads nothing without it.
bool nvidia_driver_loaded(const core::Host& host);
bool nvidia_driver_loaded(KeptFiles& files);
// The DRM cards, then nvidia-smi's adapters when the driver is loaded and the
// tool installed.
std::vector<GpuReading> gpu_stats(const core::Host& host);
// The same through a sampler's kept files (over the host's root).
std::vector<GpuReading> gpu_stats(const core::Host& host, KeptFiles& files);

core::json to_json(const GpuReading& r);

}  // namespace metrics
