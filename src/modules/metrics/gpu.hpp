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
// The five-field lines of nvidia-smi's CSV output; other lines are skipped.
std::vector<GpuReading> parse_nvidia_smi(std::string_view text);
// The DRM cards, then nvidia-smi's adapters when the tool is installed.
std::vector<GpuReading> gpu_stats(const core::Host& host);

core::json to_json(const GpuReading& r);

}  // namespace metrics
