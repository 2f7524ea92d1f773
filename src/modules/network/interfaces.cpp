/*
 * Builds one record per element of the `ip` address listing and fills it from four more sources:
 * link counters, nmcli's device rows, the sampler's rates and the interface's sysfs folder.
 * `interfaces` gathers the inputs and `interface_records` joins them by interface name. The
 * address listing decides which interfaces appear; a name known only to another source adds no
 * record. A missing source or member mostly turns into a null field, so one failing tool does not
 * cost the whole reply.
 */
#include "modules/network/interfaces.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/metrics/live.hpp"
#include "modules/mod.hpp"

namespace network {
namespace fs = std::filesystem;
using core::json;
using core::util::member_or_null;
using core::util::text_member;
namespace {

// A command that fails or prints no usable JSON becomes an empty array. For the address listing
// that means no records; for the link listing it means null counters.
json ip_value(const core::Host& host, const std::vector<std::string>& args) {
  auto r = host.run_json("ip", args);
  return r ? std::move(r).value() : json::array();
}

// "stats64" -> side -> key of a link record; null where a step is missing.
json link_stat(const json* link, std::string_view side, std::string_view key) {
  // A null `link` is the normal case of an interface that the link listing lacks, so callers pass
  // the result of `first_named` without testing it.
  if (!link) return nullptr;
  return member_or_null(member_or_null(member_or_null(*link, "stats64"), side), key);
}

// The first object of `list` whose `key` is the text `name`.
const json* first_named(const json& list, std::string_view key, std::string_view name) {
  // The result points into `list`, so it is valid only while the caller keeps that value alive and
  // unchanged. Elements that are not objects, or whose key is not text, are skipped.
  if (!list.is_array()) return nullptr;
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    auto it = e.find(key);
    if (it != e.end() && it->is_string() && it->get_ref<const std::string&>() == name) return &e;
  }
  return nullptr;
}

// "local/prefixlen", and for IPv6 " (scope)".
json addresses(const json& record, std::string_view family) {
  // Null and an empty array differ: null means the record had no address list, an empty array
  // means the list held nothing of this family.
  const json& info = member_or_null(record, "addr_info");
  if (!info.is_array()) return nullptr;
  json out = json::array();
  for (const auto& a : info) {
    if (member_or_null(a, "family") != family) continue;
    std::string text = text_member(a, "local") + "/" + member_or_null(a, "prefixlen").dump();
    if (family == "inet6") text += " (" + text_member(a, "scope") + ")";
    out.push_back(std::move(text));
  }
  return out;
}

// A name from a tool's output names a folder below /sys/class/net only when
// it is one plain path component.
bool plain_component(std::string_view name) {
  // Without these tests a name such as "../x" would make the path join leave the folder. A NUL
  // byte is refused because the system would end the path there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// `index` counts the columns in the order `interfaces` asks nmcli for: 0 device, 1 type, 2 state,
// 3 connection. The size test covers rows with fewer fields. `empty_is_null` is set for the
// connection, where an empty text means that none is active.
json device_field(const DeviceRows& devices, const std::string& name, size_t index, bool empty_is_null) {
  auto it = devices.find(name);
  if (it == devices.end() || it->second.size() <= index) return nullptr;
  const std::string& v = it->second[index];
  if (empty_is_null && v.empty()) return nullptr;
  return v;
}

}  // namespace

json link_speed(const fs::path& speed_file) {
  auto text = core::util::read_trimmed(speed_file);
  if (!text) return nullptr;
  auto v = core::util::parse_u64(*text);
  // The upper bound keeps the number within a signed 64-bit integer. "1000" gives 1000, while "0"
  // gives null.
  if (!v || *v < 1 || *v > static_cast<uint64_t>(INT64_MAX)) return nullptr;
  return *v;
}

// Touches the machine only through `sys_class_net`; everything else comes in as values, so the
// join can be run on prepared data and a folder of its own.
json interface_records(const json& addrs, const json& links, const DeviceRows& devices, const json& rates,
                       const fs::path& sys_class_net) {
  json out = json::array();
  if (!addrs.is_array()) return out;
  for (const auto& rec : addrs) {
    const std::string name = text_member(rec, "ifname");
    // Both pointers may be null, and they point into `links` and `rates`, which outlive the loop.
    const json* link = first_named(links, "ifname", name);
    const json* rate = first_named(rates, "name", name);
    json r = json::object();
    r["name"] = name;
    r["state"] = member_or_null(rec, "operstate");
    r["mac"] = member_or_null(rec, "address");
    r["mtu"] = member_or_null(rec, "mtu");
    r["flags"] = member_or_null(rec, "flags");
    r["ipv4"] = addresses(rec, "inet");
    r["ipv6"] = addresses(rec, "inet6");
    r["type"] = device_field(devices, name, 1, false);
    r["nm_state"] = device_field(devices, name, 2, false);
    r["connection"] = device_field(devices, name, 3, true);
    r["rx_bytes"] = link_stat(link, "rx", "bytes");
    r["tx_bytes"] = link_stat(link, "tx", "bytes");
    r["rx_errors"] = link_stat(link, "rx", "errors");
    r["tx_errors"] = link_stat(link, "tx", "errors");
    r["rx_dropped"] = link_stat(link, "rx", "dropped");
    r["rx_bps"] = rate ? member_or_null(*rate, "rx_bps") : json();
    r["tx_bps"] = rate ? member_or_null(*rate, "tx_bps") : json();
    // These defaults stand when the name cannot be used as a folder name, so both keys are present
    // in every record.
    r["speed_mbps"] = nullptr;
    r["wireless"] = false;
    if (plain_component(name)) {
      r["speed_mbps"] = link_speed(sys_class_net / name / "speed");
      std::error_code ec;
      // Only the presence of the entry counts, and a symbolic link is not followed. The overload
      // with an error code does not throw for a missing or unreadable path; either one reads as
      // false.
      r["wireless"] = fs::exists(fs::symlink_status(sys_class_net / name / "wireless", ec));
    }
    out.push_back(std::move(r));
  }
  return out;
}

core::Envelope interfaces(const core::Host& host) {
  json addrs = ip_value(host, {"-j", "addr"});
  json links = ip_value(host, {"-j", "-s", "link"});
  DeviceRows devices;
  // nmcli's failure gives no rows, which leaves the three NetworkManager fields null in every
  // record.
  for (auto& row : nmcli_terse(host, {"-t", "-f", "DEVICE,TYPE,STATE,CONNECTION", "device"}))
    devices.insert_or_assign(row[0], std::move(row));
  json sample = metrics::current(host);
  json rates = member_or_null(sample, "ifaces");
  json data = json::object();
  data["interfaces"] = interface_records(addrs, links, devices, rates, host.path("/sys/class/net"));
  auto conn = host.run("nmcli", {"-t", "networking", "connectivity"}, std::chrono::seconds(30));
  // Null means nmcli could not be run or exited with an error, which keeps that apart from any
  // state it prints.
  data["connectivity"] = conn && conn->code == 0 ? json(core::util::trim(conn->out)) : json();
  data["nm_available"] = host.has_tool("nmcli");
  return modules::ok(std::move(data));
}

}  // namespace network
