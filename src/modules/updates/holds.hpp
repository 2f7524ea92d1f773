#pragma once
// The state of the package database: held packages ("updates.holds") and
// interrupted installations or unmet dependencies ("updates.broken").
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/exec.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace updates {

// One text per line of "apt-mark showhold", unchanged.
core::json hold_names(std::string_view output);
core::Envelope holds(const core::Host& host);

// {"apt_check", "dpkg_audit", "healthy", "recommendation"} over the audit's
// output (nothing when dpkg could not run) and the APT check's run (nothing
// when apt-get could not run). Healthy needs an audit of only white space
// and a check that ran and exited 0.
core::json broken_of(const std::optional<std::string>& audit, const std::optional<core::exec::CommandOutput>& check);
core::Envelope broken(const core::Host& host);

}  // namespace updates
