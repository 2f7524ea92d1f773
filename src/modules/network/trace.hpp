#pragma once
// "network.trace": the routers on the way to a host, from traceroute or, when
// it is not installed, tracepath; one line reader for both.
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/probe.hpp"

namespace network {

// {"hop","address","ms","raw"} for a line that starts with a hop number
// (traceroute "3 ...", tracepath "2: ..." and "1?: ..."); nothing otherwise.
std::optional<core::json> parse_hop(std::string_view line);

// Refuses a host validate_host refuses, and answers a run that could not
// happen, with "unsupported"; otherwise {"host","tool","hops","raw"}.
core::Envelope trace(const core::Host& machine, std::string_view host);

}  // namespace network
