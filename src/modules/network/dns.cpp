/*
 * Collects DNS settings from resolvectl, the resolver files, NetworkManager and systemctl into one
 * JSON object. Each source fills its own member, and one that fails leaves an empty or false value
 * there, so the reply is still ok. For the connections, the active rows are filtered first, then
 * each remaining one is queried for its settings and turned into a record.
 */
#include "modules/network/dns.hpp"

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace network {
namespace fs = std::filesystem;
using core::json;
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

}  // namespace

json link_dns_records(std::string_view text) {
  json out = json::array();
  for (auto line : core::util::split_lines(text)) {
    // Splits at the first colon only, so IPv6 servers stay whole: "Link 2 (eth0): fe80::1" gives
    // link "Link 2 (eth0)" and server "fe80::1". A link with nothing after the colon keeps an
    // empty server list.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    json servers = json::array();
    for (auto w : core::util::split_words(line.substr(colon + 1))) servers.push_back(std::string(w));
    out.push_back({{"link", core::util::trim(line.substr(0, colon))}, {"servers", std::move(servers)}});
  }
  return out;
}

bool is_user_connection(const TerseRow& row) {
  // The size test also protects the later uses of row[0] and row[1], which have no check of their
  // own.
  return row.size() >= 3 && row[2] != "loopback" && row[2] != "bridge";
}

json connection_dns_record(const TerseRow& row, const std::vector<std::string_view>& settings) {
  auto line = [&](size_t i) { return i < settings.size() ? json(unescape_terse(settings[i])) : json(); };
  return {{"name", row[0]},
          {"uuid", row[1]},
          {"manual_ipv4_dns", line(0)},
          {"ignore_auto_dns", line(1)},
          {"manual_ipv6_dns", line(2)}};
}

core::Envelope dns(const core::Host& host) {
  json data = json::object();
  auto status = host.run("resolvectl", {"status", "--no-pager"}, kTimeout);
  data["status"] = status && status->code == 0 ? status->out : std::string();
  data["stub_resolv_conf"] = core::util::read_regular_file(host.path("/etc/resolv.conf")).value_or("");
  data["upstream_resolv_conf"] =
      core::util::read_regular_file(host.path("/run/systemd/resolve/resolv.conf")).value_or("");
  auto per_link = host.run("resolvectl", {"dns"}, kTimeout);
  data["per_link"] = per_link && per_link->code == 0 ? link_dns_records(per_link->out) : json::array();
  json connections = json::array();
  for (const auto& row : nmcli_terse(host, {"-t", "-f", "NAME,UUID,TYPE", "connection", "show", "--active"})) {
    if (!is_user_connection(row)) continue;
    // Queried by UUID because several connection profiles may share a name.
    auto settings = host.run(
        "nmcli", {"-g", "ipv4.dns,ipv4.ignore-auto-dns,ipv6.dns", "connection", "show", "uuid", row[1]}, kTimeout);
    // These views point into the output held by settings, so the record must be built before
    // settings goes out of scope.
    std::vector<std::string_view> lines;
    if (settings && settings->code == 0) lines = core::util::split_lines(settings->out);
    connections.push_back(connection_dns_record(row, lines));
  }
  data["connections"] = std::move(connections);
  // is-active ends non-zero for an inactive unit; only "active" counts.
  auto resolved = host.run("systemctl", {"is-active", "systemd-resolved"}, kTimeout);
  data["resolved_active"] = resolved && core::util::trim(resolved->out) == "active";
  return modules::ok(std::move(data));
}

}  // namespace network
