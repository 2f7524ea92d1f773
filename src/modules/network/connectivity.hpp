#pragma once
// Whether this machine reaches its router, resolves names and gets to the
// internet: five probes in a row, each only setting its own member.
#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/probe.hpp"

namespace network {

// The overall verdict from the HTTP probe's printed text and NetworkManager's
// word (each a text or null): a 204 or 200 answer, else NetworkManager
// saying "full".
bool internet_verdict(const core::json& http_check, const core::json& nm_connectivity);

// {"gateway","gateway_reachable","dns_ok","nm_connectivity","http_check",
// "internet","checked"}; never fails.
core::json connectivity_report(const core::Host& host);

// "network.connectivity": the report, or "unsupported" with data null and
// nothing run while the local-only preference is on.
core::Envelope connectivity(const core::Host& host);

}  // namespace network
