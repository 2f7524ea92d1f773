#pragma once
// The listening-ports report: the socket rows on which the machine accepts
// traffic, whether other machines can reach each, and the usual service on
// its port.
#include <filesystem>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// The listening rows of a socket table (TCP LISTEN, unconnected UDP) in the
// table's order, each with "exposed" and "service_guess" added.
core::json listening_rows(const core::json& sockets);
// Exposed first, then ascending local port; for a stable sort.
bool listening_order(const core::json& a, const core::json& b);

// "security.ports": partial when some rows have no known owner.
core::Envelope listening(const core::Host& host);

}  // namespace security
