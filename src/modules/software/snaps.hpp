#pragma once
// What the host's snapd says about one installed snap. Never fails: an
// unreachable snapd answers nothing and false.
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace software {

// Where snapd listens on a machine: reached through its host
// (core::util::unix_get_json with the host), never as it is.
inline constexpr const char* kSnapdSocket = "/run/snapd.socket";

bool snap_installed(const core::Host& host, std::string_view name);
std::optional<std::string> snap_tracking_channel(const core::Host& host, std::string_view name);

// The same over a reply body of "/v2/snaps/{name}".
bool snap_installed_in(const core::json& body);
std::optional<std::string> tracking_channel_in(const core::json& body);

// Why snapd gave no answer: where the snap program is absent snap is simply
// not installed (with the install hint); otherwise "snapd not reachable: "
// and the error.
std::string snapd_unreachable(const core::Host& host, const core::AppError& error);
// The reply for it: "missing_dependency" without the snap program,
// "unsupported" otherwise, holding `data`.
core::Envelope snapd_failure(const core::Host& host, const core::AppError& error, core::json data);

}  // namespace software
