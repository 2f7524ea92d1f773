/*
 * Turns nmcli's terse access point listing into JSON records and adds the radio state and iw's
 * link report. The listing is the part that counts: without nmcli, or when the listing fails, the
 * call ends early, while a failed radio or iw query only leaves its own value empty or null. The
 * first record marked in use supplies the device that iw is asked about.
 */
#include "modules/network/wifi.hpp"

#include <chrono>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/tool_failure.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace network {
using core::json;
namespace {

// Digits with an optional "+", within 32 bits; null otherwise.
json small_number(const std::string& field) {
  auto v = core::util::parse_u64(field);
  // 4294967295 passes and 4294967296 gives null, so an unusable number stays distinct from 0.
  if (!v || *v > std::numeric_limits<uint32_t>::max()) return nullptr;
  return *v;
}

std::string_view band(std::string_view freq) {
  if (freq.starts_with('5')) return "5 GHz";
  if (freq.starts_with('6')) return "6 GHz";
  return "2.4 GHz";
}

}  // namespace

// The indexes follow the -f list in wifi, so the two must change together. row[8], the BARS
// column, is not copied.
json wifi_record(const TerseRow& row) {
  json r = json::object();
  r["in_use"] = row[0] == "*";
  r["ssid"] = row[1];
  r["bssid"] = row[2];
  r["mode"] = row[3];
  r["channel"] = small_number(row[4]);
  r["freq"] = row[5];
  r["band"] = band(row[5]);
  r["rate"] = row[6];
  r["signal"] = small_number(row[7]);
  r["security"] = row[9];
  r["device"] = row[10];
  return r;
}

core::Envelope wifi(const core::Host& host) {
  if (!host.has_tool("nmcli")) return modules::missing("nmcli");
  json data = json::object();
  auto radio = host.run("nmcli", {"radio", "wifi"}, std::chrono::seconds(30));
  data["radio"] = radio && radio->code == 0 ? core::util::trim(radio->out) : std::string();
  json networks = json::array();
  auto rows = nmcli_listing(
      host, {"-t", "-f", "IN-USE,SSID,BSSID,MODE,CHAN,FREQ,RATE,SIGNAL,BARS,SECURITY,DEVICE", "device", "wifi", "list"});
  // A scan NetworkManager could not make found no network either.
  if (!rows) return core::envelope::tool_failure(rows.error(), nullptr);
  // Shorter rows are skipped, because wifi_record reads up to row[10] without a check of its own.
  for (const auto& row : *rows)
    if (row.size() >= 11) networks.push_back(wifi_record(row));
  json current;
  for (const auto& n : networks)
    if (n["in_use"] == true) {
      // A copy, so it stays whole when the list is moved into the reply below.
      current = n;
      break;
    }
  // Stays null when no access point is in use, or when iw cannot be run or exits with an error.
  json details;
  if (!current.is_null()) {
    auto iw = host.run("iw", {"dev", current["device"].get<std::string>(), "link"}, std::chrono::seconds(30));
    if (iw && iw->code == 0) details = iw->out;
  }
  data["networks"] = std::move(networks);
  data["current"] = std::move(current);
  data["link_details"] = std::move(details);
  return modules::ok(std::move(data));
}

}  // namespace network
