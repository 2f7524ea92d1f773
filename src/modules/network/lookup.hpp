#pragma once
// "network.lookup": one name, one record type, asked through
// systemd-resolved.
#include <chrono>
#include <string_view>

#include "core/envelope.hpp"
#include "core/exec.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/probe.hpp"

namespace network {

// The record type asked for, in the table's spelling (A, AAAA, MX, TXT, NS,
// CNAME, PTR, SOA, SRV; ASCII case ignored); "A" for anything else.
std::string_view record_type(std::string_view asked);

// {"host","type","ok","answers","error","ms","resolver"}.
core::json lookup_report(std::string_view host, std::string_view type, const core::exec::CommandOutput& output,
                         std::chrono::milliseconds took);

core::Envelope lookup(const core::Host& machine, std::string_view host, std::string_view type);

}  // namespace network
