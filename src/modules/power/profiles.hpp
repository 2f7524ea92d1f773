#pragma once
// The query "power.profiles": the power-profiles daemon's active and offered
// profiles with the CPU frequency-scaling and firmware settings beneath them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace power {

// The profile one line of "powerprofilesctl list" declares ("* balanced:"
// gives "balanced"); nothing for detail lines.
std::optional<std::string> profile_name_of_line(std::string_view line);
// Every declared profile, in output order.
std::vector<std::string> profile_names(std::string_view list_text);
// The first line holding "Degraded", trimmed; nothing when there is none or
// when it says "no" (the daemon prints "Degraded:   no" whenever it offers
// the performance profile, which is not a degraded state).
std::optional<std::string> degraded_line(std::string_view list_text);

// Sysfs and the daemon through powerprofilesctl.
core::Envelope profiles(const core::Host& host);

}  // namespace power
