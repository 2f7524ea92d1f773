#pragma once
// Virtual private networks from four angles: NetworkManager's VPN and
// WireGuard profiles, the tunnel interfaces that exist now, NetworkManager's
// VPN plug-ins and the Tailscale and WireGuard tools.
#include <filesystem>
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace network {

// An interface folder of /sys/class/net whose "type" reads 65534 (no
// link-layer header: tun, WireGuard and the like).
bool is_tun_interface(const std::filesystem::path& entry);
// A plug-in file's name without its trailing ".name" endings.
std::string vpn_plugin_name(const std::filesystem::path& entry);

// "network.vpn": always available.
core::Envelope vpn(const core::Host& host);

}  // namespace network
