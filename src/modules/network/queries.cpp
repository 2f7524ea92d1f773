/*
 * Binds the names of the network queries to the functions that answer them. `adapt` wraps each
 * function into the common form of a row, together with readers for the arguments it takes from a
 * request. The table is constant and `queries` hands out a view of it.
 */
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

// Argument readers stand in the order of the function's parameters after the host object. A ping
// without "count" sends 4 requests, and a lookup without "type" asks for "A". The speed test names
// no access value, so the default of `QueryRow` applies to it.
constexpr modules::QueryRow kRows[] = {
    {"network.interfaces", adapt<&interfaces>(), Api::read},
    {"network.wifi", adapt<&wifi>(), Api::read},
    {"network.saved", adapt<&saved>(), Api::read},
    {"network.dns", adapt<&network::dns>(), Api::read},
    {"network.vpn", adapt<&vpn>(), Api::read},
    {"network.connections", adapt<&connections>(), Api::read},
    {"network.process_usage", adapt<&per_process>(), Api::read},
    {"network.routes", adapt<&routes>(), Api::read},
    {"network.proxy", adapt<&proxy>(), Api::read},
    {"network.events", adapt<&events>(), Api::read},
    {"network.usage", adapt<&usage_history>(), Api::read},
    {"network.ping", adapt<&ping>(modules::arg::text<"host">, modules::arg::unsigned32_or<"count", 4>), Api::files},
    {"network.trace", adapt<&trace>(modules::arg::text<"host">), Api::files},
    {"network.lookup", adapt<&lookup>(modules::arg::text<"host">, modules::arg::text_or<"type", "A">), Api::files},
    {"network.connectivity", adapt<&connectivity>(), Api::read},
    {"network.troubleshoot", adapt<&troubleshoot>(), Api::read},
    {"network.speedtest", adapt<&speedtest>()},
};

}  // namespace

// The span refers to a table with static storage, so callers may keep it for the life of the
// program.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace network
