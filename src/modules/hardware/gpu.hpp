#pragma once
// "hardware.gpu": the display-class PCI devices, the sampler's live GPU
// readings and the summary lines of glxinfo and vulkaninfo.
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

inline constexpr std::string_view kGpuUtilNote =
    "GPU utilisation is not exposed by this driver (Intel i915 requires root perf counters, e.g. "
    "intel_gpu_top). Model and driver are shown.";

bool is_glx_summary_line(std::string_view line);
bool is_vulkan_summary_line(std::string_view line);
// The lines of a tool's output that pass `keep`, trimmed, in order.
core::json summary_lines(std::string_view text, bool (*keep)(std::string_view));

// The reply from lspci's records, the live readings and each tool's output
// (nothing when it is not installed or could not run).
core::Envelope gpu_report(const core::json& pci_records, core::json live, std::optional<std::string_view> glxinfo,
                          std::optional<std::string_view> vulkaninfo);
core::Envelope gpus(const core::Host& host);

}  // namespace hardware
