// fwupd's devices, history and updates, and the checks before a flash.
#include "modules/drivers/firmware.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/text.hpp"
#include "modules/drivers/rows.hpp"
#include "modules/power/battery.hpp"

namespace drivers {
namespace fs = std::filesystem;
using core::json;

namespace {

// Asks fwupdmgr for devices, history and updates, turns the JSON it prints into rows, and wraps
// them in envelopes that carry the reason when the tool is missing or fails. Before a flash,
// firmware_update_checks reads the updates and the power supplies afresh and passes both to
// checks_from. That function works only on the data given to it and sorts what it finds into
// notes, warnings and blockers. Nothing is stored between calls.
constexpr auto kToolTimeout = std::chrono::seconds(30);

// Keeps the order of fwupd_devices. No devices in the output gives an empty array, not null, which
// firmware_updates relies on when it tests for empty().
json rows_of(std::string_view output, json (*row)(const json&)) {
  json out = json::array();
  for (const auto& d : fwupd_devices(output)) out.push_back(row(d));
  return out;
}

// The first of the two paths that stat can read decides, and its age is cut to whole days: 200000
// seconds give 200000 / 86400 = 2. Null means the age is unknown.
json metadata_age_days(const core::Host& host) {
  for (const char* file : {"/var/lib/fwupd/remotes.d/lvfs", "/var/lib/fwupd/metadata/lvfs"}) {
    struct stat st {};
    if (::stat(host.path(file).c_str(), &st) != 0) continue;
    const int64_t now = host.wall_ms() / 1000;
    // A clock set back makes the age negative, and the unsigned cast would turn -2 days into a
    // huge number.
    if (st.st_mtime > now) return nullptr;
    return static_cast<uint64_t>((now - st.st_mtime) / 86400);
  }
  return nullptr;
}

}  // namespace

core::Envelope firmware_devices(const core::Host& host) {
  if (!host.has_tool("fwupdmgr")) return core::envelope::missing("fwupdmgr");
  auto r = host.run("fwupdmgr", {"get-devices", "--json"}, kToolTimeout);
  if (!r) return core::envelope::avail(core::envelope::Status::Unsupported, r.error().message, nullptr);
  if (r->code != 0) return core::envelope::avail(core::envelope::Status::Unsupported, r->err, nullptr);
  return core::envelope::ok(rows_of(r->out, firmware_device_row));
}

core::Envelope firmware_history(const core::Host& host) {
  if (!host.has_tool("fwupdmgr")) return core::envelope::missing("fwupdmgr");
  auto r = host.run("fwupdmgr", {"get-history", "--json"}, kToolTimeout);
  // fwupdmgr ends 2 for "nothing to do" (no history); other failures are no history at all.
  if (r && r->code != 0 && r->code != 2)
    return core::envelope::tool_failure(core::exec::classify_failure("fwupdmgr", *r),
                                        json{{"history", json::array()}, {"failed", 0}});
  json history = r && r->code == 0 ? rows_of(r->out, firmware_history_row) : json::array();
  uint64_t failed = failed_history_rows(history);
  return core::envelope::ok(json{{"history", std::move(history)}, {"failed", failed}});
}

core::Envelope firmware_updates(const core::Host& host) {
  if (!host.has_tool("fwupdmgr")) return core::envelope::missing("fwupdmgr");
  // The two --no options keep fwupdmgr from stopping over unreported history or old metadata; the
  // reply gives metadata_age_days instead, so the caller can judge.
  auto r = host.run("fwupdmgr", {"get-updates", "--json", "--no-unreported-check", "--no-metadata-check"},
                           kToolTimeout);
  if (!r) return core::envelope::avail(core::envelope::Status::Unsupported, r.error().message, nullptr);
  // 2 is "nothing to do": no updates, said on standard error.
  if (r->code != 0 && r->code != 2)
    return core::envelope::tool_failure(
        core::exec::classify_failure("fwupdmgr", *r),
        json{{"updates", json::array()}, {"metadata_age_days", metadata_age_days(host)}, {"message", ""}});
  json updates = rows_of(r->out, firmware_update_row);
  std::string message;
  // Only an empty list needs explaining: standard error comes first, then what strip_brace_lines
  // leaves of standard output.
  if (updates.empty()) message = core::util::trim(r->err) + strip_brace_lines(r->out);
  return core::envelope::ok(
      json{{"updates", std::move(updates)}, {"metadata_age_days", metadata_age_days(host)}, {"message", message}});
}


std::optional<bool> ac_state(const json& data) {
  if (!data.is_object() || !data.contains("ac") || !data["ac"].is_array()) return std::nullopt;
  bool any = false, all_off = true;
  for (const auto& in : data["ac"]) {
    if (!in.is_object()) continue;
    const json type = in.value("type", json(nullptr));
    if (type != "Mains" && type != "USB") continue;
    any = true;
    const json online = in.value("online", json(nullptr));
    if (online == true) return true;
    // An input with no clear reading rules out the answer false: Mains offline beside a USB input
    // whose online is null ends as unknown, not as battery.
    if (online != false) all_off = false;
  }
  // all_off starts true, so without the test of any, a machine with no Mains or USB input would
  // count as on battery.
  if (any && all_off) return false;
  return std::nullopt;
}

// Fails only when no row in updates has the device id. Other missing members get a fallback text
// or are skipped, so a sparse row still yields checks. The row pointer looks into updates and is
// valid only as long as that array.
core::AppResult<FirmwareUpdateChecks> checks_from(const json& updates, std::string_view device_id,
                                                  std::optional<bool> on_ac, const json& battery) {
  const json* row = nullptr;
  if (updates.is_array())
    for (const auto& u : updates)
      if (u.is_object() && u.contains("id") && u["id"].is_string() && u["id"].get_ref<const std::string&>() == device_id) {
        row = &u;
        break;
      }
  if (!row)
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                "No firmware update is available for this device (refresh metadata first)");
  auto text = [](const json& obj, const char* key, const char* fallback) {
    if (obj.is_object())
      if (auto it = obj.find(key); it != obj.end() && it->is_string()) return it->get<std::string>();
    return std::string(fallback);
  };
  std::vector<std::string> flags;
  if (auto it = row->find("flags"); it != row->end() && it->is_array())
    for (const auto& f : *it)
      if (f.is_string()) flags.push_back(f.get<std::string>());
  auto has_flag = [&](std::string_view f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
  // Only the first release is read. Without one this stays null, so the version falls back to "?"
  // and no release note is added.
  json first = nullptr;
  if (auto it = row->find("releases"); it != row->end() && it->is_array() && !it->empty()) first = (*it)[0];

  FirmwareUpdateChecks c;
  c.name = text(*row, "name", "device");
  c.current = text(*row, "current", "?");
  c.version = text(first, "version", "?");
  c.notes.push_back("Compatibility: release published on LVFS for this device's hardware IDs (GUID match verified by fwupd).");
  if (first.is_object() && first.contains("summary") && first["summary"].is_string())
    c.notes.push_back("Release: " + first["summary"].get<std::string>());
  // An unknown mains state equals neither true nor false, so it adds neither the note nor the
  // blocker.
  if (on_ac == true) c.notes.push_back("AC power connected \u2713");
  if (on_ac == false) c.blockers.push_back("Connect the AC adapter: firmware updates must not run on battery power.");
  if (battery.is_object() && battery.contains("percent") && battery["percent"].is_number()) {
    double pct = battery["percent"].get<double>();
    // The raw value is compared and only the text is rounded: 29.4 blocks and is shown as 29%,
    // while exactly 30 passes.
    if (pct < 30)
      c.blockers.push_back(
          fmt::format("Battery is at {:.0f}%; charge to at least 30% before flashing firmware.", std::round(pct)));
  }
  if (has_flag("needs-reboot")) c.warnings.push_back("The update is applied during the next reboot. Save your work.");
  if (has_flag("usable-during-update")) c.notes.push_back("Device stays usable during the update");
  else c.warnings.push_back("The device will be unavailable while it is being updated.");
  std::string lower = core::util::lower_utf8(core::util::repair_utf8(std::string_view(c.name)));
  if (lower.find("uefi") != std::string::npos || lower.find("system firmware") != std::string::npos ||
      lower.find("bios") != std::string::npos)
    c.warnings.push_back(
        "This is a system firmware (BIOS/UEFI) update. Interrupting it can make the computer unbootable. "
        "BitLocker/LUKS TPM-sealed keys may need re-entry.");
  return c;
}

core::AppResult<FirmwareUpdateChecks> firmware_update_checks(std::string_view device_id, const core::Host& host) {
  // The data may be null after a failed reading; updates is then null too, and checks_from answers
  // with InvalidInput.
  json data = firmware_updates(host).value["data"];
  json updates = data.is_object() && data.contains("updates") ? data["updates"] : json(nullptr);
  json power = power::battery(host).value["data"];
  json battery = nullptr;
  // Only the first battery is judged; with none, battery stays null and the charge check is
  // skipped.
  if (power.is_object() && power.contains("batteries") && power["batteries"].is_array() && !power["batteries"].empty())
    battery = power["batteries"][0];
  return checks_from(updates, device_id, ac_state(power), battery);
}

}  // namespace drivers
