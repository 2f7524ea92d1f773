/*
 * Builds two replies: sound cards with the PCI audio controllers, and network interfaces with the
 * Bluetooth adapters. Each has a data builder that takes the host and resolves its paths through
 * host.path, and a thin wrapper that puts the result in an ok envelope. A card list that can't be
 * read gives an empty array and an unusable speed gives null, so such gaps show in the data and
 * not in the envelope's status.
 */
#include "modules/hardware/audio_net.hpp"

#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/risk.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/hardware/records.hpp"
#include "modules/hardware/sysfs.hpp"

namespace hardware {
namespace fs = std::filesystem;
using core::json;

namespace {

bool any_entry(std::string_view) { return true; }

// stat(2), links followed: a broken link or a loop is not there.
bool can_examine(const fs::path& p) {
  // The error_code form of status does not throw, so an entry that vanishes during the walk simply
  // reads as false.
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

}  // namespace

bool is_card_line(std::string_view line) {
  std::string_view t = core::util::trim_view(line);
  // The empty test must come first, since front() on an empty view is undefined.
  return !t.empty() && t.front() >= '0' && t.front() <= '9';
}

json alsa_card(std::string_view line) { return json{{"card", core::util::trim(line)}}; }

json parse_alsa_cards(std::string_view text) {
  json out = json::array();
  // Repaired before splitting because the lines end up as JSON text, which must be UTF-8. The
  // lines are views into this string, so it has to outlive the loop.
  std::string fixed = core::util::repair_utf8(text);
  for (std::string_view line : core::util::split_lines(fixed))
    if (is_card_line(line)) out.push_back(alsa_card(line));
  return out;
}

json audio_data(const core::Host& host, const json& pci_records) {
  json controllers = json::array();
  // Any value that is not an array leaves the controllers empty instead of failing.
  if (pci_records.is_array())
    for (const auto& r : pci_records)
      if (is_audio_record(r)) controllers.push_back(r);
  return json{{"alsa_cards", parse_alsa_cards(core::util::read_file(host.path("/proc/asound/cards")).value_or(""))},
              {"controllers", std::move(controllers)}};
}

json speed_mbps(std::string_view text) {
  // from_chars accepts a minus sign but not a plus sign, so one leading "+" is dropped here.
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number in range: "1000" gives 1000, while "1000M" leaves a rest, "-1"
  // is below 1 and a value too big for int64_t sets ec, so all three give null.
  if (ec != std::errc() || end != text.data() + text.size() || v < 1) return nullptr;
  return v;
}

json net_adapter(const fs::path& folder, const core::Host& host) {
  json driver = link_name(folder / "device/driver");
  json version = nullptr;
  if (driver.is_string()) {
    // /sys/module spells a module's name with "_" where a driver may use "-".
    std::string module = hardware::module_name(driver.get_ref<const std::string&>());
    // The name is joined to the path as one component; a slash, "." or ".." would lead away from
    // the module's own folder, so the version then stays null.
    if (module.find('/') == std::string::npos && module != "." && module != "..")
      version = sysfs_text(host.path("/sys/module") / module / "version");
  }
  auto speed = core::util::read_trimmed(folder / "speed");
  return json{{"driver", std::move(driver)},
              {"driver_version", std::move(version)},
              {"mac", sysfs_text(folder / "address")},
              {"mtu", sysfs_text(folder / "mtu")},
              {"name", core::util::repair_utf8(folder.filename().string())},
              {"physical", can_examine(folder / "device")},
              {"speed_mbps", speed ? speed_mbps(*speed) : json(nullptr)},
              {"state", sysfs_text(folder / "operstate")},
              {"wireless", can_examine(folder / "wireless") || can_examine(folder / "phy80211")}};
}

json bluetooth_adapter(const fs::path& folder) {
  return json{{"driver", link_name(folder / "device/driver")},
              {"name", core::util::repair_utf8(folder.filename().string())}};
}

json net_adapters_data(const core::Host& host) {
  json interfaces = json::array();
  for (const auto& e : folder_entries(host.path("/sys/class/net"), any_entry))
    interfaces.push_back(net_adapter(e.path, host));
  json bluetooth = json::array();
  // Unlike the network walk, which takes every name, this one filters by name, so other entries of
  // the folder are not reported as adapters.
  for (const auto& e : folder_entries(host.path("/sys/class/bluetooth"), is_bluetooth_adapter_entry))
    bluetooth.push_back(bluetooth_adapter(e.path));
  return json{{"bluetooth", std::move(bluetooth)}, {"interfaces", std::move(interfaces)}};
}

core::Envelope audio_hw(const core::Host& host) { return core::envelope::ok(audio_data(host, lspci_records(host))); }

core::Envelope net_adapters(const core::Host& host) { return core::envelope::ok(net_adapters_data(host)); }

}  // namespace hardware
