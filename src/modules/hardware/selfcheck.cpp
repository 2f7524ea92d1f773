/*
 * Gathers sensor readings, kernel log searches, memory error counters, PCI records and battery
 * data, and turns them into a list of checks with a status each. diagnostics does the reading and
 * fills SelfCheckSources; self_checks then judges that structure without touching the host, so its
 * rules can be tried on prepared data. The order of the push calls in self_checks is the order of
 * the reply.
 */
#include "modules/hardware/selfcheck.hpp"

#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/logs/journal.hpp"
#include "modules/hardware/records.hpp"
#include "modules/hardware/sensors.hpp"
#include "modules/metrics/sensors.hpp"
#include "modules/power/battery.hpp"

namespace hardware {
namespace fs = std::filesystem;
using core::json;

namespace {

// The limit holds for one search. diagnostics makes four in a row, so their journalctl runs can
// take up to 4 x 30 = 120 seconds together.
constexpr auto kLogTimeout = std::chrono::seconds(30);

// Lets every folder entry through; those without a readable ce_count drop out later, when
// edac_entry_line returns nothing.
bool any_entry(std::string_view) { return true; }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// A missing or non-text member gives an empty text, so the callers can format a partial record
// without a special case.
std::string text_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A count of kernel messages: "fail" or "warn" above 0. The plural is fixed
// ("1 kernel messages"), as every other reader of these texts expects.
void push_count(json& checks, std::string_view check, const core::AppResult<std::string>& search,
                std::string_view found) {
  if (!search) {
    push_check(checks, check, "unsupported", fmt::format("Kernel log not readable: {}", search.error().message));
    return;
  }
  // One line counts as one message, which depends on the "-o cat" output of kernel_log_search: it
  // prints the message text alone, without extra header lines.
  size_t n = core::util::split_lines(search.value()).size();
  push_check(checks, check, n > 0 ? found : "pass", fmt::format("{} kernel messages", n));
}

}  // namespace

core::AppResult<std::string> kernel_log_search(const core::Host& host, std::string_view pattern, bool errors_only) {
  // "-k" and "-b" limit the search to kernel messages of this boot. "-q" suppresses notices such
  // as "-- No entries --", which would otherwise be counted as a message.
  std::vector<std::string> args = {"-k", "-b", "-q", "--no-pager"};
  if (errors_only) args.insert(args.end(), {"-p", "3"});
  // journalctl ignores case when a pattern is all lower case and respects it otherwise, so adding
  // one capital letter to the USB pattern would change what it matches.
  args.insert(args.end(), {"-g", std::string(pattern), "-o", "cat"});
  auto r = host.run("journalctl", args, kLogTimeout);
  auto text = logs::journal_answer(host, r);
  if (!text) return std::move(text).error();
  // The copy gives the caller a string of its own, independent of the local run result.
  return std::string(*text);
}

void push_check(json& checks, std::string_view check, std::string_view status, std::string_view detail) {
  checks.push_back(json{{"check", check}, {"detail", detail}, {"status", status}});
}

std::vector<std::string> hot_sensor_texts(const json& temperatures) {
  std::vector<std::string> out;
  if (!temperatures.is_array()) return out;
  for (const auto& r : temperatures) {
    if (!is_near_critical(r)) continue;
    auto c = r.find("celsius");
    // dump writes the number as JSON does, so label "Core 0" with 91.5 reads "Core 0 91.5°C"; a
    // reading without the member shows "null".
    out.push_back(fmt::format("{} {}\u00b0C", text_member(r, "label"), c != r.end() ? c->dump() : "null"));
  }
  return out;
}

std::vector<std::string> drivers_missing_texts(const json& records) {
  std::vector<std::string> out;
  if (!records.is_array()) return out;
  for (const auto& r : records)
    if (lacks_driver(r))
      out.push_back(fmt::format("{} {}", text_member(r, "class"), text_member(r, "device")));
  return out;
}

std::vector<std::string> edac_counts(const core::Host& host) {
  std::vector<std::string> out;
  for (const auto& e : folder_entries(host.path("/sys/devices/system/edac/mc"), any_entry))
    if (auto line = edac_entry_line(e)) out.push_back(std::move(*line));
  return out;
}

json self_checks(const SelfCheckSources& s) {
  json checks = json::array();
  const json& temperatures = *s.temperatures;
  const json& battery = *s.battery;

  // Anything other than an array counts as zero readings and so ends in "unsupported".
  const size_t readings = temperatures.is_array() ? temperatures.size() : 0;
  if (readings == 0) {
    push_check(checks, "Temperatures", "unsupported", "No sensors");
  } else if (auto hot = hot_sensor_texts(temperatures); !hot.empty()) {
    push_check(checks, "Temperatures", "warn", join(hot, ", "));
  } else {
    push_check(checks, "Temperatures", "pass", fmt::format("{} sensors within limits", readings));
  }

  push_count(checks, "Machine-check (CPU/RAM) errors this boot", s.machine_checks, "fail");

  if (s.edac_counts.empty())
    push_check(checks, "ECC memory error counters", "unsupported", "No EDAC controller (non-ECC memory)");
  else
    push_check(checks, "ECC memory error counters", "pass", join(s.edac_counts, ", "));

  constexpr std::string_view kPci = "PCI devices without a driver";
  // The absence test has to come first, because the branch after it opens the optional with one
  // star and the box with the other.
  if (!s.pci_records) {
    // The same words as the PCI query's own missing-tool reason.
    push_check(checks, kPci, "unsupported", core::envelope::missing_reason("lspci"));
  } else if (auto missing = drivers_missing_texts(**s.pci_records); !missing.empty()) {
    push_check(checks, kPci, "warn", join(missing, "; "));
  } else {
    push_check(checks, kPci, "pass", "All PCI devices that need a driver have one bound");
  }

  push_count(checks, "Storage I/O errors this boot", s.storage_errors, "fail");
  push_count(checks, "USB errors this boot", s.usb_errors, "warn");

  // Only the first battery is judged. Without a battery, or without a numeric health value, no
  // entry is added at all, so the number of checks varies between machines.
  if (battery.is_object()) {
    auto b = battery.find("batteries");
    if (b != battery.end() && b->is_array() && !b->empty() && (*b)[0].is_object()) {
      auto h = (*b)[0].find("health_pct");
      if (h != (*b)[0].end() && h->is_number()) {
        double x = h->get<double>();
        // Both limits are exclusive: 80 is already "warn" and 60 already "fail". The status uses
        // the unrounded value, so 80.4 passes although it is shown as 80%.
        push_check(checks, "Battery health", x > 80 ? "pass" : x > 60 ? "warn" : "fail",
                   fmt::format("{:.0f}% of design capacity", x));
      }
    }
  }

  constexpr std::string_view kFirmware = "Firmware load errors";
  if (!s.firmware_errors) {
    push_check(checks, kFirmware, "unsupported",
               fmt::format("Kernel log not readable: {}", s.firmware_errors.error().message));
  } else {
    auto lines = core::util::split_lines(s.firmware_errors.value());
    std::vector<std::string> first;
    // Five lines at most are shown to keep the detail short; with six matches the status is the
    // same and the sixth is left out.
    for (size_t i = 0; i < lines.size() && i < 5; ++i) first.emplace_back(lines[i]);
    std::string text = join(first, " | ");
    if (text.empty())
      push_check(checks, kFirmware, "pass", "None");
    else
      push_check(checks, kFirmware, "warn", text);
  }
  return checks;
}

core::Envelope diagnostics(const core::Host& host) {
  SelfCheckSources s;
  json temperatures = json::array();
  for (const auto& r : metrics::temperatures(host)) temperatures.push_back(metrics::to_json(r));
  s.temperatures = std::move(temperatures);
  s.machine_checks = kernel_log_search(host, kMachineCheckPattern);
  s.edac_counts = edac_counts(host);
  // Left empty when the tool is not there, which self_checks tells apart from an empty list of
  // records.
  if (host.has_tool("lspci")) s.pci_records = lspci_records(host);
  s.storage_errors = kernel_log_search(host, kStoragePattern);
  s.usb_errors = kernel_log_search(host, kUsbPattern);
  // A reply without "data" becomes null here, and self_checks then skips the battery check.
  s.battery = power::battery(host).value.value("data", json());
  // The pattern is a common word in kernel messages, so this search alone is limited to priority 3
  // and worse.
  s.firmware_errors = kernel_log_search(host, "firmware", true);
  json checks = self_checks(s);
  // The clock is read after the checks, so "ran_at" marks their end.
  return core::envelope::ok(json{{"checks", std::move(checks)}, {"ran_at", core::util::iso_from_epoch(host.wall_ms() / 1000)}});
}

}  // namespace hardware
