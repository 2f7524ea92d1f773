/*
 * Turns a drive's SMART report into a list of worded findings, and separately answers what can be
 * read about a drive without administrator rights. smart_findings looks for the overall verdict,
 * then the NVMe log, then the ATA attribute table, and appends to one shared list, so findings
 * keep that order. Members that are missing or of the wrong type are skipped. smart does not use
 * those findings: it validates the device, then collects its temperature, sysfs identity and the
 * installed tools from the host.
 */
#include "modules/storage/smart.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/validate.hpp"
#include "modules/storage/devices.hpp"
#include "modules/mod.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using core::json;

constexpr const char* kNote =
    "SMART reports what the drive firmware measures. It cannot predict the exact remaining lifespan of a drive.";

// Only a non-negative whole number written as such counts: 85.0 is not one.
std::optional<uint64_t> count_of(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  // Unsigned is tested first: reading a value above INT64_MAX as int64_t would make it negative
  // and drop it.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

void add(json& list, const char* severity, std::string text) {
  list.push_back(json{{"severity", severity}, {"text", std::move(text)}});
}

// The members are looked up independently, so a partial log still yields the findings it supports.
// If `log` is not an object, count_of finds nothing and the list stays as it was.
void nvme_findings(const json& log, json& out) {
  // 79 is "ok", 80 to 99 is "warning", and 100 or more is "critical". The standard lets this
  // figure pass 100, so there is no upper limit here.
  if (auto p = count_of(log, "percentage_used"))
    add(out, *p >= 100 ? "critical" : *p >= 80 ? "warning" : "ok",
        fmt::format("Endurance used: {}% of the manufacturer's rated write endurance (an estimate, not a "
                    "remaining-lifespan prediction)",
                    *p));
  if (auto s = count_of(log, "available_spare")) {
    // Without a reported threshold, 10 is used. Spare equal to the threshold is already critical:
    // 10 against 10 is "critical", 11 is "ok".
    uint64_t t = count_of(log, "available_spare_threshold").value_or(10);
    add(out, *s > t ? "ok" : "critical", fmt::format("Available spare: {}% (threshold {}%)", *s, t));
  }
  if (auto n = count_of(log, "media_errors"))
    add(out, *n != 0 ? "warning" : "ok", fmt::format("Media/data integrity errors: {}", *n));
  // Zero means that no flag is set and adds no finding. The value is a bit field, hence the
  // hexadecimal form.
  if (auto n = count_of(log, "critical_warning"); n && *n != 0)
    add(out, "critical", fmt::format("NVMe critical warning flags: 0x{:x}", *n));
  if (auto n = count_of(log, "data_units_written")) {
    // One data unit is 1,000 sectors of 512 bytes; past 2^64 bytes the count is nonsense anyway.
    uint64_t bytes = *n > UINT64_MAX / 512000 ? UINT64_MAX : *n * 512000;
    // For example, 2,000,000 units are 1,024,000,000,000 bytes. The division before the
    // multiplication keeps the product from wrapping round to a small figure.
    add(out, "info", fmt::format("Data written: {}", modules::fmt_bytes(bytes)));
  }
  if (auto n = count_of(log, "power_on_hours")) add(out, "info", fmt::format("Power-on hours: {}", *n));
  if (auto n = count_of(log, "unsafe_shutdowns")) add(out, "info", fmt::format("Unsafe shutdowns: {}", *n));
}

void ata_findings(const json& table, json& out) {
  // Attribute ids in this list are reported as "info" with the normalized value, since its meaning
  // differs by vendor. Those in kMedia are reported as "warning", and only when their raw count is
  // not zero.
  constexpr std::array<uint64_t, 4> kWear = {177, 202, 231, 233};
  constexpr std::array<uint64_t, 4> kMedia = {5, 187, 197, 198};
  for (const json& attr : table) {
    if (!attr.is_object()) continue;
    // An entry without a usable id becomes 0, which is in neither list, but its when_failed text
    // is still examined below.
    uint64_t id = count_of(attr, "id").value_or(0);
    uint64_t raw = 0;
    if (auto r = attr.find("raw"); r != attr.end()) raw = count_of(*r, "value").value_or(0);
    std::string name;
    if (auto n = attr.find("name"); n != attr.end() && n->is_string()) name = n->get<std::string>();
    if (std::ranges::find(kWear, id) != kWear.end()) {
      auto v = attr.find("value");
      add(out, "info",
          fmt::format("{}: normalized {} (wear indicator; vendor specific)", name,
                      core::json_io::dump_compact(v == attr.end() ? json() : *v)));
    } else if (std::ranges::find(kMedia, id) != kMedia.end() && raw != 0) {
      add(out, "warning", fmt::format("{}: {} (non-zero indicates media problems)", name, raw));
    }
    // Stands apart from the id checks, so one attribute can add two findings and an id outside
    // both lists can still be reported as failed.
    if (auto w = attr.find("when_failed"); w != attr.end() && w->is_string() && !w->get_ref<const std::string&>().empty())
      add(out, "critical", fmt::format("Attribute {} failed: {}", name, core::json_io::dump_compact(*w)));
  }
}

}  // namespace

json smart_findings(const json& report) {
  json findings = json::array();
  if (report.is_object()) {
    if (auto s = report.find("smart_status"); s != report.end() && s->is_object()) {
      // A missing or non-boolean verdict adds no finding, so it is not mistaken for a failure.
      if (auto p = s->find("passed"); p != s->end() && p->is_boolean()) {
        if (p->get<bool>())
          add(findings, "ok", "Overall SMART self-assessment: PASSED");
        else
          add(findings, "critical", "SMART self-assessment FAILED — back up this drive now");
      }
    }
    if (auto n = report.find("nvme_smart_health_information_log"); n != report.end() && !n->is_null())
      nvme_findings(*n, findings);
    if (auto a = report.find("ata_smart_attributes"); a != report.end() && a->is_object())
      if (auto t = a->find("table"); t != a->end() && t->is_array()) ata_findings(*t, findings);
  }
  return json{{"findings", std::move(findings)}, {"note", kNote}};
}

namespace {
// The pattern, and a device the host's kernel lists (or a block node below
// its root, for names such as mapper/x that sysfs lists as dm-N): the machine
// asked about, not the one the program runs on.
bool block_device(const core::Host& host, std::string_view device) {
  // The pattern has to be checked first, because substr(5) below drops the "/dev/" prefix without
  // testing for it: "/dev/sda" is looked up as "sda".
  if (!core::util::block_device_path(device)) return false;
  std::error_code ec;
  if (fs::is_directory(host.path("/sys/class/block") / device.substr(5), ec)) return true;
  // stat follows links, so a link to a block node is accepted through the node it points to.
  struct stat st {};
  return ::stat(host.path(device).c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}
}  // namespace

core::Envelope smart(const core::Host& host, std::string_view device) {
  if (!block_device(host, device))
    return core::envelope::avail(core::envelope::Status::Unsupported, "Invalid device", nullptr);
  std::string name(device);
  while (name.starts_with("/dev/")) name.erase(0, 5);
  json data = json::object();
  auto temp = disk_temperature(name, host);
  // JSON has no form for NaN or infinity, so such a reading becomes null, just like a missing one.
  data["temperature_c"] = temp && std::isfinite(*temp) ? json(*temp) : json(nullptr);
  if (name.starts_with("nvme")) {
    // The identity attributes belong to the controller, so they are read from its sysfs folder
    // rather than from that of the namespace or partition in `name`.
    const auto ctl = host.path("/sys/class/nvme") / nvme_controller(name);
    for (const char* attr : {"model", "firmware_rev", "state", "transport"}) {
      auto v = core::util::read_trimmed(ctl / attr);
      data[attr] = v && !v->empty() ? json(*v) : json(nullptr);
    }
  }
  const bool smartctl = host.has_tool("smartctl");
  data["smartctl_installed"] = smartctl;
  data["nvme_cli_installed"] = host.has_tool("nvme");
  // The status concerns the full report. The data gathered above is still delivered with it, so
  // callers should read both.
  return core::envelope::avail(core::envelope::Status::PermissionRequired,
                               smartctl ? "Full SMART attributes require administrator access: use 'Read SMART data'."
                                        : "Full SMART data needs smartmontools (sudo apt install smartmontools) and "
                                          "administrator authentication.",
                               std::move(data));
}

}  // namespace storage
