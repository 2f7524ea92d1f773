#pragma once
// "hardware.cpu": lscpu's fields, the feature flags of /proc/cpuinfo, the
// kernel's vulnerability report, cpu0's frequency scaling and the live
// figures of the metrics sampler.
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// The flags worth naming, in the order they are reported.
inline constexpr std::array<std::string_view, 12> cpu_feature_flags = {
    "avx", "avx2", "avx512f", "aes", "sha_ni", "vmx", "svm", "sse4_2", "fma", "bmi2", "rdrand", "hypervisor"};

// lscpu -J: {"field" without trailing colons: "data"} of the top-level
// entries with text field and data; anything else is skipped.
core::json parse_lscpu(const core::json& value);
// The text after the first ":" (up to the next ":" or the line's end) of the
// first line of /proc/cpuinfo beginning with `prefix`; nothing without one.
std::optional<std::string_view> cpuinfo_value(std::string_view cpuinfo, std::string_view prefix);
// {"features", "flag_count", "microcode"} from /proc/cpuinfo's text.
core::json cpuinfo_summary(std::string_view cpuinfo);
// One {"name", "status"} per entry of <root>/sys/devices/system/cpu/vulnerabilities, listing order.
core::json cpu_vulnerabilities(const core::Host& host);

// The whole reply's data from lscpu's parsed output (any value; null when it
// could not be run), the metrics sample and the files under `root`.
core::json cpu_report(const core::Host& host, const core::json& lscpu, const core::json& sample);
core::Envelope cpu(const core::Host& host);

}  // namespace hardware
