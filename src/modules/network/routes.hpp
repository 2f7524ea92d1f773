#pragma once
// Routing tables, default gateway and neighbour table as `ip -j` prints them.
#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace network {

// The "gateway" text of the first route in `ip -j route show default`'s
// value; null for anything else.
core::json first_gateway(const core::json& default_routes);

// "network.routes": {"ipv4","ipv6","default_gateway","neighbours"}; a failed
// run leaves its member empty (null for the gateway). Always available.
core::Envelope routes(const core::Host& host);

}  // namespace network
