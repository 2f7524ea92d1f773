/*
 * Assembles the three JSON replies from readings that win32.cpp collects: it fills a readings
 * struct, calls one of these functions and returns the envelope. Optional readings that are
 * missing mostly become null, while facts the Windows build does not gather get fixed values so
 * their keys stay in place. The alerts and sample pointers are borrowed for the call, and what
 * they point to is copied into the reply.
 */
#include "features/windows/answers.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "features/summary/summary.hpp"
#include "modules/mod.hpp"
#include "modules/system/overview.hpp"

namespace windows {
using core::json;

namespace {

// Null marks a value name that reg.exe did not list; parse_bios_map stores no entry for a line it
// skips.
json bios_value(const BiosMap& bios, const char* key) {
  auto it = bios.find(key);
  return it == bios.end() ? json(nullptr) : json(it->second);
}

// Gives null for a missing sample, a sample that is no object, or an absent key, so cpu_from need
// not check first.
json copy_member(const json* sample, const char* key) {
  if (!sample || !sample->is_object()) return nullptr;
  auto it = sample->find(key);
  return it == sample->end() ? json(nullptr) : *it;
}

}  // namespace

core::Envelope overview_from(const OverviewReadings& r) {
  // Whole seconds, rounded down: 90,999 ms gives 90. boot_time below gets the same figure as
  // uptime_secs, so the two rest on one reading.
  uint64_t uptime = r.tick_ms / 1000;
  // The first processor speaks for all of them; null when the registry gave none.
  json cpu_model = nullptr;
  if (!r.processors.empty()) cpu_model = core::util::trim(r.processors.front().brand);
  // A thread count of 0 is reported as 1. "firmware" rests only on whether the Secure Boot key
  // could be queried, and "version" repeats "kernel_version".
  json data = {
      {"arch", "x86_64"},
      {"bios_date", bios_value(r.bios, "BIOSReleaseDate")},
      {"bios_vendor", bios_value(r.bios, "BIOSVendor")},
      {"bios_version", bios_value(r.bios, "BIOSVersion")},
      {"board", bios_value(r.bios, "BaseBoardProduct")},
      {"board_vendor", bios_value(r.bios, "BaseBoardManufacturer")},
      {"boot_time", modules::system::boot_time(static_cast<double>(uptime), r.now)},
      {"codename", nullptr},
      {"cpu_model", cpu_model},
      {"cpu_threads", r.cpu_threads == 0 ? 1u : r.cpu_threads},
      {"desktop", "Windows"},
      {"firmware", r.secure_boot_key ? "UEFI" : "BIOS (legacy)"},
      {"hostname", r.hostname ? json(*r.hostname) : json(nullptr)},
      {"kernel", r.build_number ? json(*r.build_number) : json(nullptr)},
      {"kernel_version", r.kernel_version},
      {"os", r.os_name ? json(*r.os_name) : json(nullptr)},
      {"product", bios_value(r.bios, "SystemProductName")},
      {"product_version", bios_value(r.bios, "SystemVersion")},
      {"session", json::object()},
      {"session_type", nullptr},
      {"uptime_secs", uptime},
      {"user", r.user},
      {"vendor", bios_value(r.bios, "SystemManufacturer")},
      {"version", r.kernel_version},
      {"virtualization", nullptr},
  };
  return modules::ok(std::move(data));
}

core::Envelope summary_from(const SummaryReadings& r) {
  // The fixed zeros and nulls hold the places of members that the Linux summary fills from its own
  // tools. Only the alerts and the process count are readings at this point; the service members
  // and recommendations follow below.
  json data = {
      {"alerts", r.alerts ? *r.alerts : json(nullptr)},
      {"apps", {{"deb", 0}, {"flatpak", 0}, {"snap", 0}}},
      {"backup", {{"jobs", 0}, {"last_success", nullptr}}},
      {"processes", r.processes},
      {"reboot_required", false},
      {"security", {{"apparmor", nullptr}, {"firewall_enabled", nullptr}, {"secure_boot", {{"state", "unknown"}}}}},
      {"updates", {{"apt", 0}, {"lists_age_hours", nullptr}, {"security", 0}, {"snap", 0}}},
  };
  // Only the low-space rule applies here.
  json items = json::array();
  // attention_items would add its backup item for the null last_success above, so the storage
  // items are built here, with the same keys and wording.
  for (const auto& [mount, free_pct] : r.low_mounts)
    items.push_back({{"module", "storage"},
                     {"severity", "warning"},
                     {"text", fmt::format("Low disk space on {}: {:.1f}% free", mount, free_pct)}});
  data["recommendations"] = std::move(items);
  // A tool that ran well but printed nothing yields an empty string, which would otherwise be
  // reported as 0 services of 0.
  if (!r.sc_output || r.sc_output->empty()) {
    data["services_failed"] = nullptr;
    data["services_running"] = nullptr;
    data["services_total"] = nullptr;
    return modules::avail(modules::Status::Partial, "Service status unknown: sc.exe gave no output", std::move(data));
  }
  ServiceLines lines = count_service_lines(*r.sc_output);
  data["services_failed"] = json::array();
  data["services_running"] = lines.running;
  data["services_total"] = lines.total;
  return modules::ok(std::move(data));
}

core::Envelope cpu_from(const CpuReadings& r) {
  // "CPU(s)" counts logical processors, since the registry has one key for each. "Core(s)" and the
  // members taken from the first processor are left out, not set to null, when unread.
  json lscpu = {{"Architecture", "x86_64"}, {"CPU(s)", r.processors.size()}};
  if (r.physical_cores) lscpu["Core(s)"] = *r.physical_cores;
  if (!r.processors.empty()) {
    const Processor& first = r.processors.front();
    lscpu["Model name"] = core::util::trim(first.brand);
    lscpu["Vendor ID"] = first.vendor;
    lscpu["Base MHz"] = first.mhz;
  }
  json data = {
      {"driver", nullptr},
      {"features", json::array()},
      {"flag_count", 0},
      {"freq_mhz", copy_member(r.sample, "freq_mhz")},
      {"governor", nullptr},
      {"lscpu", std::move(lscpu)},
      {"max_khz", nullptr},
      {"min_khz", nullptr},
      {"per_core", copy_member(r.sample, "per_core")},
      {"vulnerabilities", json::array()},
  };
  return modules::ok(std::move(data));
}

}  // namespace windows
