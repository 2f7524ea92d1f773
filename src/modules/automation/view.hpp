#pragma once
// How a rule is shown: its stored form with a readable trigger, action and
// privilege text and its next due time.
#include <chrono>
#include <optional>
#include <string>

#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/automation/rules.hpp"

namespace automation {

// The next due time of a schedule rule (from its trigger's "schedule", its
// last run and its creation); nothing for other triggers or when the
// schedule gives none.
std::optional<std::chrono::sys_seconds> next_due(const Automation& rule, std::chrono::sys_seconds now);

std::string trigger_text(const Automation& rule);
std::string action_text(const core::json& action);
std::string permissions_text(const core::json& action);

// The rule's JSON form plus "trigger_text", "action_text", "permissions" and
// "next_run" (RFC 3339 or null) as due by the host's clock.
core::json view(const Automation& rule, const core::Host& host);

// The saved rules in their view form ("automation.list"), and only those
// waiting for approval ("automation.pending"), due by the host's clock.
core::Envelope list(const core::Host& host);
core::Envelope pending(const core::Host& host);

}  // namespace automation
