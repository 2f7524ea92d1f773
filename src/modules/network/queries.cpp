#include "modules/network/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/network/dns.hpp"
#include "modules/network/events.hpp"
#include "modules/network/interfaces.hpp"
#include "modules/network/proxy.hpp"
#include "modules/network/routes.hpp"
#include "modules/network/saved.hpp"
#include "modules/network/sockets.hpp"
#include "modules/network/usage.hpp"
#include "modules/network/vpn.hpp"
#include "modules/network/wifi.hpp"
#include "modules/row.hpp"

namespace network {
namespace {
using modules::adapt;

core::Envelope connections_here() { return connections(); }
core::Envelope per_process_here() { return per_process(); }
core::Envelope interfaces_here() { return interfaces(); }
core::Envelope dns_here() { return dns(); }
core::Envelope vpn_here() { return vpn(); }
core::Envelope proxy_here() { return proxy(); }

constexpr modules::QueryRow kRows[] = {
    {"network.interfaces", adapt<&interfaces_here>()},
    {"network.wifi", adapt<&wifi>()},
    {"network.saved", adapt<&saved>()},
    {"network.dns", adapt<&dns_here>()},
    {"network.vpn", adapt<&vpn_here>()},
    {"network.connections", adapt<&connections_here>()},
    {"network.process_usage", adapt<&per_process_here>()},
    {"network.routes", adapt<&routes>()},
    {"network.proxy", adapt<&proxy_here>()},
    {"network.events", adapt<&events>()},
    {"network.usage", adapt<&usage_history>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace network
