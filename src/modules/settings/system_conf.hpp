#pragma once
// Low-level configuration, read-only: the kernel command line and live
// kernel parameters with the sysctl files, the systemd configuration files
// with their drop-ins, and the environment.
#include <filesystem>
#include <span>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace settings {

// "settings.kernel_params", "settings.systemd", "settings.environment"; the
// files below `root`.
core::Envelope kernel_params(const core::Host& host);
core::Envelope systemd_conf(const core::Host& host);
core::Envelope environment(const core::Host& host);

}  // namespace settings
