#pragma once
// The door of the probes that send traffic (ping, trace, lookup,
// connectivity, troubleshooter, speed test) to their tools and the HTTP
// client, and the two outside hosts they reach. Handlers take a Runner, so
// tests can answer them with canned output; the default runs the real
// programs and transfers.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/exec.hpp"
#include "core/json_fwd.hpp"
#include "core/net/http.hpp"

namespace network {

// Fixed here and nowhere else: neither the environment nor the settings may
// steer where these probes send traffic. A distribution's plain-HTTP check
// page (answers 204) and an HTTPS speed-test service with "/__down?bytes="
// and "/__up".
inline constexpr std::string_view kCheckHost = "connectivity-check.ubuntu.com";
inline constexpr std::string_view kSpeedHost = "speed.cloudflare.com";

inline constexpr std::string_view kLocalOnlyReason =
    "Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.";

struct Runner {
  using Run = std::function<core::AppResult<core::exec::CommandOutput>(
      std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds timeout)>;
  using Exists = std::function<bool(std::string_view program)>;
  using Fetch = std::function<core::net::Reply(const core::net::Request&)>;
  Run run;
  Exists exists;
  Fetch fetch;
  std::function<bool()> can_fetch;
};

// core::exec::run, core::exec::command_exists, core::net::perform and
// core::net::available.
const Runner& system_runner();

// The run with 30 s, exit code 0 required, then exactly one JSON value.
core::AppResult<core::json> run_json(const Runner& runner, std::string_view program,
                                     const std::vector<std::string>& args);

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
// The addresses are read only under local-only.
std::optional<core::Envelope> refuse_outside_host(std::string_view host, const Runner& runner);

}  // namespace network
