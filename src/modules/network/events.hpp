#pragma once
// NetworkManager's journal entries of the last three days about state
// changes, connections, DHCP, carrier and Wi-Fi association.
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace network {

// "network.events": always available, oldest first.
core::Envelope events(const core::Host& host);

}  // namespace network
