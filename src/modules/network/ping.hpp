#pragma once
// "network.ping": a few echo requests through the system's ping, read into
// reply times, loss and the round-trip summary.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/exec.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/probe.hpp"

namespace network {

// The time after a line's first "time=" (up to a second one), in ms.
std::optional<double> reply_time_ms(std::string_view line);
// The percentage of the first "packet loss" line.
std::optional<double> packet_loss(std::string_view output);
// The values of the summary's "a/b/c/d ms" part; a piece that is no number
// counts as 0.
std::vector<double> rtt_values(std::string_view values);

// {"host","replies_ms","loss_pct","min","avg","max","jitter_mdev","ok","raw"};
// numbers that are not finite are null.
core::json ping_report(std::string_view host, const core::exec::CommandOutput& output);

// Refuses a host validate_host refuses, a host outside the local networks
// under local-only, and answers a run that could not happen, with
// "unsupported"; count 0 sends 1 request, at most 20 are sent.
core::Envelope ping(const core::Host& machine, std::string_view host, uint32_t count);

}  // namespace network
