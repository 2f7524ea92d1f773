/*
 * Reduces the network module's socket table to the ports on which the machine accepts traffic.
 * listening() fetches the table, listening_rows() filters and annotates it, and the sorted rows go
 * out in an envelope whose status depends on how many lack a known owner. Annotating must come
 * before sorting, because listening_order() reads the "exposed" field added there. Rows are
 * loosely typed JSON: fields are fetched with a null default and checked before conversion, since
 * nlohmann's get() throws on a wrong type.
 */
#include "modules/security/listening.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/plural.hpp"
#include "modules/mod.hpp"
#include "modules/network/sockets.hpp"

namespace security {
using core::json;
namespace {

// A port range with both ends included: {67, 68} covers the two DHCP ports, and a single port
// repeats its number. The ranges must not overlap, because the lookup runs through the whole table
// and a later match would replace an earlier one.
struct Service {
  uint64_t first, last;
  std::string_view name;
};
constexpr Service kServices[] = {
    {22, 22, "SSH"},           {25, 25, "SMTP"},
    {53, 53, "DNS"},           {67, 68, "DHCP"},
    {80, 80, "HTTP"},          {123, 123, "NTP"},
    {139, 139, "Samba/SMB"},   {445, 445, "Samba/SMB"},
    {443, 443, "HTTPS"},       {631, 631, "CUPS printing"},
    {1716, 1716, "KDE Connect/GSConnect"}, {1883, 1883, "MQTT"},
    {2375, 2376, "Docker API"}, {3000, 3000, "Development server"},
    {4200, 4200, "Development server"}, {5000, 5000, "Development server"},
    {5173, 5173, "Development server"}, {8000, 8000, "Development server"},
    {8080, 8080, "Development server"}, {3306, 3306, "MySQL/MariaDB"},
    {3389, 3389, "RDP"},       {5353, 5353, "mDNS (Avahi)"},
    {5432, 5432, "PostgreSQL"}, {5900, 5910, "VNC"},
    {6379, 6379, "Redis"},     {9090, 9090, "Cockpit/Prometheus"},
    {11434, 11434, "Ollama"},  {27017, 27017, "MongoDB"},
};

bool is_exposed(const json& row) {
  auto a = row.value("local_addr", json());
  std::string addr = a.is_string() ? a.get<std::string>() : std::string();
  std::string_view s = addr;
  return !(s == "::1" || s.starts_with("127.") || s.starts_with("::ffff:127.") || s.starts_with("fe80"));
}

// A non-negative integer port; nothing otherwise.
std::optional<uint64_t> port_field(const json& row) {
  auto p = row.value("local_port", json());
  if (p.is_number_unsigned()) return p.get<uint64_t>();
  // nlohmann stores signed and unsigned integers as different types, so a port built from a plain
  // int arrives here rather than in the test above.
  if (p.is_number_integer() && p.get<int64_t>() >= 0) return static_cast<uint64_t>(p.get<int64_t>());
  return std::nullopt;
}

// For sorting only: a row without a usable port counts as 0 and leads its group.
uint64_t port_of(const json& row) { return port_field(row).value_or(0); }

}  // namespace

json listening_rows(const json& sockets) {
  json out = json::array();
  if (!sockets.is_array()) return out;
  for (const auto& row : sockets) {
    if (!row.is_object()) continue;
    auto state = row.value("state", json());
    auto proto = row.value("proto", json());
    auto remote = row.value("remote_port", json());
    // UDP has no LISTEN state; a remote port of 0 marks a socket without a fixed peer, which can
    // receive from anyone. A UDP socket connected to remote port 443 is dropped.
    bool unconnected_udp = proto.is_string() && proto.get<std::string>().starts_with("udp") &&
                           remote.is_number_integer() && remote.get<int64_t>() == 0;
    if (state != "LISTEN" && !unconnected_udp) continue;
    json kept = row;
    kept["exposed"] = is_exposed(row);
    // Set before the lookup so that the key exists even when no service matches.
    kept["service_guess"] = nullptr;
    if (auto p = port_field(row))
      for (const auto& s : kServices)
        if (*p >= s.first && *p <= s.last) kept["service_guess"] = s.name;
    out.push_back(std::move(kept));
  }
  return out;
}

// Exposed 8080, local 53 and exposed 22 come out as 22, 8080, 53. Equal rows compare false both
// ways, as the sort requires.
bool listening_order(const json& a, const json& b) {
  auto exposed = [](const json& r) {
    auto e = r.value("exposed", json());
    return e.is_boolean() && e.get<bool>();
  };
  if (exposed(a) != exposed(b)) return exposed(a);
  return port_of(a) < port_of(b);
}

core::Envelope listening(const core::Host& host) {
  auto reply = network::connections(host).value;
  // A reply without a data array is treated as an empty table and leads to an empty list.
  json sockets = reply.is_object() && reply.contains("data") && reply["data"].is_array() ? reply["data"]
                                                                                          : json::array();
  json rows = listening_rows(sockets);
  // Stability keeps the table's order among equals, such as TCP and UDP rows on the same port.
  std::stable_sort(rows.begin(), rows.end(), listening_order);
  // Counted before the rows are moved into the reply; an absent "pid" and a null one both mean no
  // known owner.
  size_t unowned = std::count_if(rows.begin(), rows.end(), [](const json& r) {
    auto pid = r.find("pid");
    return pid == r.end() || pid->is_null();
  });
  if (unowned > 0)
    return modules::avail(
        modules::Status::Partial,
        fmt::format("{} to processes of other users/root; their process names need admin rights",
                    core::util::count_of(unowned, "socket belongs", "sockets belong")),
        std::move(rows));
  return modules::avail(modules::Status::Available, "", std::move(rows));
}

}  // namespace security
