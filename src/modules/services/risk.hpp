#pragma once
// Units whose stop or removal can leave the machine unusable: the planner
// raises the risk of plans that touch them and the unit list shows their
// protection. No state; any thread.
#include <optional>
#include <string_view>

#include "core/host.hpp"
#include "core/risk.hpp"

namespace services {

// Critical, high or none. "ssh"/"sshd" are critical while the host's session
// runs over SSH (SSH_CONNECTION set), high otherwise.
bool over_ssh(const core::Host& host);
std::optional<core::Risk> service_risk(const core::Host& host, std::string_view unit);
std::optional<core::Risk> service_risk(std::string_view unit, bool over_ssh);

}  // namespace services
