#include "modules/network/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/network/connectivity.hpp"
#include "modules/network/dns.hpp"
#include "modules/network/events.hpp"
#include "modules/network/interfaces.hpp"
#include "modules/network/lookup.hpp"
#include "modules/network/ping.hpp"
#include "modules/network/proxy.hpp"
#include "modules/network/routes.hpp"
#include "modules/network/saved.hpp"
#include "modules/network/sockets.hpp"
#include "modules/network/speedtest.hpp"
#include "modules/network/trace.hpp"
#include "modules/network/troubleshoot.hpp"
#include "modules/network/usage.hpp"
#include "modules/network/vpn.hpp"
#include "modules/network/wifi.hpp"
#include "modules/row.hpp"

namespace network {
namespace {
using modules::adapt;
using modules::Api;

core::Envelope connections_here() { return connections(); }
core::Envelope per_process_here() { return per_process(); }
core::Envelope interfaces_here() { return interfaces(); }
core::Envelope vpn_here() { return vpn(); }
core::Envelope proxy_here() { return proxy(); }
core::Envelope connectivity_here() { return connectivity(); }
core::Envelope ping_here(std::string_view host, uint32_t count) { return ping(host, count); }
core::Envelope trace_here(std::string_view host) { return trace(host); }
core::Envelope lookup_here(std::string_view host, std::string_view type) { return lookup(host, type); }
core::Envelope troubleshoot_here() { return troubleshoot(); }
core::Envelope speedtest_here() { return speedtest(); }

constexpr modules::QueryRow kRows[] = {
    {"network.interfaces", adapt<&interfaces_here>(), Api::read},
    {"network.wifi", adapt<&wifi>(), Api::read},
    {"network.saved", adapt<&saved>(), Api::read},
    {"network.dns", adapt<&network::dns>(), Api::read},
    {"network.vpn", adapt<&vpn_here>(), Api::read},
    {"network.connections", adapt<&connections_here>(), Api::read},
    {"network.process_usage", adapt<&per_process_here>(), Api::read},
    {"network.routes", adapt<&routes>(), Api::read},
    {"network.proxy", adapt<&proxy_here>(), Api::read},
    {"network.events", adapt<&events>(), Api::read},
    {"network.usage", adapt<&usage_history>(), Api::read},
    {"network.ping", adapt<&ping_here>(modules::arg::text("host"), modules::arg::unsigned32_or("count", 4)),
     Api::files},
    {"network.trace", adapt<&trace_here>(modules::arg::text("host")), Api::files},
    {"network.lookup", adapt<&lookup_here>(modules::arg::text("host"), modules::arg::text_or("type", "A")), Api::files},
    {"network.connectivity", adapt<&connectivity_here>(), Api::read},
    {"network.troubleshoot", adapt<&troubleshoot_here>(), Api::read},
    {"network.speedtest", adapt<&speedtest_here>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace network
