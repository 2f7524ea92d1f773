#pragma once
// "network.speedtest": one HTTPS download and one upload against the
// speed-test host, latency from the ping test, each result kept in the
// "speedtests" history.
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/probe.hpp"

namespace network {

inline constexpr std::string_view kSpeedNote =
    "Single-stream HTTPS test (50 MB down / 10 MB up). Results vary with server load and Wi-Fi conditions.";

// Mbit/s (two decimals) of one direction of a transfer. A measurement needs
// more than 0 bytes moved and a 2xx status; a transfer cut off by its
// time-out still counts, with no status yet when the server had not
// answered. Anything else is nothing.
std::optional<double> transfer_mbps(const core::net::Reply& transfer, bool upload);

// "unsupported" without running anything while local-only is on;
// missing_dependency without libcurl; otherwise one record, stored, and
// "unsupported" with the record when the download gave no figure.
core::Envelope speedtest(const core::Host& host);

}  // namespace network
