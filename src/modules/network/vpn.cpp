/*
 * Gathers what can be told about VPNs from four sources into one envelope: the connection list
 * saved returns, the kernel's network interfaces, NetworkManager's plug-in folder and two tool
 * lookups. vpn filters the saved list by kind, then walks both folders through each_entry, which
 * sorts by path so that the output keeps a stable order. Whether the list was available decides
 * between a full and a Partial reply; the other three parts are filled in either way.
 */
#include "modules/network/vpn.hpp"

#include <algorithm>
#include <functional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/network/saved.hpp"

namespace network {
namespace fs = std::filesystem;
using core::json;
using core::util::member_or_null;
namespace {

// The entries of a folder by name (its file system's own order differs
// between machines); unreadable entries and an unreadable folder give nothing.
void each_entry(const fs::path& dir, const std::function<void(const fs::path&)>& take) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // The error_code forms do not throw. A failure part way ends the loop, and the entries gathered
  // until then are still sorted and handed on.
  for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  for (const auto& p : entries) take(p);
}

}  // namespace

// A "type" that cannot be read compares unequal to the text, so such an entry is no tunnel.
bool is_tun_interface(const fs::path& entry) { return core::util::read_trimmed(entry / "type") == "65534"; }

std::string vpn_plugin_name(const fs::path& entry) {
  // File names are plain bytes, while nlohmann's dump by default throws on text that is not UTF-8.
  // The loop then strips repeated endings: "a.name.name" becomes "a.name", then "a".
  std::string name = core::util::repair_utf8(entry.filename().string());
  while (name.ends_with(".name")) name.resize(name.size() - 5);
  return name;
}

core::Envelope vpn(const core::Host& host) {
  json profiles = json::array();
  // Kept in a local for the whole function: the lookups below search inside it, and the reason is
  // read from it near the end.
  const json saved_reply = saved(host).value;
  const json& availability = member_or_null(saved_reply, "_availability");
  const json& connections = member_or_null(member_or_null(saved_reply, "data"), "connections");
  if (connections.is_array())
    for (const auto& c : connections)
      if (member_or_null(c, "kind") == "VPN") profiles.push_back(c);
  // Without NetworkManager's list the profiles are unknown, not none.
  const bool listed = member_or_null(availability, "status") == "available";
  // Profiles collected above are dropped too when the status is not "available".
  if (!listed) profiles = nullptr;
  json tunnels = json::array();
  each_entry(host.path("/sys/class/net"), [&](const fs::path& p) {
    if (is_tun_interface(p)) tunnels.push_back(core::util::repair_utf8(p.filename().string()));
  });
  json plugins = json::array();
  each_entry(host.path("/usr/lib/NetworkManager/VPN"),
             [&](const fs::path& p) { plugins.push_back(vpn_plugin_name(p)); });
  json data{{"connections", std::move(profiles)},
            {"tunnel_interfaces", std::move(tunnels)},
            {"installed_plugins", std::move(plugins)},
            {"tailscale", host.has_tool("tailscale")},
            {"wireguard_tools", host.has_tool("wg")}};
  if (!listed) {
    // The reason is used only when it is text, since get<std::string> throws on another type.
    const json& reason = member_or_null(availability, "reason");
    return modules::avail(modules::Status::Partial,
                          "VPN profiles could not be listed: " + (reason.is_string() ? reason.get<std::string>() : std::string("NetworkManager did not answer")),
                          std::move(data));
  }
  return modules::ok(std::move(data));
}

}  // namespace network
