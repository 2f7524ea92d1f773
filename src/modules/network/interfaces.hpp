#pragma once
// The machine's network interfaces as `ip` lists them, each with its link
// counters, NetworkManager's view of the device, the sampler's rates and two
// facts from /sys/class/net.
#include <filesystem>
#include <map>
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/nmcli.hpp"

namespace network {

// NetworkManager's device rows by device name (a later row wins).
using DeviceRows = std::map<std::string, TerseRow, std::less<>>;

// The link speed in Mbit/s from a "speed" file: a whole number of at least
// 1, null otherwise (unknown speeds read -1).
core::json link_speed(const std::filesystem::path& speed_file);

// One record per element of `addrs` (the value of `ip -j addr`; anything but
// an array gives none), merged with `links` (`ip -j -s link`), the device
// rows, `rates` (the sample's "ifaces") and the interface's folder under
// `sys_class_net`.
core::json interface_records(const core::json& addrs, const core::json& links, const DeviceRows& devices,
                             const core::json& rates, const std::filesystem::path& sys_class_net);

// "network.interfaces": {"interfaces","connectivity","nm_available"}; always
// available.
core::Envelope interfaces(const core::Host& host);

}  // namespace network
