/*
 * Lists the saved connection profiles by asking nmcli for seven fixed columns and turning each row
 * into a JSON record. The column order in the query and the indices in saved_record must change
 * together. A missing nmcli and a failed listing each end early with their own reply.
 */
#include "modules/network/saved.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/tool_failure.hpp"
#include "modules/mod.hpp"
#include "modules/network/nmcli.hpp"

namespace network {
using core::json;

std::string_view connection_kind(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"802-3-ethernet", "Ethernet"}, {"802-11-wireless", "Wi-Fi"}, {"vpn", "VPN"},
      {"wireguard", "VPN"},           {"gsm", "Mobile broadband"},   {"bridge", "Bridge"},
      {"loopback", "Loopback"},
  };
  for (const auto& [t, kind] : kKinds)
    if (t == type) return kind;
  // A type not in the table still gets a kind, so the record's "kind" is never empty.
  return "Other";
}

json saved_record(const TerseRow& row) {
  json r = json::object();
  r["name"] = row[0];
  r["uuid"] = row[1];
  r["type"] = row[2];
  // A profile not in use has an empty device column, which becomes null rather than "".
  r["device"] = row[3].empty() ? json() : json(row[3]);
  r["autoconnect"] = row[4] == "yes";
  r["last_used"] = row[5];
  r["active"] = row[6] == "yes";
  r["kind"] = connection_kind(row[2]);
  return r;
}

core::Envelope saved(const core::Host& host) {
  if (!host.has_tool("nmcli")) return modules::missing("nmcli");
  json list = json::array();
  auto rows =
      nmcli_listing(host, {"-t", "-f", "NAME,UUID,TYPE,DEVICE,AUTOCONNECT,TIMESTAMP-REAL,ACTIVE", "connection", "show"});
  // NetworkManager not running is no saved connection known, not none saved.
  if (!rows) return core::envelope::tool_failure(rows.error(), nullptr);
  // A shorter row is dropped here, because saved_record reads up to row[6] without checking.
  for (const auto& row : *rows)
    if (row.size() >= 7) list.push_back(saved_record(row));
  return modules::ok({{"connections", std::move(list)},
                      {"note", "Stored passwords and VPN secrets are never displayed or exported."}});
}

}  // namespace network
