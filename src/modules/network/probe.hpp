#pragma once
// What the probes that send traffic (ping, trace, lookup, connectivity,
// troubleshooter, speed test) share: the two outside hosts they reach and
// the local-only refusal. They run their tools and transfers through the
// host they are handed, so tests can answer them with canned output.
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace network {

// Fixed here and nowhere else: neither the environment nor the settings may
// steer where these probes send traffic. A distribution's plain-HTTP check
// page (answers 204) and an HTTPS speed-test service with "/__down?bytes="
// and "/__up".
inline constexpr std::string_view kCheckHost = "connectivity-check.ubuntu.com";
inline constexpr std::string_view kSpeedHost = "speed.cloudflare.com";

inline constexpr std::string_view kLocalOnlyReason =
    "Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.";

// The user's local-only preference.
bool local_only();

// "unsupported" with data null: local-only mode, a refused host or a probe
// that could not run.
core::Envelope unsupported(std::string_view why);

// Whether `host` stays on this machine or its own networks: "localhost", a
// loopback address, or an address inside a prefix of `addresses` (the JSON of
// `ip -j addr`). Any other name counts as outside, since resolving it may
// already send a query off the machine.
bool on_local_network(std::string_view host, const core::json& addresses);

// The local-only refusal for a ping, trace or lookup of a host outside the
// local networks while the preference is on; nullopt when the probe may run.
// The addresses (`ip -j addr` on `machine`) are read only under local-only.
std::optional<core::Envelope> refuse_outside_host(const core::Host& machine, std::string_view host);

}  // namespace network
