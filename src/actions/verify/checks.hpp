#pragma once
// The per-kind checks kept in files of their own; each answers nothing for
// the kinds it does not handle.
#include <optional>

#include "actions/verify.hpp"

namespace actions::verify {

// Containers, devices, accounts and system settings.
std::optional<Verification> system_check(const Action& action, const std::optional<core::json>& before);

}  // namespace actions::verify
